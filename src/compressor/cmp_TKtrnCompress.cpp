/*
 * Converts archive file headers to and from their fixed 172-byte form, keeps them in a
 * copy-on-write list searchable by name, and gives the archive component its state handling and a
 * plain file copy. Source files enter through AddFiles, which fills one header for each line;
 * archives enter through ReadFromStream, which follows the chain of NextHeader positions. The
 * component reads that table when it is first needed, and again when the stamp of the archive no
 * longer matches. Progress flows through stats_ to OnStatus. Cancelling works by exception:
 * CheckAbort raises EkcAborted, and RunOperation turns it into OnAborted.
 */
#include "compressor/cmp_TKtrnCompress.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "compressor/compressor_internal.h"
#include "compressor/path_parts.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/message_pump.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/prefix.h"

namespace compressor {

// ---- percentages ----

std::int64_t RoundedPercent(std::int64_t part, std::int64_t whole) {
  // An empty file has a whole of 0, which would otherwise divide by zero. Halves go to the even
  // neighbour: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and gives 38.
  if (whole == 0) return 0;
  // nearbyint rounds halves to even in the default rounding mode.
  return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(part) * 100.0 / static_cast<double>(whole)));
}

// The clamp keeps the value in a byte and in the range of a progress bar even when more is done
// than was expected, as when a file grows while it is read: 150 of 100 gives 100.
std::uint8_t ProgressPercent(std::int64_t part, std::int64_t whole) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(RoundedPercent(part, whole), 0, 100));
}

// Unlike ProgressPercent this does not clamp but keeps the low byte, so data that grew to 300
// percent of its size gives 300 - 256 = 44.
std::uint8_t SizeRatio(std::int64_t part, std::int64_t whole) {
  return static_cast<std::uint8_t>(RoundedPercent(part, whole) & 0xFF);
}

// ---- bytes of a header ----

