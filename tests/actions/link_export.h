// Reads back the links and internet shortcuts the tests make, and hands them to
// tests/actions/check_links.py (lnkinfo, configparser) when it asks for them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/shell_link.h"
#include "support/temp_prefix.h"

namespace sonabird::test {

struct ExpectedLink {
  std::string target;
  std::string arguments;
  std::string workingDirectory;
  std::uint16_t hotKey = 0;
};

// Run as the export step of actions.shortcuts_read_by_lnkinfo_and_configparser, copies
// the file into the export folder with a line of what it must hold.
inline void ExportForOutsideCheck(const std::string& windowsFile, const std::string& kind, const std::string& fields) {
  if (!std::getenv("SONABIRD_EXPORT_DIR")) return;
  const std::filesystem::path out = ExportDir();
  static int counter = 0;
  const std::string name = std::to_string(++counter) + "." + kind;
  std::filesystem::copy_file(*win::ResolvePath(windowsFile), std::filesystem::path(out) / name,
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(std::filesystem::path(out) / "manifest.tsv", std::ios::app | std::ios::binary)
      << name << "\t" << fields << "\n";
}

inline void ExpectLink(const std::string& windowsLinkFile, const ExpectedLink& e) {
  SCOPED_TRACE(windowsLinkFile);
  win::ShellLink link;
  ASSERT_NO_THROW(link = win::LoadShellLink(windowsLinkFile));
  EXPECT_EQ(link.path, e.target);
  EXPECT_EQ(link.arguments, e.arguments);
  EXPECT_EQ(link.workingDirectory, e.workingDirectory);
  EXPECT_EQ(link.hotKey, e.hotKey);
  ExportForOutsideCheck(windowsLinkFile, "lnk",
                        e.target + "\t" + e.arguments + "\t" + e.workingDirectory + "\t" + std::to_string(e.hotKey));
}

inline void ExpectInternetShortcut(const std::string& windowsFile, const std::string& url) {
  EXPECT_EQ(win::GetPrivateProfileString("InternetShortcut", "URL", "<none>", windowsFile), url) << windowsFile;
  ExportForOutsideCheck(windowsFile, "url", url);
}

}  // namespace sonabird::test
