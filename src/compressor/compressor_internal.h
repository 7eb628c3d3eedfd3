// Pieces the compressor's reading and writing halves share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "compressor/cmp_TKtrnCompress.h"
#include "platform/win/files.h"

namespace compressor {

inline constexpr const char* kCorruptHeaders =
    "Could not read the file headers for the compressed file. The Archive file could possible "
    "be corrupt";

// Runs a clean-up step when the scope ends, however it ends.
template <typename F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F f_;
};

// The archive's stamp as it is now; nothing when it cannot be looked at.
std::optional<ArchiveStamp> StampArchive(const std::string& archive);
// The stamp of the archive file at that Linux path.
std::optional<ArchiveStamp> StampArchiveAt(const std::filesystem::path& linuxPath);
// True when the file where the archive was found is there with this stamp.
bool ArchiveFoundUnchanged(const ArchiveStamp& stamp);
// False when the archive (its Windows name) is there now with another stamp; one look at
// the file where it was found while it stays unchanged.
bool ArchiveUnchanged(const std::string& archive, const ArchiveStamp& stamp);

// Header tables read lately, shared by every compressor that reads the same archive
// while it stays unchanged.
struct SharedHeaderTable {
  ArchiveStamp stamp;
  std::int64_t offset = 0;
  TFileHeaders headers;
  std::array<std::int32_t, kIndexTableSize> index{};
};
// The table kept for this archive file at offset, when it still has this stamp.
const SharedHeaderTable* FindHeaderTable(const ArchiveStamp& stamp, std::int64_t offset);
void KeepHeaderTable(SharedHeaderTable table);
// The engine writes the archive: what was read of it no longer holds.
void ForgetHeaderTables(const std::string& archive);
void ForgetHeaderTablesAt(const std::filesystem::path& linuxPath);

// Makes every missing folder on the way to the file path; raises when it cannot.
void CreateFolderOf(const std::string& path);

// The new contents of dest, which become dest only when committed, with the mode of a new
// file of the user; otherwise they are dropped and dest stays as it was. makeFolder: dest's
// missing folders are made when it cannot be created without them.
class TempFileBeside {
 public:
  explicit TempFileBeside(const std::string& dest, bool makeFolder = false);
  ~TempFileBeside();
  TempFileBeside(const TempFileBeside&) = delete;
  TempFileBeside& operator=(const TempFileBeside&) = delete;

  win::File& file() { return file_; }
  void Commit();

 private:
  std::string dest_;
  win::File file_;
  bool committed_ = false;
};

}  // namespace compressor
