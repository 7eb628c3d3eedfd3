// Temporary files, short and long names, and the system folders.
#include "platform/win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unordered_set>
#include <utility>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/files_internal.h"
#include "platform/win/prefix.h"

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

bool IsShortNameChar(unsigned char c) {
  return std::isalnum(c) || c >= 128 || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool IsValidShortName(std::string_view name) {
  if (name == "." || name == "..") return true;
  const auto dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.find('.') != std::string_view::npos)) return false;
  const auto valid = [](char c) { return IsShortNameChar(static_cast<unsigned char>(c)); };
  return std::all_of(stem.begin(), stem.end(), valid) && std::all_of(ext.begin(), ext.end(), valid);
}

// The part a mangled short name keeps of a long name: up to six characters of its
// stem and three of its last extension, upper-cased, without spaces or dots.
struct Mangled {
  std::string stem;
  std::string ext;
  bool operator==(const Mangled&) const = default;
};

Mangled MangleParts(std::string_view longName) {
  std::string name = CharUpper(longName);
  name.erase(0, name.find_first_not_of('.'));
  const auto lastDot = name.find_last_of('.');
  const auto clean = [](std::string_view s, std::size_t max) {
    std::string out;
    for (char c : s) {
      if (out.size() == max) break;
      if (c == ' ' || c == '.') continue;
      out += IsShortNameChar(static_cast<unsigned char>(c)) ? c : '_';
    }
    return out;
  };
  Mangled m;
  m.stem = clean(std::string_view(name).substr(0, lastDot), 6);
  if (lastDot != std::string::npos) m.ext = clean(std::string_view(name).substr(lastDot + 1), 3);
  if (m.stem.empty()) m.stem = "_";
  return m;
}

std::string ShortNameFor(const Mangled& m, unsigned n) {
  const std::string number = "~" + std::to_string(n);
  std::string name = m.stem.substr(0, 8 - number.size()) + number;
  if (!m.ext.empty()) name += "." + m.ext;
  return name;
}

// The short names of the long names of a folder that share the mangled parts m, numbered
// in name order, skipping numbers that a real 8.3 entry of the folder already holds.
std::vector<std::pair<std::string, std::string>> GroupShortNames(const std::vector<std::string>& entries,
                                                                 const Mangled& m) {
  std::vector<std::string> group;
  std::unordered_set<std::string> taken;
  for (const auto& e : entries) {
    if (IsValidShortName(e)) {
      taken.insert(CharUpper(e));
    } else if (MangleParts(e) == m) {
      group.push_back(e);
    }
  }
  std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
    const int c = lstrcmpi(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<std::pair<std::string, std::string>> names;
  unsigned n = 0;
  for (const auto& e : group) {
    std::string name;
    do {
      name = ShortNameFor(m, ++n);
    } while (taken.count(name) != 0);
    names.emplace_back(e, name);
  }
  return names;
}

std::string ShortNameIn(const std::vector<std::string>& entries, const std::string& target) {
  const Mangled mine = MangleParts(target);
  for (const auto& [name, shortName] : GroupShortNames(entries, mine))
    if (name == target) return shortName;
  return ShortNameFor(mine, 1);
}

// The entry of a folder that a path component names: itself in any case, or the long
// name whose short name it is.
std::optional<std::string> LongNameIn(const std::vector<std::string>& entries, const std::string& component) {
  const auto same =
      std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return lstrcmpi(e, component) == 0; });
  if (same != entries.end()) return *same;
  const auto tilde = component.find('~');
  if (tilde == std::string::npos || !IsValidShortName(component)) return std::nullopt;
  const std::string stem = CharUpper(component.substr(0, tilde));
  const auto dot = component.find('.');
  const std::string ext = dot == std::string::npos ? std::string() : CharUpper(component.substr(dot + 1));
  // Each group of long names is numbered once, however many entries it holds.
  std::vector<Mangled> groups;
  for (const auto& e : entries) {
    if (IsValidShortName(e)) continue;
    const Mangled m = MangleParts(e);
    if (m.ext == ext && m.stem.starts_with(stem) && std::find(groups.begin(), groups.end(), m) == groups.end())
      groups.push_back(m);
  }
  for (const Mangled& m : groups)
    for (const auto& [name, shortName] : GroupShortNames(entries, m))
      if (lstrcmpi(shortName, component) == 0) return name;
  return std::nullopt;
}

std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(HostNameToAnsi(it->path().filename().string()));
  }
  return names;
}

}  // namespace

namespace {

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
    auto match = std::find(entries.begin(), entries.end(), component);
    if (match == entries.end()) {
      match = std::find_if(entries.begin(), entries.end(),
                           [&](const std::string& e) { return lstrcmpi(e, component) == 0; });
    }
    if (match == entries.end()) return std::nullopt;
    return ComponentSpelling{IsValidShortName(component) ? component : ShortNameIn(entries, *match), *match};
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
