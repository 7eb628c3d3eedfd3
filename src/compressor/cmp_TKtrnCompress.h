// The archive compressor: archive headers, statistics, writer, reader and plain file copy.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compressor/compressor_errors.h"
#include "compressor/routines_Compression.h"
#include "foundation/cmp_TVersion.h"
#include "platform/vcl/classes.h"
#include "platform/win/datetime.h"
#include "platform/win/files.h"

namespace compressor {

template <typename F>
class Finally;

using foundation::TOverwriteType;
using enum foundation::TOverwriteType;

constexpr int kPrologueSize = 5;
constexpr int kHeaderSize = 172;
constexpr int kFileNameCapacity = 100;
constexpr int kFileVersionCapacity = 20;
constexpr int kIndexTableSize = 2000;  // file identifiers 0 to 1999 are looked up

using THeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// Progress record handed to every event.
struct TlzhFileStats {
  std::uint8_t Percent = 0;
  std::int32_t BytesDone = 0;
  std::string FileName;
  std::int32_t CompressedSize = 0;
  std::uint8_t Ratio = 0;
  std::int32_t FileSize = 0;
  THeaderBytes Header{};
  bool Done = false;
  std::uint8_t TotalPercent = 0;
  std::int32_t TotalBytesDone = 0;
  std::int32_t TotalCompressed = 0;
  std::uint8_t TotalRatio = 0;
  std::int32_t TotalSize = 0;
};

// part / whole x 100 to the nearest whole number (halves to even), 0 for a whole of 0.
std::int64_t RoundedPercent(std::int64_t part, std::int64_t whole);
// A progress percentage, kept within 0 to 100.
std::uint8_t ProgressPercent(std::int64_t part, std::int64_t whole);
// A size ratio: the record keeps only the low 8 bits.
std::uint8_t SizeRatio(std::int64_t part, std::int64_t whole);

class TFileHeader {
 public:
  std::int32_t Index = 0;
  win::TDateTime FileDate = 0;
  std::uint8_t LastDisk = 0;
  std::int32_t DataEnd = 0;
  std::string FileName;
  std::int32_t NextHeader = 0;
  std::int32_t FileSize = 0;
  std::int32_t DataStart = 0;
  std::int32_t CompressedSize = 0;
  std::uint8_t FirstDisk = 0;
  std::int32_t FileID = 0;
  std::string FileVersion;
  bool Loaded = false;  // read from an archive, not stored

  THeaderBytes Store() const;
  // Raises EKtrnCompress for a text field whose length byte exceeds its capacity.
  static TFileHeader Load(const THeaderBytes& bytes);

  bool IsValid() const;
  void GetStats(TlzhFileStats& stats) const;
  // Fills name, date, size and version from the source file a line of the file list names,
  // opened once for all of them; answers it, still open at its start, for its data.
  win::File FillFromFile(const std::string& line);
  void ReadFromStream(win::File& stream);
  void WriteToStream(win::File& stream) const;
  // At that position of the stream, whose own position stays.
  void WriteToStreamAt(win::File& stream, std::int64_t position) const;
};

// Copies share one list until one of them changes it, so that every compressor reading
// an archive can hold its table; the non-const accessors make the list the copy's own.
class TFileHeaders {
 public:
  bool Spanned = false;

  int GetCount() const { return static_cast<int>(list_->headers.size()); }
  TFileHeader& GetFileHeaders(int index);
  const TFileHeader& GetFileHeaders(int index) const;
  void Add(TFileHeader header);
  void Clear();
  // sources, when given, gets for each new header the file it was filled from, open; past
  // a few dozen they are closed (not open), so that a long list holds no more descriptors.
  void AddFiles(const vcl::TStrings& lines, bool append, std::vector<win::File>* sources = nullptr);
  void WriteToStream(win::File& stream) const;
  // Rewrites only the prologue: its count says how many headers are complete.
  void WritePrologue(win::File& stream, std::int32_t fileCount) const;
  // -1 when no header carries the name (text after ";" ignored, A-Z case-blind).
  int IndexOfName(const std::string& name) const;
  // Reads the table of the archive starting at offset; refuses counts and chains that
  // do not fit the file.
  void ReadFromStream(win::File& stream, std::int64_t offset);
  struct Sums {
    int count = 0;  // of the headers summed, from the first
    std::int64_t size = 0;
    std::int64_t compressed = 0;
  };
  // The sizes of the headers from index first on, added to those of the ones before.
  Sums SumFrom(int first, Sums before) const;
  Sums SumFrom(int first) const;
  void SumTotals(TlzhFileStats& stats) const;
  static void SetTotals(TlzhFileStats& stats, const Sums& sums);
  void InitStats(TlzhFileStats& stats) const;

