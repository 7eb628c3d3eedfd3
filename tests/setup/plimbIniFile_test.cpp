/*
 * Runs setup::TplimbIniFile on real files in a temporary Windows prefix, where two engines work
 * behind one interface: one for files up to 64000 bytes, and a whole-file engine for larger ones
 * and for a file that cannot be opened. The engine is chosen when the object is made, so the tests
 * lay the file down first; a later change of size counts after CheckBigFile or a write that had to
 * be tried again. Results are checked through the object and against the bytes on disk. The last
 * test leaves four files for a reader outside the program.
 */
#include "setup/plimbIniFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

constexpr char kSettings[] =
    "; Sonabird32 settings\r\n"
    "[Global]\r\n"
    "UnInstallFileName=C:\\Old\\UNInstall.EXE\r\n"
    "[CD2WAV]\r\n"
    "App=Grabber\r\n"
    "UseInternal=1\r\n";

// The settings above, padded with a section of filler to exactly size bytes.
std::string SettingsOfSize(std::size_t size) {
  std::string text = std::string(kSettings) + "[Pad]\r\n";
  const std::string head = "P=";
  // The fixed parts take 122 bytes, and below that the unsigned count of x's would wrap around. A
  // size of 200 gets 78 of them.
  if (size < text.size() + head.size() + 2) throw std::logic_error("too small");
  return text + head + std::string(size - text.size() - head.size() - 2, 'x') + "\r\n";
}

class PlimbIniFileTest : public sonabird::test::PrefixTest {
 protected:
  // The Linux path of what the object knows as C:\windows\Sonabird.ini.
  fs::path windowsFile() const { return prefix_.driveC() / "windows" / "Sonabird.ini"; }
};

TEST_F(PlimbIniFileTest, EngineFollowsTheFileSize) {
  struct Case {
    // 64000 and 64001 stand on either side of the limit: the first is still a small file, the
    // second is big.
    std::size_t size;  // 0: no file
    bool big;
  } cases[] = {{0, false}, {200, false}, {64000, false}, {64001, true}, {200000, true}};
  for (const auto& c : cases) {
    // The rows share one prefix, so the file of the row before must go, above all for a row that
    // wants none.
    fs::remove(windowsFile());
    if (c.size) WriteAll(windowsFile(), SettingsOfSize(c.size));
    setup::TplimbIniFile ini("Sonabird.ini");
    EXPECT_EQ(ini.BigFileMode(), c.big) << c.size;
    const std::string expected = c.size ? "C:\\Old\\UNInstall.EXE" : "";
    // Section and key are asked for in another case than the file has, and both engines must still
    // find them.
    EXPECT_EQ(ini.ReadString("global", "UNINSTALLFILENAME", ""), expected) << c.size;
    EXPECT_EQ(ini.ReadBool("CD2WAV", "UseInternal", false), c.size != 0) << c.size;
    EXPECT_EQ(ini.ReadString("Nowhere", "Key", "dflt"), "dflt");
  }
}

TEST_F(PlimbIniFileTest, AFileThatCannotBeOpenedGoesToTheWholeFileEngine) {
  WriteAll(windowsFile(), kSettings);
  win::testing::FailOpen("C:\\windows\\Sonabird.ini");
  setup::TplimbIniFile ini("Sonabird.ini");
  // The file is far below the limit, so here it is the failed open that decides, not the size.
  EXPECT_TRUE(ini.BigFileMode());
  EXPECT_EQ(ini.ReadString("Global", "UnInstallFileName", "none"), "none");
  // Writing would put an empty copy over what could not be read: refused, file kept.
  EXPECT_THROW(ini.WriteString("Global", "Proxy", "p.example"), vcl::EIniFileException);
  win::testing::ClearFaults();
  EXPECT_EQ(ReadAll(windowsFile()), kSettings);
}

TEST_F(PlimbIniFileTest, NameResolution) {
  vcl::ForceDirectories("C:\\work");
  win::SetCurrentDirectory("C:\\work");
  struct Case {
    bool inCurrent, inWindows;
    const char* name;
    // The name stays as given unless the file is missing from the current folder and present in
    // the Windows folder; then, as in the second row, it becomes the full path. With a copy in
    // both, the current folder wins.
    const char* expected;
  } cases[] = {
      {true, true, "Sonabird.ini", "Sonabird.ini"},
      {false, true, "Sonabird.ini", "C:\\windows\\Sonabird.ini"},
      {false, false, "Sonabird.ini", "Sonabird.ini"},
      {false, false, "D:\\x\\Sonabird.ini", "D:\\x\\Sonabird.ini"},
  };
  for (const auto& c : cases) {
    fs::remove(prefix_.driveC() / "work" / "Sonabird.ini");
    fs::remove(windowsFile());
    if (c.inCurrent) WriteAll(prefix_.driveC() / "work" / "Sonabird.ini", kSettings);
    if (c.inWindows) WriteAll(windowsFile(), kSettings);
    setup::TplimbIniFile ini(c.name);
    EXPECT_EQ(ini.FileName(), c.expected);
    EXPECT_EQ(ini.GetFileName(), c.expected);
  }
}

