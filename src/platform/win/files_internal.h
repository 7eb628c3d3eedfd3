// What the pieces of the file calls share: locating a Windows path, Windows error codes
// from errno, and the test faults and folder quotas every write keeps up to date.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/win/files.h"

namespace win {

// A test's capacity on a folder. The bytes in use are counted once when the quota
// is set and then kept up to date by every write, truncation, copy, move and delete.
struct FolderQuota {
  std::filesystem::path root;
  std::uint64_t capacity = 0;
  std::uint64_t used = 0;
};

using QuotaList = std::vector<std::shared_ptr<FolderQuota>>;

struct TestFaults {
  QuotaList quotas;
  std::vector<std::filesystem::path> failOpen;
  std::vector<std::pair<std::filesystem::path, int>> failPlacing;  // and the system error it gets
  std::vector<std::filesystem::path> inUse;
  bool noUnnamedFiles = false;
  std::optional<std::uint64_t> fileSystemFree;  // what every file system reports free
};

TestFaults& Faults();
bool Fail(std::uint32_t code);
std::uint32_t NotFoundCode(const std::filesystem::path& p);
std::uint32_t ErrnoToError(int err, const std::filesystem::path& p);
std::optional<std::filesystem::path> Locate(std::string_view path, std::size_t limit = MAX_PATH);
std::optional<struct stat> StatOf(const std::filesystem::path& p);
bool IsReadOnly(const struct stat& st);
std::uint32_t AttributesOf(const struct stat& st);
std::filesystem::path Canonical(const std::filesystem::path& p);
bool IsUnder(const std::filesystem::path& p, const std::filesystem::path& root);

QuotaList QuotasFor(const std::filesystem::path& p);
std::uint64_t Room(const QuotaList& quotas);
void Charge(const QuotaList& quotas, std::int64_t delta);
QuotaList Without(const QuotaList& a, const QuotaList& b);
std::uint64_t TreeSize(const std::filesystem::path& p);
bool IsInUse(const std::filesystem::path& p);
bool IsForcedFailure(const std::filesystem::path& p);
int PlacingError(const std::filesystem::path& p);  // the system error a test gives placing p, or 0

int CreateTempFileBeside(const std::filesystem::path& target, std::filesystem::path& temp);

}  // namespace win
