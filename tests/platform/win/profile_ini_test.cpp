/*
 * Checks Windows-style INI reading and writing on real files, mostly by putting a known file on
 * disk, calling the profile functions with a Windows path, and comparing results or raw file
 * bytes. Reads and writes meet only through the file on disk, so encoding, line ends, comments and
 * blank lines are checked along with the values. Cases sit in tables whose loops rewrite the
 * starting file for each row, while the steps inside one row build on each other. The Windows
 * version is process-wide state that one test changes and has to reset. The last test leaves a
 * file behind for a separate script to judge.
 */
#include "platform/win/profile_ini.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/system_profile.h"
#include "support/ini_fixture.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// These lines land in the first [Global] section, below Name. They cover quoted padding, single
// quotes, an empty value, a key without an equals sign, and a comment that belongs to the
// section's end.
const std::string kFixture = sonabird::test::HandWrittenIni(
    "Quoted=\"  padded  \"\n"
    "Single='x'\n"
    "Empty=\n"
    "NoEquals\n"
    "; trailing comment\n");

class ProfileIniTest : public sonabird::test::PrefixTest {
 protected:
  // Runs before each test, so a write in one test cannot show up in another.
  void SetUp() override { WriteAll(file(), kFixture); }
  fs::path file() const { return prefix_.driveC() / "cfg" / "Test.ini"; }
  // Spelled in other case than cfg/Test.ini on disk, so each call using it also relies on path
  // lookup that ignores case.
  static constexpr const char* kIni = "C:\\CFG\\test.INI";
};

TEST_F(ProfileIniTest, ReadsAsWindowsDoes) {
  // Section and key match without regard to case or the blanks around them, so "other section"
  // finds "[ Other Section ]". One pair of quotes is stripped after trimming, which is why Quoted
  // keeps its two inner blanks on each side while the unquoted Name loses its outer ones.
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    const char* expected;
  } cases[] = {
      {"Global", "name", "d", "Value with spaces"},
      {"GLOBAL", "QUOTED", "d", "  padded  "},
      {"global", "Single", "d", "x"},
      {"Global", "Empty", "d", ""},  // present but empty: not the default
      {"Global", "NoEquals", "d", ""},
      {"Global", "Missing", "def  ", "def"},  // default loses trailing blanks
      {"Nowhere", "Name", "", ""},
      {"other section", "KEY", "d", "1"},
      {"Global", "; settings", "d", "d"},  // comments are no keys
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win::GetPrivateProfileString(c.section, c.key, c.def, kIni), c.expected) << c.section << "/" << c.key;
  }
  // A file that does not exist reads like a missing key: the default comes back.
  EXPECT_EQ(win::GetPrivateProfileString("Global", "Name", "gone", "C:\\cfg\\none.ini"), "gone");
  // Keys come in file order and in the file's own spelling. The second [global] section is not
  // merged in, or Name would be listed twice.
  EXPECT_EQ(win::GetPrivateProfileSectionKeys("global", kIni),
            (std::vector<std::string>{"Name", "Quoted", "Single", "Empty", "NoEquals"}));
  EXPECT_TRUE(win::GetPrivateProfileSectionKeys("Nowhere", kIni).empty());
  const auto entries = win::GetPrivateProfileSection("Global", kIni);
  // Must stop the test on a mismatch, because the next line indexes into the vector.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"Quoted", "  padded  "}));
}