 private:
  struct List {
    std::vector<TFileHeader> headers;
    std::unordered_map<std::string, int> byName;  // first header of each name
  };
  List& Own();

  std::shared_ptr<List> list_ = std::make_shared<List>();
};

enum TlzhCommand { lzcOverwrite, lzcOnlyAdd };

// What an archive's content depends on: writing the file or putting another in its
// place changes one of these.
struct ArchiveStamp {
  std::string file;  // the Linux path
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const ArchiveStamp&) const = default;
};

class TKtrnCompress;
using TlzhFileStatsEvent = std::function<void(TKtrnCompress& sender, const TlzhFileStats& stats)>;
using TlzhNewDiskEvent = std::function<void(TKtrnCompress& sender, int diskNumber, std::string& path)>;

const vcl::TEnumInfo& CompressionLevelInfo();
const vcl::TEnumInfo& OverwriteTypeInfo();

// Closes the archives that compressors keep open from one extraction to the next, so that
// no disk the user is asked to take out stays busy.
void CloseKeptArchives();

class TKtrnCompress : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TKtrnCompress(vcl::TComponent* AOwner = nullptr);
  ~TKtrnCompress() override;

  // Published properties.
  bool Abort = false;
  TCompressionLevel CompressionLevel = colMax;
  std::string ExtractDirectory;
  std::int32_t Offset = 0;
  TOverwriteType Overwrite = owAlways;
  const std::string& CompressedFile() const { return compressedFile_; }
  void SetCompressedFile(const std::string& value);
  const vcl::TStrings& FilesToProcess() const { return filesToProcess_; }
  vcl::TStrings& FilesToProcess() { return filesToProcess_; }
  // Drops the blank lines from value itself, then takes the rest.
  void SetFilesToProcess(vcl::TStrings& value);

  // Published events.
  vcl::TNotifyEvent OnAborted;
  TlzhFileStatsEvent OnAfterAdding;
  TlzhFileStatsEvent OnBeforeAdding;
  TlzhFileStatsEvent OnAfterExtracting;
  TlzhFileStatsEvent OnBeforeExtracting;
  vcl::TNotifyEvent OnFullDisk;
  TlzhFileStatsEvent OnListing;
  TlzhNewDiskEvent OnNewDisk;
  TlzhFileStatsEvent OnReplace;
  TlzhFileStatsEvent OnStatus;

  // Set by callers: the name the first file of an extraction is written under.
  std::string TargetName;

  // A cancel flag that the caller owns (a run's, shared by several compressors): looked
  // at together with Abort between blocks and never cleared by an operation. It must
  // outlive the compressor's operations; nullptr for none.
  void SetSharedAbort(const bool* flag) { sharedAbort_ = flag; }

  // Writing.
  void Compress(TlzhCommand command, int fileID);
  void CopyToDisks(std::string destDir, const std::string& fileName);
  // The disk under File (being written) is full: OnFullDisk when assigned, else EkcDiskFull naming File.
  virtual void DiskFull(const std::string& File);
  // Reading.
  void ReadArchiveHeaders();
  int GetIndexOfFileID(int fileID);
  void Extract();
  void OpenDiskFile(win::File& stream, int diskNumber, win::OpenMode mode, std::string& fileName);
  int GetFileCount();
  void GetFileStats(int index, TlzhFileStats& stats);
  // Plain copy under the replace rule.
  void CopyFile(const std::string& source, std::string dest);

  const TFileHeaders& Headers() const { return headers_; }
  bool HeadersRead() const { return headersRead_; }
  int LastOperation() const { return lastOperation_; }
  int CurrentDisk() const { return currentDisk_; }

 private:
  // The archive file whose table the header list holds, as it was then.
  struct TableStamp {
    std::string archive;
    std::int64_t offset = 0;
    ArchiveStamp file;
    bool spanned = false;
    // Of the table as Compress wrote it, so that the next append sums only what it adds.
    std::optional<TFileHeaders::Sums> sums;
  };

  // The common ending of Compress, Extract and CopyToDisks.
  void RunOperation(const std::function<void()>& body, bool silentAbortIsQuiet);
  void PumpMessages() const;
  // Raises EkcAborted when Abort or the shared flag is set; a shared cancel sets Abort too.
  void CheckAbort();
  // A write that took fewer bytes than asked: on a full disk DiskFull, then an error whatever
  // its handler did; otherwise the file's error with the system's cause.
  [[noreturn]] void ShortWrite(const win::File& file);
  void FireStatus();
  void FillFileStats(const TFileHeader& header);
  // InitStats of the header list, summed once while the list stays as it is: every
  // Extract and GetFileStats starts from it, and summing each time made installing n
  // files of an archive take n x n steps.
  void InitTotals(TlzhFileStats& stats);
  // For the time of an operation that changes the list: no totals are kept.
  Finally<std::function<void()>> ChangingHeaders();
  void RememberTable(std::int64_t offset, const std::optional<ArchiveStamp>& file);
  bool TableChanged() const;
  void EnsureHeadersRead();
  std::string DescribeArchive() const;

  // kept: the archive the last Compress left open, used again while it stays unchanged.
  void CompressFiles(TlzhCommand command, int fileID, win::File kept);
  void CompressCurrentFile(win::File& source);
  void AddStatus(std::int64_t bytesTakenIn);
  // The compressed bytes of the current file in the archive so far.
  std::int32_t WrittenOfCurrentFile() const;
  void CopyVolumes(std::string& destDir, const std::string& fileName);
  std::size_t CopyChunkToDisk(win::File& source, std::int64_t sourceEnd, std::string& destDir,
                              const std::string& fileName, std::vector<std::uint8_t>& chunk);

  void ExtractFiles();
  void ExtractCurrentFile(const std::string& dest);
  void InflateCurrentFile(win::File& dest, std::int64_t at);
  // Up to count bytes of the open volume from position at (fewer at its end), pointed to
  // by bytes, valid until the next read.
  std::size_t ReadVolumeAt(std::int64_t at, std::size_t count, const std::uint8_t*& bytes);
  // Opens the volume of the disk for reading into volume_, unless it is open already.
  void OpenVolume(int diskNumber);
  // Closes the open volume and the archive kept open for writing.
  void CloseVolume();
  // Until CloseKeptArchives, what this compressor holds open stays open.
  void KeepArchiveOpen();
  friend void CloseKeptArchives();
  EKtrnCompress SizeMismatch(const TFileHeader& header) const;

  std::string compressedFile_;
  vcl::TStringList filesToProcess_;
  TFileHeaders headers_;
  bool headersRead_ = false;
  int lastOperation_ = 0;
  std::array<std::int32_t, kIndexTableSize> indexTable_;
  int currentDisk_ = 0;
  int current_ = -1;
  TlzhFileStats stats_;
  win::File destFile_;  // the archive while Compress writes it
  // The archive the last Compress wrote, open for the next one, which mostly adds to it.
  win::File keptArchive_;
  std::vector<std::uint8_t> copyBlock_;
  win::File volume_;
  int volumeDisk_ = 0;  // the disk whose volume volume_ holds open
  std::vector<std::uint8_t> readAhead_;  // of volume_, from readAheadAt_
  std::int64_t readAheadAt_ = 0;
  std::size_t readAheadSize_ = 0;
  TableStamp stamp_;
  std::optional<TlzhFileStats> totals_;  // InitStats of the list as it is now
  bool writing_ = false;                 // Compress or CopyToDisks changes the list meanwhile
  const bool* sharedAbort_ = nullptr;
};

}  // namespace compressor
