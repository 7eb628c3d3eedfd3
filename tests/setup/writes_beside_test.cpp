// Every file the setup program writes takes its name's place by a rename: a symbolic link
// found at the name is replaced, and the file it points to outside the prefix is left alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/vcl/inifiles.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/registry.h"
#include "platform/win/shell_link.h"
#include "setup/plimbIniFile.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

class WritesBesideTest : public sonabird::test::PrefixTest {};

// fold: the journal's records go into the hive file at once, as a run's checkpoint does.
void WriteMachineValue(const char* name, bool fold) {
  win::HKEY key = 0;
  ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine\\Test", 0, win::KEY_ALL_ACCESS, &key),
            win::ERROR_SUCCESS);
  const std::string text = "value";
  EXPECT_EQ(win::RegSetValueEx(key, name, win::REG_SZ, text.c_str(), static_cast<std::uint32_t>(text.size() + 1)),
            win::ERROR_SUCCESS);
  EXPECT_EQ(win::RegFlushKey(key), win::ERROR_SUCCESS);
  win::RegCloseKey(key);
  if (fold) win::FlushRegistry();
}

std::string Padded(std::size_t size) {
  const std::string head = "[Global]\r\nP=";
  return head + std::string(size - head.size() - 2, 'x') + "\r\n";
}

TEST_F(WritesBesideTest, ALinkAtTheNameIsReplacedNotWrittenThrough) {
  const std::string startMenu = "C:\\users\\Public\\Start Menu\\Programs\\Quorvane";
  const std::string desktop = "C:\\users\\Public\\Desktop";
  struct Case {
    const char* what;
    std::string windowsPath;
    std::string outsideText;  // what the file outside holds; a hive or settings the writer reads first
    std::function<void(const std::string&)> write;
    const char* inPrefix = nullptr;  // a file of the prefix's own folder instead of windowsPath
  } cases[] = {
      {"shell link in the Start menu", startMenu + "\\Sonabird32.lnk", "outside",
       [](const std::string& file) {
         win::ShellLink link;
         link.path = "C:\\Program Files\\Quorvane\\Sonabird32\\Sonabird32.exe";
         EXPECT_TRUE(win::SaveShellLink(link, file));
       }},
      {"shell link on the Desktop", desktop + "\\Sonabird32.lnk", "outside",
       [](const std::string& file) {
         win::ShellLink link;
         link.path = "C:\\windows\\notepad.exe";
         EXPECT_TRUE(win::SaveShellLink(link, file));
       }},
      {"internet shortcut", startMenu + "\\Home page.url", "[InternetShortcut]\r\nURL=http://outside/\r\n",
       [](const std::string& file) {
         EXPECT_TRUE(win::WritePrivateProfileString("InternetShortcut", "URL", "http://example.com/", file));
       }},
      {"profile strings", "C:\\windows\\win.ini", "[windows]\r\nload=outside\r\n",
       [](const std::string& file) {
         vcl::TIniFile ini(file);
         ini.WriteString("windows", "run", "inside");
       }},
      {"settings file", "C:\\windows\\Sonabird.ini", "[Global]\r\nOld=1\r\n",
       [](const std::string&) {
         setup::TplimbIniFile ini("Sonabird.ini");
         EXPECT_FALSE(ini.BigFileMode());
         EXPECT_TRUE(ini.WriteString("CD2WAV", "UseInternal", "1"));
       }},
      {"large settings file", "C:\\windows\\Sonabird.ini", Padded(70000),
       [](const std::string&) {
         setup::TplimbIniFile ini("Sonabird.ini");
         EXPECT_TRUE(ini.BigFileMode());
         EXPECT_TRUE(ini.WriteString("CD2WAV", "UseInternal", "1"));
       }},
      {"machine hive with the uninstall log", "", "", [](const std::string&) { WriteMachineValue("second", true); },
       "system.reg"},
      {"machine hive's journal", "", "outside", [](const std::string&) { WriteMachineValue("second", false); },
       "system.reg.journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string windowsPath = c.windowsPath;
    std::string outsideText = c.outsideText;
    fs::path target;
    if (c.inPrefix) {
      // The hive as the store wrote it; the store reads it again through the link.
      WriteMachineValue("first", true);
      target = prefix_.root() / c.inPrefix;
      if (outsideText.empty()) outsideText = ReadAll(target);
    } else {
      target = win::ResolvePathOrNowhere(windowsPath);
    }
    const fs::path outside = prefix_.outside() / (std::string(c.what) + ".target");
    WriteAll(outside, outsideText);
    fs::create_directories(target.parent_path());
    fs::remove(target);
    fs::create_symlink(outside, target);

    c.write(windowsPath);

    EXPECT_EQ(ReadAll(outside), outsideText);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << target;
    EXPECT_NE(ReadAll(target), outsideText);
    fs::remove(target);
  }
}

}  // namespace