TEST_F(ProfileIniTest, WritesKeepEverythingElse) {
  // An absent key or value is a request to delete, which an empty string is not; optional keeps
  // the two apart.
  struct Step {
    const char* section;
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
  };
  // A replaced line is rebuilt without its old blanks but keeps the file's spelling: writing NAME
  // turns "  Name = Value with spaces  " into "Name=new". A new key goes after the section's last
  // line that is not blank, so Extra follows the trailing comment and the empty line still
  // separates the sections. A new section gets an empty line before it.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* expected;
  } cases[] = {
      {"replace a key matched without case",
       {{"GLOBAL", "NAME", "new"}},
       "; settings\r\n[Global]\r\nName=new\r\nQuoted=\"  padded  \"\r\nSingle='x'\r\nEmpty=\r\n"
       "NoEquals\r\n; trailing comment\r\n\r\n[global]\r\nName=hidden by the first section\r\n"
       "[ Other Section ]\r\nkey=1\r\n"},
      {"new key after the section's last line",
       {{"Other Section", "Added", "2"}, {"Global", "Extra", "e"}},
       "; settings\r\n[Global]\r\n  Name = Value with spaces  \r\nQuoted=\"  padded  \"\r\n"
       "Single='x'\r\nEmpty=\r\nNoEquals\r\n; trailing comment\r\nExtra=e\r\n\r\n[global]\r\n"
       "Name=hidden by the first section\r\n[ Other Section ]\r\nkey=1\r\nAdded=2\r\n"},
      {"new section at the end",
       {{"New", "k", "v"}},
       "; settings\r\n[Global]\r\n  Name = Value with spaces  \r\nQuoted=\"  padded  \"\r\n"
       "Single='x'\r\nEmpty=\r\nNoEquals\r\n; trailing comment\r\n\r\n[global]\r\n"
       "Name=hidden by the first section\r\n[ Other Section ]\r\nkey=1\r\n\r\n[New]\r\nk=v\r\n"},
      {"no value deletes the key, no key the section",
       {{"global", "name", std::nullopt}, {"other section", std::nullopt, std::nullopt}},
       "; settings\r\n[Global]\r\nQuoted=\"  padded  \"\r\nSingle='x'\r\nEmpty=\r\nNoEquals\r\n"
       "; trailing comment\r\n\r\n[global]\r\n"},
      {"deleting what is not there changes nothing",
       {{"Nowhere", std::nullopt, std::nullopt}, {"Global", "Missing", std::nullopt}},
       kFixture.c_str()},
  };
  for (const auto& c : cases) {
    WriteAll(file(), kFixture);
    for (const auto& s : c.steps) {
      // Deleting something absent also counts as success.
      EXPECT_TRUE(win::WritePrivateProfileString(s.section, s.key, s.value, kIni)) << c.what;
    }
    EXPECT_EQ(ReadAll(file()), c.expected) << c.what;
  }
}

// UTF-16 text as a Windows editor saves "Unicode": a byte-order mark, then code units.
std::string Utf16(std::u16string_view text, bool bigEndian = false) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  // Goes by code unit, so a character beyond U+FFFF arrives as two surrogates and takes four
  // bytes.
  for (char16_t u : text) {
    // For U+65E5, hi is 0x65 and lo is 0xE5: little-endian gives E5 65, big-endian 65 E5.
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    bytes += bigEndian ? hi : lo;
    bytes += bigEndian ? lo : hi;
  }
  return bytes;
}