namespace {

// Puts values at fixed offsets, lowest byte first, whatever the byte order of the machine:
// 0x01020304 is stored as 04 03 02 01. Offsets are not checked, so a caller must keep the offset
// plus the width of the field inside the header.
class ByteWriter {
 public:
  explicit ByteWriter(THeaderBytes& out) : out_(out) {}
  void I32(std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  void U8(std::size_t at, std::uint8_t v) { out_[at] = v; }
  void F64(std::size_t at, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) out_[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  // One length byte comes first, then the characters without a terminator. Text beyond the
  // capacity is cut, and the capacity must not exceed 255, the most that the length byte can tell.
  void Text(std::size_t at, std::size_t capacity, const std::string& s) {
    const std::size_t n = std::min(s.size(), capacity);
    out_[at] = static_cast<std::uint8_t>(n);
    std::memcpy(&out_[at + 1], s.data(), n);
  }

 private:
  THeaderBytes& out_;
};

// The mirror of ByteWriter: each method must use the same width and byte order as its counterpart
// there.
class ByteReader {
 public:
  explicit ByteReader(const THeaderBytes& in) : in_(in) {}
  std::int32_t I32(std::size_t at) const {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(in_[at + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
  }
  std::uint8_t U8(std::size_t at) const { return in_[at]; }
  double F64(std::size_t at) const {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(in_[at + i]) << (8 * i);
    return std::bit_cast<double>(u);
  }
  std::string Text(std::size_t at, std::size_t capacity) const {
    const std::size_t n = in_[at];
    // A damaged length byte would otherwise pull the bytes of the following fields into the text,
    // or read past the header.
    if (n > capacity) throw EKtrnCompress(kCorruptHeaders);
    return std::string(reinterpret_cast<const char*>(&in_[at + 1]), n);
  }

 private:
  const THeaderBytes& in_;
};

// Field offsets of the 172-byte header.
enum : std::size_t {
  // These offsets are the file format, so changing one makes existing archives unreadable. Bytes
  // 13 to 15 and 141 to 143 belong to no field. FileName has bytes 20 to 123, one of them for its
  // length, which leaves room for 103 characters; FileVersion has bytes 148 to 171, which leaves
  // room for 23.
  kIndexAt = 0,
  kFileDateAt = 4,
  kLastDiskAt = 12,
  kDataEndAt = 16,
  kFileNameAt = 20,
  kNextHeaderAt = 124,
  kFileSizeAt = 128,
  kDataStartAt = 132,
  kCompressedSizeAt = 136,
  kFirstDiskAt = 140,
  kFileIDAt = 144,
  kFileVersionAt = 148,
};

}  // namespace

THeaderBytes TFileHeader::Store() const {
  // Starting from zeros gives the gaps between fields and the unused ends of the texts a fixed
  // value, so equal headers give equal bytes.
  THeaderBytes bytes{};
  ByteWriter w(bytes);
  w.I32(kIndexAt, Index);
  w.F64(kFileDateAt, FileDate);
  w.U8(kLastDiskAt, LastDisk);
  w.I32(kDataEndAt, DataEnd);
  w.Text(kFileNameAt, kFileNameCapacity, FileName);
  w.I32(kNextHeaderAt, NextHeader);
  w.I32(kFileSizeAt, FileSize);
  w.I32(kDataStartAt, DataStart);
  w.I32(kCompressedSizeAt, CompressedSize);
  w.U8(kFirstDiskAt, FirstDisk);
  w.I32(kFileIDAt, FileID);
  w.Text(kFileVersionAt, kFileVersionCapacity, FileVersion);
  return bytes;
}

TFileHeader TFileHeader::Load(const THeaderBytes& bytes) {
  const ByteReader r(bytes);
  TFileHeader h;
  h.Index = r.I32(kIndexAt);
  h.FileDate = r.F64(kFileDateAt);
  h.LastDisk = r.U8(kLastDiskAt);
  h.DataEnd = r.I32(kDataEndAt);
  h.FileName = r.Text(kFileNameAt, kFileNameCapacity);
  h.NextHeader = r.I32(kNextHeaderAt);
  h.FileSize = r.I32(kFileSizeAt);
  h.DataStart = r.I32(kDataStartAt);
  h.CompressedSize = r.I32(kCompressedSizeAt);
  h.FirstDisk = r.U8(kFirstDiskAt);
  h.FileID = r.I32(kFileIDAt);
  h.FileVersion = r.Text(kFileVersionAt, kFileVersionCapacity);
  // Loaded has no place in the stored bytes; it only marks a header that came from them.
  h.Loaded = true;
  return h;
}

bool TFileHeader::IsValid() const { return !vcl::Trim(FileName).empty(); }

// Resets the part of the statistics that concerns one file and leaves the totals alone, so it can
// follow InitTotals on the same record.
void TFileHeader::GetStats(TlzhFileStats& stats) const {
  stats.FileName = FileName;
  stats.FileSize = FileSize;
  stats.CompressedSize = CompressedSize;
  stats.BytesDone = 0;
  stats.Percent = 0;
  stats.Done = false;
  stats.Ratio = SizeRatio(CompressedSize, FileSize);
  stats.Header = Store();
}

// Fills the name, date, size and version from the file on disk and returns the file still open, so
// that the caller can go on to read the very file that was measured. The fields about the position
// and the compressed size are not set here.
win::File TFileHeader::FillFromFile(const std::string& line) {
  FileName = TextBeforeSemicolon(line);
  // A cut name would archive another file, or none, under this one's key.
  if (FileName.size() > static_cast<std::size_t>(kFileNameCapacity))
    throw EKtrnCompress(vcl::Format("The file name %s is longer than the %d characters an archive can hold", FileName,
                                    kFileNameCapacity));
  win::File source = win::File::Open(FileName, win::OpenMode::Read);
  win::WIN32_FILE_ATTRIBUTE_DATA info;
  if (!source.IsOpen() || !source.GetInformation(info))
    throw EKtrnCompress(vcl::Format("Cannot open the file %s", FileName));
  // Sizes are stored as signed 32-bit numbers, so 2,147,483,647 bytes is the largest file that
  // fits.
  if (info.fileSize > std::numeric_limits<std::int32_t>::max())
    throw EKtrnCompress(vcl::Format("The file %s is larger than 2 GB and cannot be archived", FileName));
  FileDate = win::FileDateToDateTime(info.lastWriteTime);
  FileSize = static_cast<std::int32_t>(info.fileSize);
  foundation::TVersionResource& versions = foundation::SharedVersionResource();
  versions.SetOpenFile(FileName, source, static_cast<std::uint64_t>(info.fileSize));
  // A version text that is too long is cut rather than refused, because unlike the name it does
  // not decide which file is archived.
  FileVersion = versions.VersionInfo().FileVersion.substr(0, kFileVersionCapacity);
  return source;
}

void TFileHeader::ReadFromStream(win::File& stream) {
  THeaderBytes bytes;
  // The header is replaced only after a full read and a successful Load, so a failure leaves the
  // old contents in place.
  if (stream.Read(bytes.data(), bytes.size()) != bytes.size()) throw EKtrnCompress(kCorruptHeaders);
  *this = Load(bytes);
}

void TFileHeader::WriteToStream(win::File& stream) const {
  const THeaderBytes bytes = Store();
  if (stream.Write(bytes.data(), bytes.size()) != bytes.size())
    throw EKtrnCompress("Could not write the file headers for the compressed file");
}

void TFileHeader::WriteToStreamAt(win::File& stream, std::int64_t position) const {
  const THeaderBytes bytes = Store();
  if (stream.WriteAt(position, bytes.data(), bytes.size()) != bytes.size())
    throw EKtrnCompress("Could not write the file headers for the compressed file");
}

// ---- the header list ----

TFileHeaders::List& TFileHeaders::Own() {
  // Copies of the list share one block until one of them is about to change it; the changing one
  // then takes its own copy. Each method that modifies the list must therefore go through Own, or
  // the change would show in the other copies.
  if (list_.use_count() > 1) list_ = std::make_shared<List>(*list_);
  return *list_;
}

// Even a caller that only reads pays for a copy here when the list is shared, so readers should
// use the const overload. The name index is not updated when FileName is changed through the
// returned reference.
TFileHeader& TFileHeaders::GetFileHeaders(int index) {
  static_cast<void>(std::as_const(*this).GetFileHeaders(index));  // raises for a bad index
  return Own().headers[static_cast<std::size_t>(index)];
}

const TFileHeader& TFileHeaders::GetFileHeaders(int index) const {
  if (index < 0 || index >= GetCount())
    throw EKtrnCompress(vcl::Format("%d is an invalid TFileHeader index in TFileHeaders.GetFileHeaders", index));
  return list_->headers[static_cast<std::size_t>(index)];
}

void TFileHeaders::Add(TFileHeader header) {
  if (!header.IsValid()) throw EKtrnCompress("Tried to add an invalid file header");
  List& list = Own();
  // GetCount, taken before the push, is the index the new header will get. When a name occurs
  // twice, try_emplace keeps the first entry, so both headers are in the list but a search by name
  // finds the earlier one.
  list.byName.try_emplace(vcl::UpperCase(header.FileName), GetCount());
  list.headers.push_back(std::move(header));
}

// A new block is made instead of emptying the old one, which other copies may still share.
void TFileHeaders::Clear() { list_ = std::make_shared<List>(); }

void TFileHeaders::AddFiles(const vcl::TStrings& lines, bool append, std::vector<win::File>* sources) {
  constexpr std::size_t kOpenSources = 32;
  if (!append) Clear();
  for (int i = 0; i < lines.Count(); ++i) {
    TFileHeader header;
    win::File source = header.FillFromFile(lines[i]);
    header.Index = static_cast<std::int32_t>(i + 1);
    Add(std::move(header));
    // The vector gets one entry for each line so that its positions follow the lines. Only the
    // first 32 files stay open, which limits the handles in use; later entries hold an unopened
    // File and have to be opened again by name.
    if (sources) sources->push_back(sources->size() < kOpenSources ? std::move(source) : win::File());
  }
}

void TFileHeaders::WritePrologue(win::File& stream, std::int32_t fileCount) const {
  std::uint8_t prologue[kPrologueSize];
  for (int i = 0; i < 4; ++i) prologue[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(fileCount) >> (8 * i));
  prologue[4] = Spanned ? 1 : 0;
  if (stream.WriteAt(0, prologue, sizeof prologue) != sizeof prologue)
    throw EKtrnCompress("Could not write the file headers for the compressed file");
}

void TFileHeaders::WriteToStream(win::File& stream) const {
  WritePrologue(stream, GetCount());
  if (stream.Seek(kPrologueSize, win::SeekOrigin::Begin) != kPrologueSize)
    throw EKtrnCompress("Could not write the file headers for the compressed file");
  // A set that is not spanned gets no header table here; the stream is left just behind the
  // prologue.
  if (!Spanned) return;
  for (std::size_t i = 0; i < list_->headers.size(); ++i) {
    TFileHeader h = list_->headers[i];
    // The headers of a spanned set lie back to back, so header i points to the prologue size plus
    // 172 * (i + 1). The position is set in a copy, which leaves the list itself unchanged.
    h.NextHeader = static_cast<std::int32_t>(kPrologueSize + kHeaderSize * (i + 1));
    h.WriteToStream(stream);
  }
}

// Applies the same cut at the semicolon and the same upper case as were used when the header was
// added, so a whole line of the file list can be looked up, in any case. Gives -1 for an unknown
// name.
int TFileHeaders::IndexOfName(const std::string& name) const {
  const auto it = list_->byName.find(vcl::UpperCase(TextBeforeSemicolon(name)));
  return it == list_->byName.end() ? -1 : it->second;
}

void TFileHeaders::ReadFromStream(win::File& stream, std::int64_t offset) {
  Clear();
  std::uint8_t prologue[kPrologueSize];
  if (stream.Seek(offset, win::SeekOrigin::Begin) != offset ||
      stream.Read(prologue, sizeof prologue) != sizeof prologue)
    throw EKtrnCompress("Could not read the file header count for the compressed file");
  const auto count = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(prologue[0]) | static_cast<std::uint32_t>(prologue[1]) << 8 |
      static_cast<std::uint32_t>(prologue[2]) << 16 | static_cast<std::uint32_t>(prologue[3]) << 24);
  Spanned = prologue[4] != 0;
  if (count <= 0) return;

  // Every header takes 172 bytes of the file, so a count or a chain that does not
  // fit it is damage, not a reason to allocate or to loop.
  const std::int64_t size = stream.Size();
  // With 1720 bytes behind the prologue at most 10 headers can fit, so a count of 11 is refused
  // before memory is reserved.
  if (count > (size - offset - kPrologueSize) / kHeaderSize) throw EKtrnCompress(kCorruptHeaders);
  Own().headers.reserve(static_cast<std::size_t>(count));
  // Positions in the chain count from the start of the archive, not of the file, so offset is
  // added for each seek. This lets an archive lie behind other data.
  std::int64_t position = kPrologueSize;
  for (std::int32_t i = 0; i < count; ++i) {
    if (position + kHeaderSize > size - offset ||
        stream.Seek(offset + position, win::SeekOrigin::Begin) != offset + position)
      throw EKtrnCompress(kCorruptHeaders);
    TFileHeader header;
    header.ReadFromStream(stream);
    // The next header must start at or after the end of this one. The position therefore grows by
    // at least 172 bytes a step, and a damaged chain can neither loop nor overlap. The last header
    // has to meet this rule too, although its link is not followed.
    if (header.FileSize < 0 || header.CompressedSize < 0 || header.DataStart < 0 ||
        header.NextHeader < position + kHeaderSize)
      throw EKtrnCompress(kCorruptHeaders);
    position = header.NextHeader;
    Add(std::move(header));
  }
}

// Continues an earlier sum: when before covers the first 3 headers, passing 3 adds only those from
// index 3 on. A negative first starts at 0, and one past the end adds nothing.
TFileHeaders::Sums TFileHeaders::SumFrom(int first, Sums before) const {
  for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < list_->headers.size(); ++i) {
    before.size += list_->headers[i].FileSize;
    before.compressed += list_->headers[i].CompressedSize;
  }
  before.count = GetCount();
  return before;
}

TFileHeaders::Sums TFileHeaders::SumFrom(int first) const { return SumFrom(first, Sums{}); }

void TFileHeaders::SumTotals(TlzhFileStats& stats) const { SetTotals(stats, SumFrom(0)); }

void TFileHeaders::SetTotals(TlzhFileStats& stats, const Sums& sums) {
  // The sums are 64-bit but the statistics hold 32 bits, so a total of 3,000,000,000 shows as
  // 2,147,483,647 instead of turning negative.
  stats.TotalSize = static_cast<std::int32_t>(std::min<std::int64_t>(sums.size, INT32_MAX));
  stats.TotalCompressed = static_cast<std::int32_t>(std::min<std::int64_t>(sums.compressed, INT32_MAX));
}

void TFileHeaders::InitStats(TlzhFileStats& stats) const {
  stats.TotalBytesDone = 0;
  stats.TotalPercent = 0;
  stats.Done = false;
  SumTotals(stats);
  stats.TotalRatio = SizeRatio(stats.TotalCompressed, stats.TotalSize);
}

// ---- the component ----

const vcl::TEnumInfo& CompressionLevelInfo() {
  static const vcl::TEnumInfo info{"TCompressionLevel", {"colNone", "colFastest", "colDefault", "colMax"}};
  return info;
}

const vcl::TEnumInfo& OverwriteTypeInfo() {
  static const vcl::TEnumInfo info{"TOverwriteType", {"owAlways", "owNever", "owVersion", "owDate", "owVersionDate"}};
  return info;
}

const vcl::TClassInfo& TKtrnCompress::StaticClass() {
  using T = TKtrnCompress;
  // Built once, on the first call. CompressedFile is registered with its setter, so assigning it
  // through the class information also drops headers that belong to another set.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<T>("TKtrnCompress", &vcl::TComponent::StaticClass())
          .Creatable()
          .Field("Abort", &T::Abort, false)
          .String("CompressedFile", &T::CompressedFile, &T::SetCompressedFile, std::string())
          .Field("CompressionLevel", CompressionLevelInfo(), &T::CompressionLevel, colMax)
          .Field("ExtractDirectory", &T::ExtractDirectory, std::string())
          .Strings("FilesToProcess", [](T& c) -> vcl::TStrings& { return c.FilesToProcess(); })
          .Field("Offset", &T::Offset, 0)
          .Field("Overwrite", OverwriteTypeInfo(), &T::Overwrite, owAlways)
          .Event("OnAborted", &T::OnAborted)
          .Event("OnAfterAdding", &T::OnAfterAdding)
          .Event("OnBeforeAdding", &T::OnBeforeAdding)
          .Event("OnAfterExtracting", &T::OnAfterExtracting)
          .Event("OnBeforeExtracting", &T::OnBeforeExtracting)
          .Event("OnFullDisk", &T::OnFullDisk)
          .Event("OnListing", &T::OnListing)
          .Event("OnNewDisk", &T::OnNewDisk)
          .Event("OnReplace", &T::OnReplace)
          .Event("OnStatus", &T::OnStatus)
          .Build();
  return info;
}

TKtrnCompress::TKtrnCompress(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) { indexTable_.fill(-1); }

void TKtrnCompress::PumpMessages() const { vcl::PumpMessages(); }

void TKtrnCompress::CheckAbort() {
  // The shared flag is copied into Abort, so the component stays aborted even if the shared flag
  // is cleared later.
  if (sharedAbort_ && *sharedAbort_) Abort = true;
  if (Abort) throw EkcAborted(kAbortedText);
}

// Never returns normally. Call it directly after the short write, before another write can change
// what LastWriteFoundDiskFull reports.
void TKtrnCompress::ShortWrite(const win::File& file) {
  // A failing disk is not a full one.
  if (!LastWriteFoundDiskFull()) throw CannotCreateFile(file.Path());
  DiskFull(file.Path());
  // A handler that returns has not made the missing bytes appear.
  throw DiskFullWriting(file.Path());
}

void TKtrnCompress::FireStatus() {
  if (OnStatus) OnStatus(*this, stats_);
}

void TKtrnCompress::FillFileStats(const TFileHeader& header) { header.GetStats(stats_); }

void TKtrnCompress::InitTotals(TlzhFileStats& stats) {
  // While writing, the headers still change, so the totals are summed afresh on each call.
  // Otherwise they are summed once and kept, which spares a walk over all headers for each file
  // listed; code that changes the headers must empty totals_ to get new sums.
  if (writing_) return headers_.InitStats(stats);
  if (!totals_) headers_.InitStats(totals_.emplace());
  stats.TotalBytesDone = totals_->TotalBytesDone;
  stats.TotalPercent = totals_->TotalPercent;
  stats.Done = totals_->Done;
  stats.TotalSize = totals_->TotalSize;
  stats.TotalCompressed = totals_->TotalCompressed;
  stats.TotalRatio = totals_->TotalRatio;
}

std::string TKtrnCompress::DescribeArchive() const { return " (archive " + compressedFile_ + ")"; }

void TKtrnCompress::SetCompressedFile(const std::string& value) {
  // Archive paths name files, so they follow the file system's case rule.
  if (vcl::SameText(value, compressedFile_)) return;
  // Volumes of one set differ only in their extension, so both names are compared with ".1" in its
  // place. Going from Setup.1 to Setup.2 keeps the headers, while going from Setup.1 to Other.1
  // makes them be read again.
  if (headersRead_ && !vcl::SameText(vcl::ChangeFileExt(value, ".1"), vcl::ChangeFileExt(compressedFile_, ".1")))
    headersRead_ = false;
  compressedFile_ = value;
}

void TKtrnCompress::SetFilesToProcess(vcl::TStrings& value) {
  // Blank lines are removed from the caller's list as well. Going backwards keeps the indexes
  // still to be visited valid after a deletion.
  for (int i = value.Count() - 1; i >= 0; --i)
    if (vcl::Trim(value[i]).empty()) value.Delete(i);
  filesToProcess_.Assign(value);
}

void TKtrnCompress::RememberTable(std::int64_t offset, const std::optional<ArchiveStamp>& file) {
  // Without a file stamp the archive name is left empty, which TableChanged takes as nothing to
  // compare.
  stamp_ = TableStamp{file ? compressedFile_ : std::string(), offset, file.value_or(ArchiveStamp{}), headers_.Spanned};
}

bool TKtrnCompress::TableChanged() const {
  if (stamp_.archive.empty()) return false;
  // A volume that is not there (another disk in the drive) says nothing about the set.
  return !ArchiveUnchanged(stamp_.archive, stamp_.file);
}

void TKtrnCompress::EnsureHeadersRead() {
  if (headersRead_ && !TableChanged()) return;
  // What is open may be another file now.
  CloseVolume();
  ReadArchiveHeaders();
}

void TKtrnCompress::DiskFull(const std::string& File) {
  // With a handler this method may return, so callers must not take a return to mean that the
  // write succeeded.
  if (OnFullDisk) {
    OnFullDisk(this);
    return;
  }
  throw DiskFullWriting(File);
}

int TKtrnCompress::GetFileCount() {
  // Asking for the count can read the archive and so can raise. When lastOperation_ is 1 the
  // headers in memory are used as they are.
  if ((!headersRead_ || TableChanged()) && lastOperation_ != 1) ReadArchiveHeaders();
  return headers_.GetCount();
}

void TKtrnCompress::GetFileStats(int index, TlzhFileStats& stats) {
  // GetFileCount also loads the headers when needed, so this check has to come before the totals
  // and the header are used. A negative index is refused without touching the archive.
  if (index < 0 || index >= GetFileCount())
    throw EKtrnCompress(vcl::Format("Tried to access the %dth file. This file is not defined", index));
  InitTotals(stats_);
  std::as_const(headers_).GetFileHeaders(index).GetStats(stats_);
  stats = stats_;
}

// A cancel raised as EkcAborted ends here and the caller sees a normal return. Other exceptions
// set Abort and travel on, except that an EAbort is swallowed, with Abort unchanged, when
// silentAbortIsQuiet is set.
void TKtrnCompress::RunOperation(const std::function<void()>& body, bool silentAbortIsQuiet) {
  try {
    body();
  } catch (const EkcAborted&) {
    if (OnAborted) OnAborted(this);
  } catch (const vcl::EAbort&) {
    if (silentAbortIsQuiet) return;
    Abort = true;
    throw;
  } catch (...) {
    Abort = true;
    throw;
  }
}

// ---- plain file copy ----

void TKtrnCompress::CopyFile(const std::string& source, std::string dest) {
  // Clears a cancel left from an earlier operation. A shared abort flag that is still set stops
  // the copy at the first CheckAbort all the same, and as nothing is caught here, EkcAborted
  // reaches the caller.
  Abort = false;
  win::PathResolutionScope resolving;
  Offset = 0;
  ExtractDirectory = vcl::ExtractFilePath(dest);
  TargetName = vcl::ExtractFileName(dest);
  TlzhFileStats stats;
  if (vcl::FileExists(dest)) {
    // Only a result of 2 lets the copy go on. 0 means the comparison failed, and the remaining
    // results leave the existing file as it is.
    switch (foundation::TVersionResource::IsFileNewerByName(source, dest, Overwrite)) {
      case 0:
        throw EKtrnCompress("Error comparing file versions in TKtrnCompress");
      case 2:
        break;
      default:
        return;
    }
    if (OnReplace) {
      OnReplace(*this, stats);
      // The handler may have changed TargetName or ExtractDirectory, so the destination is built
      // again from both. Only the file name part of TargetName counts, which keeps the copy in
      // ExtractDirectory.
      dest = foundation::AddBackslash(ExtractDirectory) + vcl::ExtractFileName(TargetName);
    }
  }

  win::File in = win::File::Open(source, win::OpenMode::Read);
  if (!in.IsOpen()) throw EKtrnCompress(vcl::Format("Cannot open the file %s", source));
  const std::int64_t size = in.Size();
  if (size > std::numeric_limits<std::int32_t>::max())
    throw EKtrnCompress(vcl::Format("The file %s is larger than 2 GB and cannot be copied", source));
  stats.FileName = source;
  stats.FileSize = stats.TotalSize = static_cast<std::int32_t>(size);
  const win::DosFileDate date = in.GetDate();

  // The copy goes to a temporary file beside Dest, so that a cancel or an error
  // never leaves Dest half-written.
  TempFileBeside out(dest);
  std::vector<std::uint8_t> buffer(8192);
  // A read that does not fill the buffer ends the loop. A file of 20,000 bytes takes reads of
  // 8192, 8192 and 3616; one of 16,384 needs a third read that returns 0. An empty file passes
  // once and reports 0 percent.
  for (;;) {
    CheckAbort();
    const std::size_t got = in.Read(buffer.data(), buffer.size());
    if (got > 0 && out.file().Write(buffer.data(), got) < got) ShortWrite(out.file());
    stats.BytesDone += static_cast<std::int32_t>(got);
    stats.TotalBytesDone += static_cast<std::int32_t>(got);
    stats.Percent = stats.TotalPercent = ProgressPercent(stats.BytesDone, stats.FileSize);
    if (OnStatus) OnStatus(*this, stats);
    // Handling messages between blocks lets the user press a cancel button, which the CheckAbort
    // of the next round then sees.
    PumpMessages();
    if (got < buffer.size()) break;
  }
  // The date is set after the last write, because writing would change the modification time
  // again.
  out.file().SetDate(date);
  stats.Done = true;
  if (OnStatus) OnStatus(*this, stats);
  // Commit comes last, so an exception from the final status handler still leaves the destination
  // as it was.
  out.Commit();
}

}  // namespace compressor
