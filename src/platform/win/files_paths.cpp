// Windows paths checked and located, errno as Windows error codes, and what a path's file is.
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace win {

bool Fail(std::uint32_t code) {
  SetLastError(code);
  return false;
}

// Windows tells a missing file from a missing folder on the way to it.
std::uint32_t NotFoundCode(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::uint32_t ErrnoToError(int err, const fs::path& p) {
  const std::uint32_t code = ErrorFromErrno(err);
  return err == ENOENT ? NotFoundCode(p) : code;
}

namespace {

bool IsInvalidNameChar(unsigned char c) { return c < 32 || std::strchr("<>:\"|?*", c) != nullptr; }

}  // namespace

// Checks a Windows path as the API does before it touches the disk, and finds its file.
std::optional<fs::path> Locate(std::string_view path, std::size_t limit) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  const std::string norm = NormalizeWindowsPath(path);
  if (norm.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  if (norm.size() >= limit) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  if (std::any_of(norm.begin() + 2, norm.end(),
                  [](char c) { return IsInvalidNameChar(static_cast<unsigned char>(c)); })) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  auto resolved = ResolvePath(norm);
  if (!resolved) SetLastError(ERROR_PATH_NOT_FOUND);
  return resolved;
}

std::optional<struct stat> StatOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Wine shows a file without write permission as read-only, and Windows refuses to
// change or delete such a file.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

std::uint32_t AttributesOf(const struct stat& st) {
  std::uint32_t attributes = S_ISDIR(st.st_mode) ? std::uint32_t{FILE_ATTRIBUTE_DIRECTORY} : 0u;
  if (IsReadOnly(st)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

bool IsUnder(const fs::path& p, const fs::path& root) {
  auto mismatch = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return mismatch.first == root.end();
}

std::uint32_t GetFileAttributes(std::string_view path) {
  bool missing = false;
  const auto p = ResolvePath(path, missing);
  const auto st = p && !missing ? StatOf(*p) : std::nullopt;
  return st ? AttributesOf(*st) : INVALID_FILE_ATTRIBUTES;
}

bool PathIsDirectory(std::string_view path) {
  const std::uint32_t attributes = GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool GetFileAttributesEx(std::string_view path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  const auto p = Locate(path);
  if (!p) return false;
  const auto st = StatOf(*p);
  if (!st) return Fail(ErrnoToError(errno, *p));
  data = {AttributesOf(*st), UnixToFileDate(st->st_mtime), S_ISDIR(st->st_mode) ? 0 : st->st_size};
  return true;
}

std::int64_t GetFileSize(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return -1;
  const auto st = StatOf(*p);
  if (!st) return SetLastError(ErrnoToError(errno, *p)), -1;
  if (S_ISDIR(st->st_mode)) return SetLastError(ERROR_ACCESS_DENIED), -1;
  return st->st_size;
}

}  // namespace win