TEST_F(PlimbIniFileTest, FirstWriteCreatesABareNameInTheWindowsFolder) {
  setup::TplimbIniFile ini("Sonabird.ini");
  EXPECT_TRUE(ini.WriteString("Global", "UnInstallFileName", "C:\\P\\UNInstall.EXE"));
  EXPECT_TRUE(ini.WriteBool("WAV2MP3", "UseInternal", false));
  // The object was given a bare name and found no file, yet the write lands in the Windows folder.
  // A blank line parts the new section from the one before, and false is stored as 0.
  EXPECT_EQ(ReadAll(windowsFile()),
            "[Global]\r\nUnInstallFileName=C:\\P\\UNInstall.EXE\r\n\r\n[WAV2MP3]\r\nUseInternal=0\r\n");
}

TEST_F(PlimbIniFileTest, WritesThroughEitherEngineKeepTheRest) {
  for (std::size_t size : {std::size_t{300}, std::size_t{70000}}) {
    const std::string before = SettingsOfSize(size);
    WriteAll(windowsFile(), before);
    {
      setup::TplimbIniFile ini("Sonabird.ini");
      EXPECT_EQ(ini.BigFileMode(), size > 64000);
      EXPECT_TRUE(ini.WriteString("global", "uninstallfilename", "C:\\New\\UNInstall.EXE"));
      EXPECT_TRUE(ini.WriteBool("CD2WAV", "UseInternal", false));
      EXPECT_EQ(ini.ReadString("Global", "UnInstallFileName", ""), "C:\\New\\UNInstall.EXE");
      EXPECT_FALSE(ini.ReadBool("CD2WAV", "UseInternal", true));
    }
    std::string expected = before;
    // Only the values change: the key keeps the file's spelling although the write named it in
    // lower case, and comment, order and padding stay byte for byte.
    expected.replace(expected.find("C:\\Old"), 6, "C:\\New");
    expected.replace(expected.find("UseInternal=1"), 13, "UseInternal=0");
    EXPECT_EQ(ReadAll(windowsFile()), expected) << size;
  }
}

TEST_F(PlimbIniFileTest, WholeFileEngineCutsTextsTo255Characters) {
  const std::string longValue(300, 'v');
  for (std::size_t size : {std::size_t{300}, std::size_t{70000}}) {
    WriteAll(windowsFile(), SettingsOfSize(size));
    setup::TplimbIniFile ini("Sonabird.ini");
    ini.WriteString("Global", "Long", longValue);
    // The same 300 characters come back whole from the small file and as the first 255 from the
    // big one.
    const std::size_t kept = size > 64000 ? 255 : 300;
    EXPECT_EQ(ini.ReadString("Global", "Long", ""), longValue.substr(0, kept)) << size;
  }
}