// A file keeps its encoding, and every line the write does not touch stays byte for byte;
// a file with a byte-order mark is read in its encoding, as the ANSI code page sees it.
TEST_F(ProfileIniTest, AFileKeepsItsEncodingAndItsOtherLines) {
  const std::string longLine = "Long=" + std::string(100000, 'x');
  // The contents are std::string because UTF-16 and the NUL case hold zero bytes, where a C string
  // would end; the NUL literals therefore need explicit lengths. In keep, a character the code
  // page lacks reads as one question mark, even when it is a surrogate pair, and the euro sign
  // reads as \x80. A null keep skips that read.
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // once Change is "n\xE9w" and Added is "1"
    const char* keep;   // Keep as read
  } cases[] = {
      {"UTF-16 little-endian", Utf16(u"[Global]\r\nKeep=\u65E5\u672C \u00DC\r\nChange=old\r\n"),
       Utf16(u"[Global]\r\nKeep=\u65E5\u672C \u00DC\r\nChange=n\u00E9w\r\nAdded=1\r\n"), "?? \xDC"},
      {"UTF-16 big-endian", Utf16(u"[Global]\r\nChange=old\r\nKeep=\U0001F3B5\r\n", true),
       Utf16(u"[Global]\r\nChange=n\u00E9w\r\nKeep=\U0001F3B5\r\nAdded=1\r\n", true), "?"},
      {"UTF-16 without a last line break", Utf16(u"[Global]\r\nKeep=\u20AC\r\nChange=old"),
       Utf16(u"[Global]\r\nKeep=\u20AC\r\nChange=n\u00E9w\r\nAdded=1\r\n"), "\x80"},
      {"UTF-8 with a mark", "\xEF\xBB\xBF[Global]\r\nKeep=\xC3\x9C \xE6\x97\xA5 \xFF\r\nChange=old\r\n",
       "\xEF\xBB\xBF[Global]\r\nKeep=\xC3\x9C \xE6\x97\xA5 \xFF\r\nChange=n\xC3\xA9w\r\nAdded=1\r\n", "\xDC ? \xFF"},
      {"Latin-1 with CR LF", "[Global]\r\nKeep=M\xFCller\r\nChange=old\r\n",
       "[Global]\r\nKeep=M\xFCller\r\nChange=n\xE9w\r\nAdded=1\r\n", "M\xFCller"},
      {"NUL bytes", std::string("[Global]\r\nKeep=a\0b\r\nChange=old\r\n", 31),
       std::string("[Global]\r\nKeep=a\0b\r\nChange=n\xE9w\r\nAdded=1\r\n", 41), nullptr},
      {"a long line", "[Global]\r\n" + longLine + "\r\nChange=old\r\n",
       "[Global]\r\n" + longLine + "\r\nChange=n\xE9w\r\nAdded=1\r\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(file(), c.before);
    // The value is passed as one ANSI byte, \xE9, and must be converted to the file's encoding: C3
    // A9 in the UTF-8 file, the unit 00E9 in UTF-16.
    ASSERT_TRUE(win::WritePrivateProfileString("Global", "Change", "n\xE9w", kIni));
    ASSERT_TRUE(win::WritePrivateProfileString("global", "Added", "1", kIni));
    // A plain comparison with a clipped message keeps a failure on the 100,000-character line from
    // flooding the log.
    EXPECT_TRUE(ReadAll(file()) == c.after) << ReadAll(file()).substr(0, 200);
    EXPECT_EQ(win::GetPrivateProfileString("Global", "Change", "", kIni), "n\xE9w");
    if (c.keep) {
      EXPECT_EQ(win::GetPrivateProfileString("Global", "Keep", "", kIni), c.keep);
    }
  }
}

