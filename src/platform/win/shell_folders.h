// The folders a prefix has from the start, as one table: the prefix's layout makes them
// and the registry names them where Windows programs look them up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

struct DefaultFolder {
  bool perUser;       // named in HKEY_CURRENT_USER, else in HKEY_LOCAL_MACHINE
  const char* key;    // below the hive's root
  const char* value;  // the value that names the folder
  std::string path;   // the Windows path, on C:
};

inline constexpr const char* kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
inline constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";

// userName: the Windows user the profile folders are made for.
std::vector<DefaultFolder> DefaultShellFolders(std::string_view userName);

}  // namespace win
