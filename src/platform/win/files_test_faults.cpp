// The faults a test lays on the file calls: folder quotas, files that fail to open or are
// held open, no unnamed files.
#include "platform/win/files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

#include "platform/win/atomic_file.h"
#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace win {

// Keeps one process-wide set of faults, filled by the testing functions and asked by the file
// calls. Paths are stored in canonical form and the queries bring theirs to the same form, so
// different spellings of one file match. Quotas are shared records: QuotasFor picks those covering
// a path, Room reads them and Charge updates them.
TestFaults& Faults() {
  static TestFaults faults;
  return faults;
}

QuotaList QuotasFor(const fs::path& p) {
  QuotaList out;
  // Without quotas the path need not be canonicalised, which reads the disk.
  if (Faults().quotas.empty()) return out;
  const fs::path c = Canonical(p);
  for (const auto& q : Faults().quotas) {
    // Nested quotas all apply. Each entry shares ownership, so a file that holds the list can
    // still charge a quota after it is replaced or cleared.
    if (IsUnder(c, q->root)) out.push_back(q);
  }
  return out;
}

std::uint64_t Room(const QuotaList& quotas) {
  std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
  // The tightest quota decides. One at 120 of 100 bytes has room 0 instead of wrapping round, and
  // an empty list gives the maximum, so a minimum with the disk's figure leaves that unchanged.
  for (const auto& q : quotas) room = std::min(room, q->used >= q->capacity ? 0 : q->capacity - q->used);
  return room;
}

void Charge(const QuotaList& quotas, std::int64_t delta) {
  for (const auto& q : quotas) {
    if (delta >= 0) {
      q->used += static_cast<std::uint64_t>(delta);
    } else {
      const auto freed = static_cast<std::uint64_t>(-delta);
      // Stops at zero: freeing 80 from 50 leaves 0.
      q->used = q->used > freed ? q->used - freed : 0;
    }
  }
}

// Quotas in a that b does not share.
QuotaList Without(const QuotaList& a, const QuotaList& b) {
  QuotaList out;
  for (const auto& q : a) {
    // Compares the shared records themselves, not their roots or sizes.
    if (std::find(b.begin(), b.end(), q) == b.end()) out.push_back(q);
  }
  return out;
}

std::uint64_t TreeSize(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_directory(p, ec)) {
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
  }
  std::uint64_t total = 0;
  for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code lets one unreadable file be skipped; an error in ec would end the
    // walk.
    std::error_code sizeEc;
    if (it->is_regular_file(sizeEc)) {
      const auto size = it->file_size(sizeEc);
      if (!sizeEc) total += size;
    }
  }
  return total;
}

bool IsInUse(const fs::path& p) {
  const auto& list = Faults().inUse;
  return !list.empty() && std::find(list.begin(), list.end(), Canonical(p)) != list.end();
}

int PlacingError(const fs::path& p) {
  // The first entry for a path wins, so a second FailPlacing on it has no effect until
  // ClearFaults.
  for (const auto& [path, err] : Faults().failPlacing)
    if (path == Canonical(p)) return err;
  return 0;
}

bool IsForcedFailure(const fs::path& p) {
  const auto& list = Faults().failOpen;
  return !list.empty() && std::find(list.begin(), list.end(), Canonical(p)) != list.end();
}

namespace testing {

void SetFolderQuota(std::string_view folder, std::uint64_t bytes) {
  const auto p = ResolvePath(folder);
  if (!p) return;
  auto quota = std::make_shared<FolderQuota>();
  quota->root = Canonical(*p);
  quota->capacity = bytes;
  quota->used = TreeSize(quota->root);
  auto& quotas = Faults().quotas;
  // A folder has one quota at a time; a new one starts from a fresh count.
  std::erase_if(quotas, [&](const auto& q) { return q->root == quota->root; });
  quotas.push_back(std::move(quota));
}

void FailOpen(std::string_view path) {
  if (const auto p = ResolvePath(path)) Faults().failOpen.push_back(Canonical(*p));
}

void FailPlacing(std::string_view path, int error) {
  if (const auto p = ResolvePath(path)) Faults().failPlacing.emplace_back(Canonical(*p), error);
}

void HoldOpen(std::string_view path) {
  if (const auto p = ResolvePath(path)) Faults().inUse.push_back(Canonical(*p));
}

void FailWithIoError(std::string_view path) {
  // TestFaults has no list for write errors, so ClearFaults must call ClearWriteFaults as well.
  if (const auto p = ResolvePath(path)) FailWrites(*p, EIO);
}

void ClearFaults() {
  Faults().quotas.clear();
  Faults().failOpen.clear();
  Faults().failPlacing.clear();
  Faults().inUse.clear();
  ClearWriteFaults();
  Faults().noUnnamedFiles = false;
  Faults().fileSystemFree.reset();
}

// Stands in for the figure from statvfs; a quota can still lower the result.
void SetFileSystemFreeSpace(std::uint64_t bytes) { Faults().fileSystemFree = bytes; }

void WithoutUnnamedFiles() { Faults().noUnnamedFiles = true; }

}  // namespace testing

}  // namespace win
