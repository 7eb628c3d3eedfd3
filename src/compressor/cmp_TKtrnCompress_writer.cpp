// The writing half of the archive compressor: Compress and CopyToDisks.
#include <algorithm>
#include <limits>
#include <utility>

#include "compressor/cmp_TKtrnCompress.h"
#include "compressor/compressor_internal.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/prefix.h"

namespace compressor {
namespace {

constexpr std::int64_t kMaxArchiveSize = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kCopyBlock = 65536;
constexpr std::size_t kChunk = 8192;
constexpr int kMaxDisks = 255;  // the header keeps disk numbers in one byte

}  // namespace

Finally<std::function<void()>> TKtrnCompress::ChangingHeaders() {
  writing_ = true;
  totals_.reset();
  return Finally<std::function<void()>>([this] {
    writing_ = false;
    totals_.reset();
  });
}

void TKtrnCompress::Compress(TlzhCommand command, int fileID) {
  Abort = false;
  lastOperation_ = 1;
  Offset = 0;
  win::PathResolutionScope resolving;
  win::File kept = std::move(keptArchive_);
  CloseVolume();
  Finally clearList([this] { filesToProcess_.Clear(); });
  Finally changing = ChangingHeaders();
  RunOperation([&] { CompressFiles(command, fileID, std::move(kept)); }, true);
}

void TKtrnCompress::CompressFiles(TlzhCommand command, int fileID, win::File kept) {
  // The archive's path, looked up once: the sources looked up meanwhile would make a second
  // lookup at the end cost a look at the disk again.
  const std::optional<std::filesystem::path> archivePath = win::ResolvePath(compressedFile_);
  const auto forgetTables = [&] {
    if (archivePath) ForgetHeaderTablesAt(*archivePath);
  };
  forgetTables();
  Finally forget(forgetTables);
  // The archive is the stream being written: each file is deflated straight into it
  // behind its header, which is written again with the final sizes.
  win::File& archive = destFile_;
  Finally closeArchive([this] { destFile_.Close(); });
  std::int64_t archiveEnd = kPrologueSize;
  std::int32_t complete = 0;
  // Until the new table is on disk, the list does not describe the archive.
  const bool sameArchive =
      !stamp_.archive.empty() && stamp_.offset == 0 && vcl::SameText(stamp_.archive, compressedFile_);
  // The archive kept open is used again only while it is where it was, as it was left.
  const bool keptThere = command == lzcOnlyAdd && sameArchive && kept.IsOpen() && kept.Path() == compressedFile_ &&
                         ArchiveFoundUnchanged(stamp_.file);
  const bool reuseTable = sameArchive && (keptThere || !TableChanged());
  const bool tableSpanned = stamp_.spanned;
  // How long the archive is, when it is known to be as it was left.
  const std::int64_t knownSize = keptThere ? stamp_.file.size : -1;
  const std::optional<TFileHeaders::Sums> keptSums = reuseTable ? stamp_.sums : std::nullopt;
  headers_.Spanned = false;
  stamp_.archive.clear();
  headersRead_ = false;

  // The sources of the new headers, open from filling them until they are deflated.
  std::vector<win::File> sources;
  // An archive that is not there is made; one that cannot be opened is an error.
  if (keptThere)
    archive = std::move(kept);
  else if (command == lzcOnlyAdd)
    archive = win::File::Open(compressedFile_, win::OpenMode::ReadWrite);
  const bool appending =
      archive.IsOpen() || (command == lzcOnlyAdd && win::GetLastError() != win::ERROR_FILE_NOT_FOUND &&
                           win::GetLastError() != win::ERROR_PATH_NOT_FOUND);
  if (appending) {
    if (!archive.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot create the file %s", compressedFile_));
    if (!reuseTable) headers_.ReadFromStream(archive, 0);
    // A volume of a disk set holds its table where new data would go.
    if (reuseTable ? tableSpanned : headers_.Spanned)
      throw EKtrnCompress(vcl::Format("Cannot add files to %s: it is a volume of a disk set", compressedFile_));
    complete = headers_.GetCount();
    if (complete > 0) archiveEnd = headers_.GetFileHeaders(complete - 1).NextHeader;
    headers_.AddFiles(filesToProcess_, true, &sources);
  } else {
    // An archive appended to has its folder already.
    CreateFolderOf(compressedFile_);
    archive = win::File::Open(compressedFile_, win::OpenMode::Create);
    if (!archive.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot create the file %s", compressedFile_));
    headers_.AddFiles(filesToProcess_, false, &sources);
  }

  // The count grows only as each file is complete, so a failure leaves a readable archive.
  // An archive appended to has that prologue already (not a volume, the count of its
  // complete files), unless it had none.
  if (!appending || complete == 0) headers_.WritePrologue(archive, complete);
  // Whatever a failed append left behind the last complete file is dropped.
  if ((archive.Position() != archiveEnd && archive.Seek(archiveEnd, win::SeekOrigin::Begin) != archiveEnd) ||
      (knownSize != archiveEnd && !archive.Truncate()))
    throw EKtrnCompress(vcl::Format("Cannot create the file %s", compressedFile_));

  stats_.TotalBytesDone = 0;
  stats_.TotalPercent = 0;
  const int firstNew = complete;
  // The complete files' sizes are summed again only when the table was read anew.
  const auto sumAll = [&] {
    return keptSums && keptSums->count == firstNew ? headers_.SumFrom(firstNew, *keptSums) : headers_.SumFrom(0);
  };
  TFileHeaders::SetTotals(stats_, sumAll());
  stats_.TotalRatio = SizeRatio(stats_.TotalCompressed, stats_.TotalSize);
  stats_.TotalCompressed = 0;

  // The files asked for follow the table's complete ones: an archive that grows one file
  // per call is not walked whole for each.
  for (int i = firstNew; i < headers_.GetCount(); ++i) {
    TFileHeader& header = headers_.GetFileHeaders(i);
    if (header.Loaded) continue;
    current_ = i;
    const auto newIndex = static_cast<std::size_t>(i - firstNew);
    win::File source = newIndex < sources.size() && sources[newIndex].IsOpen()
                           ? std::move(sources[newIndex])
                           : win::File::Open(header.FileName, win::OpenMode::Read);
    if (!source.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot open the file %s", header.FileName));
    const std::int64_t headerAt = archive.Position();
    const auto tooLarge = [&] {
      return EKtrnCompress(
          vcl::Format("The archive %s would grow beyond 2 GB with the file %s", compressedFile_, header.FileName));
    };
    if (headerAt + kHeaderSize > kMaxArchiveSize) throw tooLarge();
    header.WriteToStream(archive);
    header.DataStart = static_cast<std::int32_t>(headerAt + kHeaderSize);

    CompressCurrentFile(source);
    const std::int64_t end = archive.Position();
    if (end > kMaxArchiveSize) {
      // What would not fit goes again, so the archive ends with its last whole file.
      archive.Seek(headerAt, win::SeekOrigin::Begin);
      archive.Truncate();
      throw tooLarge();
    }
    stats_.TotalCompressed += stats_.CompressedSize;

    header.DataEnd = static_cast<std::int32_t>(end - 1);
    header.NextHeader = static_cast<std::int32_t>(end);
    header.CompressedSize = stats_.CompressedSize;
    header.FileID = fileID;
    if (fileID >= 0 && fileID < kIndexTableSize) indexTable_[static_cast<std::size_t>(fileID)] = i;
    header.WriteToStreamAt(archive, headerAt);
    header.Loaded = true;
    headers_.WritePrologue(archive, ++complete);
    if (OnAfterAdding) OnAfterAdding(*this, stats_);
  }
  // A new archive takes its name only when it is closed; one that could not has not been written.
  if (!appending && !archive.Close()) throw EKtrnCompress(vcl::Format("Cannot create the file %s", compressedFile_));
  RememberTable(0, archivePath ? StampArchiveAt(*archivePath) : std::nullopt);
  stamp_.sums = sumAll();
  // The next Compress mostly adds to the archive: one appended to stays open until then,
  // or until a disk is asked for or the compressor goes.
  if (archive.IsOpen()) {
    keptArchive_ = std::move(archive);
    KeepArchiveOpen();
  }
}

void TKtrnCompress::CompressCurrentFile(win::File& source) {
  const TFileHeader& header = std::as_const(headers_).GetFileHeaders(current_);
  FillFileStats(header);
  stats_.CompressedSize = 0;
  if (OnBeforeAdding) OnBeforeAdding(*this, stats_);
  {
    TCompressionStream stream(CompressionLevel, destFile_);
    stream.OnProgress = [&](TCustomZlibStream&) { AddStatus(stream.Position()); };
    stream.OnDiskFull = [this] { DiskFull(destFile_.Path()); };
    if (copyBlock_.empty()) copyBlock_.resize(kCopyBlock);
    // A short read is the end of the file: each read fills the block while there is more.
    for (std::size_t got = copyBlock_.size(); got == copyBlock_.size();) {
      got = source.Read(copyBlock_.data(), copyBlock_.size());
      if (got > 0) stream.Write(copyBlock_.data(), got);
    }
    stream.Finish();
  }
  stats_.CompressedSize = WrittenOfCurrentFile();
  stats_.Ratio = SizeRatio(stats_.CompressedSize, stats_.FileSize);
  stats_.Done = true;
  AddStatus(stats_.FileSize);
  stats_.Done = false;
}

std::int32_t TKtrnCompress::WrittenOfCurrentFile() const {
  const std::int64_t written = destFile_.Position() - std::as_const(headers_).GetFileHeaders(current_).DataStart;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(written, 0, kMaxArchiveSize));
}

void TKtrnCompress::AddStatus(std::int64_t bytesTakenIn) {
  CheckAbort();
  PumpMessages();
  if (!destFile_.IsOpen()) throw EKtrnCompress("AddStatus has Nil DestFile");
  const auto done = static_cast<std::int32_t>(bytesTakenIn);
  stats_.TotalBytesDone += done - stats_.BytesDone;
  stats_.BytesDone = done;
  stats_.CompressedSize = WrittenOfCurrentFile();
  stats_.Percent = ProgressPercent(stats_.BytesDone, stats_.FileSize);
  stats_.TotalPercent = ProgressPercent(stats_.TotalBytesDone, stats_.TotalSize);
  FireStatus();
}

// ---- disk volumes ----

void TKtrnCompress::CopyToDisks(std::string destDir, const std::string& fileName) {
  Abort = false;
  win::PathResolutionScope resolving;
  CloseVolume();
  Finally changing = ChangingHeaders();
  RunOperation([&] { CopyVolumes(destDir, fileName); }, false);
}

void TKtrnCompress::CopyVolumes(std::string& destDir, const std::string& fileName) {
  EnsureHeadersRead();
  currentDisk_ = 1;
  headers_.Spanned = true;
  // From here the list describes the disk set, no longer the source archive.
  headersRead_ = false;
  stamp_.archive.clear();
  headers_.InitStats(stats_);

  Finally closeVolume([this] { volume_.Close(); });
  win::File source = win::File::Open(compressedFile_, win::OpenMode::Read);
  if (!source.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot open the compressed file %s", compressedFile_));
  std::string volumeName = foundation::AddBackslash(destDir) + vcl::ExtractFileName(fileName);
  Finally forget([&] { ForgetHeaderTables(volumeName); });
  ForgetHeaderTables(volumeName);
  volume_ = win::File::Open(volumeName, win::OpenMode::Create);
  if (!volume_.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot create the file %s", volumeName));
  headers_.WriteToStream(volume_);

  std::vector<std::uint8_t> chunk(kChunk);
  for (int i = 0; i < headers_.GetCount(); ++i) {
    TFileHeader& header = headers_.GetFileHeaders(i);
    current_ = i;
    FillFileStats(header);
    const std::int64_t start = std::int64_t{Offset} + header.DataStart;
    const std::int64_t end = std::int64_t{Offset} + header.DataEnd;
    source.Seek(start, win::SeekOrigin::Begin);
    header.DataStart = static_cast<std::int32_t>(volume_.Position());
    header.FirstDisk = static_cast<std::uint8_t>(currentDisk_);
    while (CopyChunkToDisk(source, end, destDir, fileName, chunk) != 0) {
    }
    header.DataEnd = static_cast<std::int32_t>(volume_.Position() - 1);
    header.LastDisk = static_cast<std::uint8_t>(currentDisk_);
  }

  volumeName = foundation::AddBackslash(destDir) + vcl::ExtractFileName(fileName);
  OpenDiskFile(volume_, 1, win::OpenMode::ReadWrite, volumeName);
  headers_.WriteToStream(volume_);
}

std::size_t TKtrnCompress::CopyChunkToDisk(win::File& source, std::int64_t sourceEnd, std::string& destDir,
                                           const std::string& fileName, std::vector<std::uint8_t>& chunk) {
  CheckAbort();
  const std::int64_t position = source.Position();
  if (position > sourceEnd) return 0;
  const auto wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), sourceEnd - position + 1));
  const std::size_t got = source.Read(chunk.data(), wanted);
  // A source that ends inside a file's data would otherwise be asked again forever.
  if (got < wanted) throw EKtrnCompress(kCorruptHeaders + DescribeArchive());
  PumpMessages();

  const std::size_t written = volume_.Write(chunk.data(), got);
  if (written < got) {
    volume_.Close();
    ++currentDisk_;
    if (currentDisk_ > kMaxDisks)
      throw EKtrnCompress(vcl::Format("A disk set cannot span more than %d disks", kMaxDisks));
    if (!OnNewDisk)
      throw EKtrnCompress(
          "There was no event handler for the OnNewDisk event, therefore no new disk could be "
          "inserted");
    CloseKeptArchives();
    OnNewDisk(*this, currentDisk_, destDir);
    win::PathResolutionScope::Forget();
    CheckAbort();
    const std::string name = foundation::AddBackslash(destDir) +
                             vcl::ChangeFileExt(vcl::ExtractFileName(fileName), "." + std::to_string(currentDisk_));
    ForgetHeaderTables(name);
    volume_ = win::File::Open(name, win::OpenMode::Create);
    if (!volume_.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot create the file %s", name));
    const std::size_t rest = got - written;
    if (volume_.Write(chunk.data() + written, rest) < rest)
      throw EKtrnCompress("There is too little space on this disk to operate");
  }

  stats_.BytesDone += static_cast<std::int32_t>(got);
  stats_.TotalBytesDone += static_cast<std::int32_t>(got);
  stats_.Percent = ProgressPercent(stats_.BytesDone, stats_.CompressedSize);
  stats_.TotalPercent = ProgressPercent(stats_.TotalBytesDone, stats_.TotalCompressed);
  FireStatus();
  return got;
}

}  // namespace compressor
