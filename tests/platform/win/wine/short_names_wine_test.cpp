// The 8.3 names beside Wine's own: Wine shows the names we hand out for the same files, and
// finds a file by the short path we record (a restart's renames, a batch that moves a file).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/short_names.h"
#include "platform/win/wine_server.h"
#include "short_names_cases.h"
#include "support/temp_prefix.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::TempDir;
using sonabird::test::WaitUntil;
using sonabird::test::WriteAll;

class WineShortNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!win::FindOnPath("wine") || !win::FindOnPath("wineserver")) {
      skip_ = "wine is not installed (the Debian package wine): the short names are not compared with Wine's";
      return;
    }
    dir_ = std::make_unique<TempDir>();
    if (Wine("wineboot -i").empty() && !fs::exists(Root() / "system.reg")) setupError_ = "Wine could not make the test prefix";
  }

  static void TearDownTestSuite() {
    if (!dir_) return;
    StopServer();
    dir_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
    win::SetCurrentPrefix(Root());
  }

  void TearDown() override { win::ResetCurrentPrefix(); }

  static fs::path Root() { return dir_->path() / "prefix"; }

  // A Wine command on the prefix (the first one makes it); its output, or "" when it failed.
  static std::string Wine(const std::string& command) {
    const fs::path out = dir_->path() / "out.txt";
    const std::string line = "WINEPREFIX='" + Root().string() + "' WINEDEBUG=-all timeout 600 " + command + " >'" +
                             out.string() + "' 2>&1 </dev/null";
    const int rc = std::system(line.c_str());
    const std::string text = ReadAll(out);
    EXPECT_EQ(rc, 0) << command << "\n" << text;
    return rc == 0 ? text : std::string();
  }

  static void StopServer() {
    if (!win::WineServerRunning(Root())) return;
    Wine("wineserver -k");
    EXPECT_TRUE(WaitUntil([] { return !win::WineServerRunning(Root()); }, std::chrono::seconds(60)))
        << "the Wine server of the test prefix did not end";
  }

  static inline std::string skip_;
  static inline std::string setupError_;
  static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(WineShortNamesTest, DirShowsTheShortNamesWeHandOut) {
  const auto& cases = sonabird::test::ShortNameCases();
  const fs::path folder = Root() / "drive_c" / "names";
  // Each file's size tells it apart in the listing, whatever code page shows its name.
  for (std::size_t i = 0; i < cases.size(); ++i) WriteAll(folder / cases[i].name, std::string(i + 1, 'x'));
  const std::string listing = Wine("wine cmd /c dir /a /x C:\\names");
  ASSERT_FALSE(listing.empty());

  std::map<std::size_t, std::string> wineNames;  // by size
  const std::regex line(R"(\s(\d+)  (.{12}) )");
  for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
    std::string name = (*it)[2];
    name.erase(name.find_last_not_of(' ') + 1);
    wineNames[std::stoul((*it)[1])] = name;
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = win::HostNameToAnsi(cases[i].name);
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(wineNames.count(i + 1), 1u) << listing;
    const std::string& wineName = wineNames[i + 1];
    EXPECT_EQ(win::IsValidShortName(name) ? std::string() : win::HashedShortName(name), wineName);
    // What GetShortPathName hands out is Wine's, and leads back to the file.
    const std::string shortPath = win::GetShortPathName("C:\\names\\" + name);
    EXPECT_EQ(shortPath, "C:\\names\\" + (wineName.empty() ? name : wineName));
    EXPECT_EQ(win::GetLongPathName(shortPath), "C:\\names\\" + name);
  }
}

// GetShortPathName of a Windows program under Wine gives, for a path at any depth, what ours
// gives: the "SharedDLLs" counts the installation keeps under the short path are found by the
// uninstall program under Wine.
TEST_F(WineShortNamesTest, WinesGetShortPathNameGivesOurs) {
  const fs::path program = fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "wine" / "shortpath.exe";
  fs::copy_file(program, Root() / "drive_c" / "shortpath.exe", fs::copy_options::overwrite_existing);
  for (const char* path : {"C:\\Program Files\\Quorvane\\Sonabird32\\Shared\\Quorcd Shared.dll",
                           "C:\\Program Files\\Common Files\\Microsoft Shared\\Sonabird Codec.dll",
                           "C:\\windows\\system32\\Sonabird Player Helper.dll"}) {
    SCOPED_TRACE(path);
    WriteAll(win::ResolvePathOrNowhere(path), "library");
    const std::string ours = win::GetShortPathName(path);
    ASSERT_FALSE(ours.empty());
    const std::string longPath = "env SONABIRD_LONG_PATH='" + std::string(path) + "' ";
    EXPECT_EQ(Wine(longPath + "wine C:\\\\shortpath.exe"), ours);
  }
}

// A file in use is replaced at the restart by its new copy, named in 8.3 as the installation
// records it: Wine's restart renames what "WININIT.INI" names, and a batch erases it.
TEST_F(WineShortNamesTest, WineFindsTheFilesThatShortPathsName) {
  const fs::path folder = Root() / "drive_c" / "Program Files" / "Sonabird Test";
  const std::string dir = "C:\\Program Files\\Sonabird Test\\";
  const auto place = [&](const char* name, const char* text) {
    WriteAll(folder / name, text);
    return win::GetShortPathName(dir + name);
  };
  const std::string dest = place("Shared Library.dll", "old");
  const std::string copy = place("Shared Library.2", "new");
  ASSERT_EQ(dest, "C:\\PROG~FBU\\SONA~D3F\\SHAR~R45.DLL");
  ASSERT_EQ(copy, "C:\\PROG~FBU\\SONA~D3F\\SHAR~AFY.2");
  ASSERT_TRUE(win::WritePrivateProfileString("Rename", dest, copy, "WININIT.INI"));
  Wine("wineboot --restart");
  EXPECT_TRUE(WaitUntil([&] { return ReadAll(folder / "Shared Library.dll") == "new"; }, std::chrono::seconds(60)));
  EXPECT_FALSE(fs::exists(folder / "Shared Library.2"));

  // The batch as the installation writes it: the erased file comes back under its own name.
  const std::string program = place("Sonabird Player.exe", "old");
  const std::string shortDir = program.substr(0, program.rfind('\\') + 1);
  const std::string batch = "erase " + program + "\r\nmove \"" + shortDir + "Sonabird Player.1\" \"" + shortDir +
                            "Sonabird Player.exe\"\r\n";
  WriteAll(folder / "Sonabird Player.1", "new");
  WriteAll(Root() / "drive_c" / "move.bat", batch);
  Wine("wine cmd /c C:\\move.bat");
  EXPECT_EQ(ReadAll(folder / "Sonabird Player.exe"), "new") << batch;
  EXPECT_FALSE(fs::exists(folder / "Sonabird Player.1"));
}

}  // namespace
