// Temporary files, short and long names, and the system folders.
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"
#include "platform/win/short_names.h"

namespace fs = std::filesystem;

namespace win {

std::string GetTempPath() {
  const std::string profile = "C:\\users\\" + HostNameToAnsi(Prefix::UserName());
  const std::string candidates[] = {profile + "\\Temp", profile + "\\AppData\\Local\\Temp"};
  std::string chosen;
  for (const auto& c : candidates) {
    if (PathIsDirectory(c)) {
      chosen = c;
      break;
    }
  }
  if (chosen.empty()) {
    if (MakeSureDirectoryPathExists(candidates[0])) {
      chosen = candidates[0];
    } else if (MakeSureDirectoryPathExists("C:\\windows\\temp")) {
      chosen = "C:\\windows\\temp";
    } else {
      return {};
    }
  }
  // The folder as the disk spells it, so names built on it compare equal later.
  return ToWindowsPath(*ResolvePath(chosen)) + "\\";
}

namespace {

// "<dir>\<prefix>", the temporary names' common part; nothing when the names would be too long.
std::optional<std::string> TempNameStem(std::string_view dir, std::string_view prefix) {
  std::string base(dir);
  if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
  if (base.size() > MAX_PATH - 14) return SetLastError(ERROR_BUFFER_OVERFLOW), std::nullopt;
  return base + std::string(prefix.substr(0, 3));
}

std::string TempName(const std::string& stem, unsigned n) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", n);
  return stem + hex + ".tmp";
}

// A new file "<prefix><hex>.tmp" in dir, made exclusively and readable by the owner
// only; its descriptor, or -1 with the last error set.
int CreateTempFileIn(std::string_view dir, std::string_view prefix, std::string& name, fs::path& linuxPath) {
  const auto stem = TempNameStem(dir, prefix);
  if (!stem) return -1;
  const auto folder = Locate(dir.empty() ? std::string_view(".") : dir);
  if (!folder) return -1;
  const auto folderStat = StatOf(*folder);
  if (!folderStat || !S_ISDIR(folderStat->st_mode)) return SetLastError(ERROR_DIRECTORY), -1;

  // Start from the clock, as Windows does, and from where this process left off.
  static unsigned next = 0;
  if (next == 0) {
    const auto ms = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
    next = static_cast<unsigned>(ms) % 0xFFFF + 1;
  }
  for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
    const unsigned n = next;
    next = next % 0xFFFF + 1;
    name = TempName(*stem, n);
    const auto p = Locate(name);
    if (!p) return -1;
    int fd = -1;
    ChangeFolderEntries({{*p, true}},
                        [&] { return (fd = ::open(p->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) >= 0; });
    if (fd >= 0) {
      SetLastError(ERROR_SUCCESS);
      linuxPath = *p;
      return fd;
    }
    if (errno != EEXIST) return SetLastError(ErrnoToError(errno, *p)), -1;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return -1;
}

}  // namespace

std::string GetTempFileName(std::string_view dir, std::string_view prefix, unsigned unique) {
  unique &= 0xFFFF;
  if (unique != 0) {
    const auto stem = TempNameStem(dir, prefix);
    if (!stem) return {};
    SetLastError(ERROR_SUCCESS);
    return TempName(*stem, unique);
  }
  std::string name;
  fs::path linuxPath;
  const int fd = CreateTempFileIn(dir, prefix, name, linuxPath);
  if (fd < 0) return {};
  ::close(fd);
  return name;
}

File File::CreateTemp(std::string_view dir, std::string_view prefix, std::string& name) {
  File file;
  fs::path linuxPath;
  const int fd = CreateTempFileIn(dir, prefix, name, linuxPath);
  if (fd < 0) return file;
  file.fd_ = fd;
  file.path_ = name;
  file.quotas_ = QuotasFor(linuxPath);
  return file;
}

namespace {

std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(HostNameToAnsi(it->path().filename().string()));
  }
  return names;
}

// The spelling of one path component in a folder's entries and the entry it stands
// for; nothing when the folder holds no such entry.
struct ComponentSpelling {
  std::string spelling;
  std::string entry;
};
using SpellComponent = std::function<std::optional<ComponentSpelling>(const std::vector<std::string>& entries,
                                                                      const std::string& component)>;

// An existing path with each component spelt by Spell; "" with missingError when a
// component is not there.
std::string RespellPath(std::string_view path, const SpellComponent& Spell, std::uint32_t missingError) {
  const std::string norm = NormalizeWindowsPath(path);
  fs::path dir = *CurrentPrefix().DriveRoot(norm[0]);
  std::string out = norm.substr(0, 2);
  if (norm.size() <= 3) return out + "\\";
  for (std::size_t start = 3; start <= norm.size();) {
    std::size_t end = norm.find('\\', start);
    if (end == std::string::npos) end = norm.size();
    const std::optional<ComponentSpelling> name = Spell(FolderEntries(dir), norm.substr(start, end - start));
    start = end + 1;
    if (!name) return SetLastError(missingError), std::string();
    out += '\\';
    out += name->spelling;
    dir /= HostNameFromAnsi(name->entry);
  }
  SetLastError(ERROR_SUCCESS);
  return out;
}

}  // namespace

std::string GetShortPathName(std::string_view path) {
  const auto p = Locate(path);
  if (!p) return {};
  std::error_code ec;
  if (!fs::exists(*p, ec)) return SetLastError(NotFoundCode(*p)), std::string();
  const auto spell = [](const std::vector<std::string>& entries,
                        const std::string& component) -> std::optional<ComponentSpelling> {
    std::optional<std::string> match;
    if (std::find(entries.begin(), entries.end(), component) != entries.end())
      match = component;
    else
      match = LongNameIn(entries, component);
    if (!match) return std::nullopt;
    // The entry's own 8.3 name stays as given; a short name of another form that stands for
    // it (the numbered form of Windows) becomes the one Wine knows it by.
    if (IsValidShortName(component) && lstrcmpi(component, *match) == 0) return ComponentSpelling{component, *match};
    return ComponentSpelling{ShortNameIndex(entries).ShortNameOf(*match), *match};
  };
  return RespellPath(path, spell, ERROR_PATH_NOT_FOUND);
}

std::string GetLongPathName(std::string_view path) {
  if (!Locate(path)) return {};
  const auto spell = [](const std::vector<std::string>& entries,
                        const std::string& component) -> std::optional<ComponentSpelling> {
    std::optional<std::string> name = LongNameIn(entries, component);
    if (!name) return std::nullopt;
    return ComponentSpelling{*name, *name};
  };
  return RespellPath(path, spell, ERROR_FILE_NOT_FOUND);
}

std::string GetWindowsDirectory() { return "C:\\windows"; }
std::string GetSystemDirectory() { return "C:\\windows\\system32"; }

}  // namespace win