TEST_F(PlimbIniFileTest, AWriteFailingOnAFileJustGrownIsTriedAgainWhole) {
  // The 95 family's profile routines refuse a file above 64 KB.
  win::testing::SetWindowsVersion(win::VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  WriteAll(windowsFile(), SettingsOfSize(60000));
  setup::TplimbIniFile ini("Sonabird.ini");
  ASSERT_FALSE(ini.BigFileMode());
  // The object still has the engine it chose at 60000 bytes, so its next write goes to a file that
  // engine cannot handle. The one WriteString call below must fail, change engines and succeed,
  // with no error reaching the caller.
  WriteAll(windowsFile(), SettingsOfSize(70000));  // another program wrote to it meanwhile
  EXPECT_TRUE(ini.WriteString("Global", "Proxy", "proxy.example:8080"));
  EXPECT_TRUE(ini.BigFileMode());
  EXPECT_EQ(ini.ReadString("Global", "Proxy", ""), "proxy.example:8080");
  const std::string text = ReadAll(windowsFile());
  EXPECT_NE(text.find("Proxy=proxy.example:8080\r\n"), std::string::npos);
  // The second attempt writes the file as a whole, so the sections it was not asked about must
  // come through too.
  EXPECT_NE(text.find("[Pad]\r\nP=xxx"), std::string::npos);
  win::testing::ResetSystemProfile();
}

TEST_F(PlimbIniFileTest, AWriteErrorTheRetryDoesNotMendPropagates) {
  for (std::size_t size : {std::size_t{300}, std::size_t{70000}}) {
    WriteAll(windowsFile(), SettingsOfSize(size));
    // The file stays readable, so the engine still follows the size and only the write fails.
    fs::permissions(windowsFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    setup::TplimbIniFile ini("Sonabird.ini");
    try {
      ini.WriteString("Global", "Proxy", "p.example");
      ADD_FAILURE() << "a read-only file was written, size " << size;
    } catch (const vcl::EIniFileException& e) {
      EXPECT_NE(e.Message().find("C:\\windows\\Sonabird.ini"), std::string::npos) << e.Message();
    }
    // The failed attempt must not leave a small file with the whole-file engine.
    EXPECT_EQ(ini.BigFileMode(), size > 64000);
    // The right to write is given back so that the next round can replace the file.
    fs::permissions(windowsFile(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ReadAll(windowsFile()), SettingsOfSize(size));
  }
}

TEST_F(PlimbIniFileTest, CheckBigFileReopensOnThePresentSize) {
  WriteAll(windowsFile(), SettingsOfSize(1000));
  setup::TplimbIniFile ini("Sonabird.ini");
  EXPECT_FALSE(ini.CheckBigFile());
  EXPECT_FALSE(ini.BigFileMode());
  // Growing the file does not change the engine by itself; CheckBigFile looks at the size again
  // and returns the mode it ends in.
  WriteAll(windowsFile(), SettingsOfSize(64001));
  EXPECT_TRUE(ini.CheckBigFile());
  EXPECT_TRUE(ini.BigFileMode());
  // Reopening keeps the full path found when the object was made.
  EXPECT_EQ(ini.FileName(), "C:\\windows\\Sonabird.ini");
  // The change works in both directions, and exactly 64000 bytes is small again.
  WriteAll(windowsFile(), SettingsOfSize(64000));
  EXPECT_FALSE(ini.CheckBigFile());
  EXPECT_FALSE(ini.BigFileMode());
}

// Writes the product's settings as a good installation leaves them, through both
// engines, for check_settings.py to read with configparser.
TEST(SettingsFileForOutsideCheck, WriteForConfigParser) {
  const fs::path out = sonabird::test::ExportDir();
  for (const std::string kind : {"small", "big", "unicode", "bigunicode"}) {
    sonabird::test::TempPrefix prefix;
    const fs::path file = prefix.driveC() / "windows" / "Sonabird.ini";
    // The kind's name steers the setup: "big" in front adds filler, "unicode" at the end turns the
    // text into UTF-16, and "bigunicode" does both.
    const bool big = kind.starts_with("big");
    std::string before = "[WAV2MP3]\r\nApp=BladeEnc\r\n";
    if (kind.ends_with("unicode")) before += "Artist=\xE6\x97\xA5\xE6\x9C\xAC \xC3\x9C\r\n";
    if (big) {
      before += "[Recent]\r\n";
      // Counted before any conversion, so the UTF-16 variant ends up about twice as large.
      for (int i = 0; before.size() <= 70000; ++i)
        before += "File" + std::to_string(i) + "=C:\\Music\\Track " + std::to_string(i) + ".mp3\r\n";
    }
    // Saved as "Unicode": UTF-16 after its byte-order mark.
    if (kind.ends_with("unicode")) {
      std::string utf16 = "\xFF\xFE";
      // The low byte goes first, to match the mark FF FE: U+00DC becomes DC 00.
      for (char16_t u : win::Utf8ToUtf16(before)) utf16 += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
      before = utf16;
    }
    // The small kind starts without a file, so its first write has to create one.
    if (kind != "small") WriteAll(file, before);
    {
      setup::TplimbIniFile ini("Sonabird.ini");
      ASSERT_EQ(ini.BigFileMode(), big) << kind;
      ini.WriteString("Global", "UnInstallFileName", "C:\\Program Files\\Sonabird32\\UNInstall.EXE");
      ini.WriteString("Global", "Proxy", "proxy.example.com:8080");
      ini.WriteBool("CD2WAV", "UseInternal", true);
      ini.WriteBool("WAV2MP3", "UseInternal", false);
      if (kind.ends_with("unicode")) {
        // Texts are handed out in the ANSI code page: the two Japanese characters have no place
        // there and turn into question marks, while U+00DC becomes the single byte DC.
        EXPECT_EQ(ini.ReadString("WAV2MP3", "Artist", ""), "?? \xDC") << kind;
      }
    }
    fs::copy_file(file, out / (kind + ".ini"), fs::copy_options::overwrite_existing);
  }
}

}  // namespace