TEST_F(ProfileIniTest, CreatesFilesAndFindsBareNamesInWindowsFolder) {
  // A name without a folder resolves to the Windows folder, and the file is created there. The
  // read below reaches the same file by its full path.
  ASSERT_TRUE(win::WritePrivateProfileString("Rename", "NUL", "C:\\temp\\x.tmp", "WININIT.INI"));
  EXPECT_EQ(ReadAll(prefix_.driveC() / "windows" / "WININIT.INI"), "[Rename]\r\nNUL=C:\\temp\\x.tmp\r\n");
  EXPECT_EQ(win::GetPrivateProfileString("rename", "nul", "", "C:\\windows\\wininit.ini"), "C:\\temp\\x.tmp");

  EXPECT_TRUE(win::WritePrivateProfileString("S", std::nullopt, std::nullopt, "C:\\cfg\\never.ini"));
  EXPECT_FALSE(fs::exists(prefix_.driveC() / "cfg" / "never.ini"));  // a delete creates nothing

  // A missing file is created, but a missing folder is not.
  EXPECT_FALSE(win::WritePrivateProfileString("S", "k", "v", "C:\\missing\\x.ini"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
}

TEST_F(ProfileIniTest, TheWindows95FamilyRefusesFilesAbove64K) {
  struct Case {
    std::uint32_t platform;
    std::size_t size;
    bool writes;
  } cases[] = {
      {win::VER_PLATFORM_WIN32_WINDOWS, 65535, true},
      {win::VER_PLATFORM_WIN32_WINDOWS, 65536, false},
      {win::VER_PLATFORM_WIN32_NT, 200000, true},
  };
  for (const auto& c : cases) {
    // The limit depends on the reported platform, so this has to come before the write.
    win::testing::SetWindowsVersion(c.platform, 4, 0);
    const std::string head = "[Pad]\r\nP=";
    // Pads the file to exactly c.size bytes: head takes 9 and the line end 2, so 65535 needs 65524
    // fill characters.
    const std::string before = head + std::string(c.size - head.size() - 2, 'x') + "\r\n";
    WriteAll(file(), before);
    // The size before the write decides: 65535 bytes are accepted although the new section takes
    // the file past 64K.
    EXPECT_EQ(win::WritePrivateProfileString("New", "K", "v", kIni), c.writes) << c.size;
    if (!c.writes) {
      EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(ReadAll(file()), before);
    }
  }
  // The checks above are all EXPECT, so a failed one still reaches this reset and later tests do
  // not run under the wrong version.
  win::testing::ResetSystemProfile();
}

TEST_F(ProfileIniTest, FailedWritesLeaveTheFileAlone) {
  // Written as is, the line breaks would end the value and start a [Rename] section of their own.
  EXPECT_FALSE(win::WritePrivateProfileString("Global", "Name", "a\r\n[Rename]\r\nx=y", kIni));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  fs::permissions(file(), fs::perms::owner_read);
  EXPECT_FALSE(win::WritePrivateProfileString("Global", "Name", "new", kIni));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  // Covers both refusals at once, since neither may have changed a byte.
  EXPECT_EQ(ReadAll(file()), kFixture);
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(win::WritePrivateProfileString("Global", "Name", "new", kIni));
  // Because the file is replaced, its mode survives only if it is carried over to the new one.
  EXPECT_EQ(fs::status(file()).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Replaced whole through a file beside it, which does not stay behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// Writes a file for tests/platform/win/check_ini.py, which reads it back with
// Python's configparser.
TEST(ProfileIniForOutsideCheck, WriteForConfigParser) {
  const fs::path out = sonabird::test::ExportDir();
  sonabird::test::TempPrefix prefix;
  const std::string ini = win::ToWindowsPath(out / "written.ini");
  WriteAll(out / "written.ini", "; made by hand\n[Global]\nLanguage=0\n\n[Old]\nx=1\n");
  // The steps run in order on one file. Language changes from 0 to 9, Device is written twice and
  // must end as a single line with 1, since configparser by default rejects duplicate keys, and
  // Old and Gone must be absent at the end. Without a byte-order mark, the name with \xFC is
  // stored as a single ANSI byte, not as UTF-8.
  const struct {
    const char* section;
    std::optional<std::string_view> key;
    std::optional<std::string_view> value;
  } steps[] = {
      {"global", "LANGUAGE", "9"},         {"Global", "Path", "C:\\Program Files\\Sonabird"},
      {"CD2WAV", "Device", "0"},           {"CD2WAV", "Device", "1"},
      {"WAV2MP3", "Bitrate", "128"},       {"WAV2MP3", "Name", "M\xFCller"},
      {"old", std::nullopt, std::nullopt}, {"CD2WAV", "Gone", "x"},
      {"cd2wav", "gone", std::nullopt},
  };
  for (const auto& s : steps) ASSERT_TRUE(win::WritePrivateProfileString(s.section, s.key, s.value, ini));
}

}  // namespace
