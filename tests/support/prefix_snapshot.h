// Everything of a prefix that an installation could change, to compare before and after.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "support/temp_prefix.h"

namespace sonabird::test {

// Each file and folder of drive C with its content, each registry key and value of both hives.
using Snapshot = std::set<std::string>;

inline void AddKeys(Snapshot& out, win::HKEY root, const std::string& rootName, const std::string& key) {
  win::RegKey k;
  if (k.Open(root, key, win::KEY_READ) != 0) return;
  out.insert(rootName + "\\" + key);
  std::string name;
  for (std::uint32_t i = 0; win::RegEnumValue(k.get(), i, name, nullptr, nullptr, nullptr) == 0; ++i) {
    const auto data = win::QueryValue(k.get(), name);
    out.insert(rootName + "\\" + key + " [" + name + "]=" + std::to_string(data ? data->type : 0) + ":" +
               (data ? data->bytes : std::string()));
  }
  std::vector<std::string> subkeys;
  for (std::uint32_t i = 0; win::RegEnumKeyEx(k.get(), i, name) == 0; ++i) subkeys.push_back(name);
  for (const std::string& sub : subkeys) AddKeys(out, root, rootName, key.empty() ? sub : key + "\\" + sub);
}

inline Snapshot Take(const std::filesystem::path& driveC) {
  Snapshot out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(driveC)) {
    const std::string relative = std::filesystem::relative(entry.path(), driveC).string();
    out.insert(entry.is_directory() ? relative + "/" : relative + "=" + ReadAll(entry.path()));
  }
  AddKeys(out, win::HKEY_LOCAL_MACHINE, "HKLM", "");
  AddKeys(out, win::HKEY_CURRENT_USER, "HKCU", "");
  return out;
}

// Every file, folder and link of a prefix with its bytes, read without the registry (whose
// load would fold a journal): what a program that must change nothing could change. The run
// lock's file is left out; taking its lock changes no byte.
inline Snapshot Bytes(const std::filesystem::path& root) {
  Snapshot out;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string relative = fs::relative(path, root).string();
    if (relative == win::RunLockFile) continue;
    if (it->is_symlink()) {
      out.insert(relative + " -> " + fs::read_symlink(path).string());
      it.disable_recursion_pending();
    } else {
      out.insert(it->is_directory() ? relative + "/" : relative + "=" + ReadAll(path));
    }
  }
  return out;
}

// What one snapshot has that the other has not.
inline std::vector<std::string> Minus(const Snapshot& a, const Snapshot& b) {
  std::vector<std::string> out;
  for (const std::string& s : a)
    if (!b.count(s)) out.push_back(s);
  return out;
}

}  // namespace sonabird::test
