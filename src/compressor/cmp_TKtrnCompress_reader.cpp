// The reading half of the archive compressor: the header table, Extract and the volumes.
#include <sys/stat.h>
#include <zlib.h>

#include <list>
#include <memory>
#include <unordered_set>
#include <utility>

#include "compressor/cmp_TKtrnCompress.h"
#include "compressor/compressor_internal.h"
#include "compressor/path_parts.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/prefix.h"

namespace compressor {
namespace {

constexpr std::size_t kInputBuffer = 65536;
constexpr std::size_t kOutputBlock = 4096;
// Output is gathered before it reaches the destination: one write per 4 KB block
// would cost more than inflating it.
constexpr std::size_t kWriteBatch = 65536;
constexpr int kDiskAttempts = 4;

// Inflation's state and buffers. As with deflation, the last one released is kept
// and reset for the next file instead of being set up anew.
struct InflateState {
  z_stream zs{};
  bool ready = false;
  std::vector<Bytef> batch;
  InflateState() = default;
  InflateState(const InflateState&) = delete;
  InflateState& operator=(const InflateState&) = delete;
  ~InflateState() {
    if (ready) inflateEnd(&zs);
  }
};

std::unique_ptr<InflateState>& KeptInflateState() {
  static std::unique_ptr<InflateState> kept;
  return kept;
}

// An inflation from its start; the state goes back to be kept however the scope is left.
class Inflater {
 public:
  Inflater() : state_(std::move(KeptInflateState())) {
    if (!state_) state_ = std::make_unique<InflateState>();
    if (!state_->ready || inflateReset(&state_->zs) != Z_OK) {
      if (state_->ready) inflateEnd(&state_->zs);
      state_->ready = false;
      state_->zs = z_stream{};
      ZlibCheckInit(inflateInit(&state_->zs));
      state_->ready = true;
    }
    // A reset leaves the input of an inflation that was given up where it was.
    state_->zs.next_in = nullptr;
    state_->zs.avail_in = 0;
    state_->batch.resize(kWriteBatch);
  }
  ~Inflater() { KeptInflateState() = std::move(state_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream& zs() { return state_->zs; }
  std::vector<Bytef>& batch() { return state_->batch; }

 private:
  std::unique_ptr<InflateState> state_;
};

// Each install file reads its archive through a compressor of its own: without this,
// every one of them would read the whole table again.
constexpr std::size_t kKeptTables = 16;

std::list<SharedHeaderTable>& HeaderTables() {
  static std::list<SharedHeaderTable> tables;  // most recently used first
  return tables;
}

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

std::optional<ArchiveStamp> StampFile(const std::string& linuxPath) {
  struct stat st {};
  if (::stat(linuxPath.c_str(), &st) != 0) return std::nullopt;
  return ArchiveStamp{linuxPath, st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

// The compressors that keep an archive open between extractions.
std::unordered_set<TKtrnCompress*>& KeepingArchives() {
  static std::unordered_set<TKtrnCompress*> keeping;
  return keeping;
}

}  // namespace

std::optional<ArchiveStamp> StampArchive(const std::string& archive) {
  const auto path = win::ResolvePath(archive);
  if (!path) return std::nullopt;
  return StampFile(path->native());
}

std::optional<ArchiveStamp> StampArchiveAt(const std::filesystem::path& linuxPath) {
  return StampFile(linuxPath.native());
}

bool ArchiveFoundUnchanged(const ArchiveStamp& stamp) {
  const auto there = StampFile(stamp.file);
  return there && *there == stamp;
}

bool ArchiveUnchanged(const std::string& archive, const ArchiveStamp& stamp) {
  // Where the archive was found is looked at first: mostly it is still there, unchanged.
  if (ArchiveFoundUnchanged(stamp)) return true;
  const auto now = StampArchive(archive);
  return !now || *now == stamp;
}

void CloseKeptArchives() {
  for (TKtrnCompress* c : std::exchange(KeepingArchives(), {})) c->CloseVolume();
}

const SharedHeaderTable* FindHeaderTable(const ArchiveStamp& stamp, std::int64_t offset) {
  auto& tables = HeaderTables();
  for (auto it = tables.begin(); it != tables.end(); ++it) {
    if (it->stamp.file != stamp.file || it->offset != offset) continue;
    if (!(it->stamp == stamp)) {
      tables.erase(it);
      return nullptr;
    }
    tables.splice(tables.begin(), tables, it);
    return &tables.front();
  }
  return nullptr;
}

void KeepHeaderTable(SharedHeaderTable table) {
  auto& tables = HeaderTables();
  std::erase_if(
      tables, [&](const SharedHeaderTable& t) { return t.stamp.file == table.stamp.file && t.offset == table.offset; });
  tables.push_front(std::move(table));
  if (tables.size() > kKeptTables) tables.pop_back();
}

void ForgetHeaderTables(const std::string& archive) {
  if (const auto path = win::ResolvePath(archive)) ForgetHeaderTablesAt(*path);
}

void ForgetHeaderTablesAt(const std::filesystem::path& linuxPath) {
  std::erase_if(HeaderTables(), [&](const SharedHeaderTable& t) { return t.stamp.file == linuxPath.native(); });
}

void TKtrnCompress::ReadArchiveHeaders() {
  if (!vcl::FileExists(compressedFile_))
    throw EKtrnCompress(vcl::Format("Cannot open the compressed file %s", compressedFile_));
  // Taken before reading: a change while the table is read leaves the stamp old, never
  // the table.
  const std::optional<ArchiveStamp> stamp = StampArchive(compressedFile_);
  win::File archive = win::File::Open(compressedFile_, win::OpenMode::Read);
  if (!archive.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot open the compressed file %s", compressedFile_));
  if (const SharedHeaderTable* kept = stamp ? FindHeaderTable(*stamp, Offset) : nullptr) {
    headers_ = kept->headers;
    totals_.reset();
    indexTable_ = kept->index;
    headersRead_ = true;
    RememberTable(Offset, stamp);
    return;
  }
  // The new table replaces the old one only once it has been read whole.
  TFileHeaders table;
  std::array<std::int32_t, kIndexTableSize> index;
  index.fill(-1);
  try {
    table.ReadFromStream(archive, Offset);
    for (int i = 0; i < table.GetCount(); ++i) {
      const std::int32_t id = table.GetFileHeaders(i).FileID;
      if (id >= 0 && id < kIndexTableSize) index[static_cast<std::size_t>(id)] = i;
    }
  } catch (const std::exception&) {
    throw EKtrnCompress(kCorruptHeaders + DescribeArchive());
  }
  headers_ = std::move(table);
  totals_.reset();
  indexTable_ = index;
  headersRead_ = true;
  RememberTable(Offset, stamp);
  if (stamp) KeepHeaderTable(SharedHeaderTable{*stamp, Offset, headers_, indexTable_});
}

int TKtrnCompress::GetIndexOfFileID(int fileID) {
  EnsureHeadersRead();
  if (fileID < 0 || fileID >= kIndexTableSize) return -1;
  return indexTable_[static_cast<std::size_t>(fileID)];
}

void TKtrnCompress::Extract() {
  Abort = false;
  lastOperation_ = 2;
  win::PathResolutionScope resolving;
  Finally cleanup([this] {
    filesToProcess_.Clear();
    TargetName.clear();
    // The next extraction mostly reads the same archive: it stays open until the archive
    // changes or a disk is asked for (CloseKeptArchives).
    if (volume_.IsOpen()) KeepingArchives().insert(this);
  });
  RunOperation([this] { ExtractFiles(); }, true);
}

void TKtrnCompress::ExtractFiles() {
  EnsureHeadersRead();
  currentDisk_ = 0;
  InitTotals(stats_);
  // A handler may change the list; the names asked for when the operation began count.
  vcl::TStringList lines;
  lines.Assign(filesToProcess_);
  for (int n = 0; n < lines.Count(); ++n) {
    const std::string& line = lines[n];
    const int found = headers_.IndexOfName(line);
    if (found < 0)
      throw EKtrnCompress(vcl::Format("The file <%s> was not found in the archive <%s>", line, compressedFile_));
    current_ = found;
    const TFileHeader& header = std::as_const(headers_).GetFileHeaders(found);
    FillFileStats(header);
    if (vcl::Trim(TargetName).empty()) TargetName = vcl::ExtractFileName(header.FileName);
    if (OnBeforeExtracting) OnBeforeExtracting(*this, stats_);

    const auto destination = [&] {
      TargetName = vcl::ExtractFileName(TargetName);
      // The name part can still be "..", or carry a Linux separator.
      if (!IsPlainFileName(TargetName))
        throw EKtrnCompress(
            vcl::Format("The file <%s> in the archive <%s> has a name that leaves the folder it is extracted to",
                        header.FileName, compressedFile_));
      return foundation::AddBackslash(ExtractDirectory) + TargetName;
    };
    std::string dest = destination();
    bool write = true;
    if (vcl::FileExists(dest)) {
      switch (foundation::TVersionResource::IsFileNewerByInfo(header.FileVersion, dest, Overwrite, header.FileDate)) {
        case 0:
          throw EKtrnCompress("Error comparing file versions in TKtrnCompress");
        case 2:
          break;
        default:
          write = false;
      }
      if (write && OnReplace) {
        OnReplace(*this, stats_);
        dest = destination();
      }
    }
    if (write) {
      ExtractCurrentFile(dest);
    } else {
      stats_.Done = true;
      FireStatus();
    }
    TargetName.clear();
  }
}

EKtrnCompress TKtrnCompress::SizeMismatch(const TFileHeader& header) const {
  return EKtrnCompress(vcl::Format("The decompressed file's size does not match with the actual size of the file.  "
                                   "The file is %s",
                                   header.FileName) +
                       DescribeArchive());
}

void TKtrnCompress::ExtractCurrentFile(const std::string& dest) {
  const TFileHeader& header = std::as_const(headers_).GetFileHeaders(current_);
  OpenVolume(header.FirstDisk == 0 ? 1 : header.FirstDisk);
  currentDisk_ = header.FirstDisk;

  // The old destination stays until the new file is whole and checked.
  TempFileBeside out(dest, true);
  InflateCurrentFile(out.file(), std::int64_t{Offset} + header.DataStart);
  stats_.Done = true;
  FireStatus();
  // Every byte inflated was written, or the extraction failed.
  if (stats_.BytesDone != header.FileSize) throw SizeMismatch(header);
  if (!out.file().SetDate(win::DateTimeToFileDate(header.FileDate)))
    throw EKtrnCompress("Cannot set the date of the file just extracted.");
  out.Commit();
}

void TKtrnCompress::InflateCurrentFile(win::File& dest, std::int64_t at) {
  const TFileHeader& header = std::as_const(headers_).GetFileHeaders(current_);
  Inflater inflater;
  z_stream& zs = inflater.zs();
  int passes = header.LastDisk - currentDisk_ + 1;
  if (passes <= 0) return;

  const std::int64_t dataEnd = std::int64_t{Offset} + header.DataEnd;
  std::vector<Bytef>& batch = inflater.batch();
  std::size_t batched = 0;
  const auto flush = [&] {
    if (batched > 0 && dest.Write(batch.data(), batched) < batched) ShortWrite(dest);
    batched = 0;
  };
  const auto damaged = [&] {
    return EKtrnCompress(
        vcl::Format("The compressed data of <%s> in the archive <%s> is damaged", header.FileName, compressedFile_));
  };

  // zlib fills as much of the batch as it can at once; the result is then reported
  // in output blocks of 4 KB, each with its abort check and its status event.
  const auto reportBlock = [&](std::size_t size) {
    CheckAbort();
    PumpMessages();
    if (size == 0) return;
    batched += size;
    stats_.BytesDone += static_cast<std::int32_t>(size);
    stats_.TotalBytesDone += static_cast<std::int32_t>(size);
    stats_.Percent = ProgressPercent(stats_.BytesDone, stats_.FileSize);
    stats_.TotalPercent = ProgressPercent(stats_.TotalBytesDone, stats_.TotalSize);
    FireStatus();
    // No need to write out more than the header promises before saying so.
    if (stats_.BytesDone > header.FileSize) throw SizeMismatch(header);
  };

  bool ended = false;
  while (passes > 0 && !ended) {
    for (;;) {
      if (batched == batch.size()) flush();
      zs.next_out = batch.data() + batched;
      zs.avail_out = static_cast<uInt>(batch.size() - batched);
      const std::size_t room = zs.avail_out;
      while (zs.avail_out > 0 && !ended) {
        if (zs.avail_in == 0) {
          std::int64_t wanted = static_cast<std::int64_t>(kInputBuffer);
          if (currentDisk_ == header.LastDisk) wanted = std::min(wanted, std::max<std::int64_t>(0, dataEnd - at + 1));
          const std::uint8_t* bytes = nullptr;
          const std::size_t got = wanted > 0 ? ReadVolumeAt(at, static_cast<std::size_t>(wanted), bytes) : 0;
          if (got == 0) break;
          at += static_cast<std::int64_t>(got);
          zs.next_in = const_cast<Bytef*>(bytes);
          zs.avail_in = static_cast<uInt>(got);
        }
        const int result = inflate(&zs, Z_NO_FLUSH);
        // Bytes after the end of the stream are the archive's damage, not more data.
        if (result == Z_STREAM_END)
          ended = true;
        else if (result != Z_OK)
          throw damaged();
      }
      const std::size_t produced = room - zs.avail_out;
      if (produced == 0) {
        reportBlock(0);
        break;
      }
      for (std::size_t done = 0; done < produced; done += kOutputBlock)
        reportBlock(std::min(kOutputBlock, produced - done));
      if (ended) break;
    }
    if (!ended && currentDisk_ < header.LastDisk) {
      ++currentDisk_;
      OpenVolume(currentDisk_);
      at = 0;
    }
    --passes;
  }
  flush();
  if (!ended) throw damaged();
}

void TKtrnCompress::OpenVolume(int diskNumber) {
  // The files of one extraction mostly lie in one volume: it stays open between them.
  if (volume_.IsOpen() && volumeDisk_ == diskNumber && volume_.Path() == compressedFile_) return;
  CloseVolume();
  OpenDiskFile(volume_, diskNumber, win::OpenMode::Read, compressedFile_);
  volumeDisk_ = diskNumber;
}

std::size_t TKtrnCompress::ReadVolumeAt(std::int64_t at, std::size_t count, const std::uint8_t*& bytes) {
  // Small files lie many to a block: the block read for one serves the next ones too.
  if (at < readAheadAt_ || at >= readAheadAt_ + static_cast<std::int64_t>(readAheadSize_)) {
    readAhead_.resize(kInputBuffer);
    readAheadAt_ = at;
    readAheadSize_ = volume_.Seek(at, win::SeekOrigin::Begin) == at ? volume_.Read(readAhead_.data(), kInputBuffer) : 0;
  }
  const auto skip = static_cast<std::size_t>(at - readAheadAt_);
  bytes = readAhead_.data() + skip;
  return std::min(count, readAheadSize_ - skip);
}

void TKtrnCompress::KeepArchiveOpen() { KeepingArchives().insert(this); }

void TKtrnCompress::CloseVolume() {
  volume_.Close();
  keptArchive_.Close();
  volumeDisk_ = 0;
  readAheadSize_ = 0;
  KeepingArchives().erase(this);
}

TKtrnCompress::~TKtrnCompress() { CloseVolume(); }

void TKtrnCompress::OpenDiskFile(win::File& stream, int diskNumber, win::OpenMode mode, std::string& fileName) {
  for (int attempt = 0; attempt < kDiskAttempts; ++attempt) {
    stream.Close();
    if (headers_.Spanned) fileName = vcl::ChangeFileExt(fileName, "." + std::to_string(diskNumber));
    if (!vcl::FileExists(fileName)) {
      if (!OnNewDisk) throw EKtrnCompress(vcl::Format("Could not open the correct disk file %d", diskNumber));
      std::string path = foundation::RemoveBackslash(vcl::ExtractFilePath(fileName));
      // No archive kept open may hold the disk the user is to take out.
      CloseKeptArchives();
      OnNewDisk(*this, diskNumber, path);
      // Another disk may hold other folders under the same names.
      win::PathResolutionScope::Forget();
      // A cancelled disk prompt ends the wait at once.
      CheckAbort();
      fileName = foundation::AddBackslash(path) + vcl::ExtractFileName(fileName);
    }
    if (vcl::FileExists(fileName)) {
      stream = win::File::Open(fileName, mode);
      if (!stream.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot open the compressed file %s", fileName));
      return;
    }
  }
  throw EKtrnCompress(vcl::Format("Cannot open the compressed file %s", fileName));
}

}  // namespace compressor
