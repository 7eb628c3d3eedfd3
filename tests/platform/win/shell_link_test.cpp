#include "platform/win/shell_link.h"

#include <gtest/gtest.h>

#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "support/temp_prefix.h"

namespace {

win::ShellLink FullLink() {
  win::ShellLink link;
  link.path = "C:\\Program Files\\Sona\\S\xFC\xDF.exe";
  link.arguments = "-play \"track 1\"";
  link.workingDirectory = "C:\\Program Files\\Sona";
  link.description = "Sonabird32";
  link.iconLocation = "C:\\Program Files\\Sona\\icons.dll";
  link.iconIndex = -2;
  link.hotKey = (win::HOTKEYF_CONTROL | win::HOTKEYF_ALT) << 8 | 'S';
  link.showCommand = win::SW_SHOWMAXIMIZED;
  link.relativePath = "..\\Sona\\S\xFC\xDF.exe";
  return link;
}

TEST(ShellLinkFormat, RoundTripsEveryField) {
  EXPECT_EQ(win::DecodeShellLink(win::EncodeShellLink(FullLink())), FullLink());
}

TEST(ShellLinkFormat, KeepsWhatTheFormatHolds) {
  struct Case {
    const char* what;
    void (*change)(win::ShellLink&);
    void (*check)(const win::ShellLink&);
  };
  const Case cases[] = {
      {"a show command the format does not know is stored as normal", [](win::ShellLink& l) { l.showCommand = 2; },
       [](const win::ShellLink& l) { EXPECT_EQ(l.showCommand, win::SW_SHOWNORMAL); }},
      {"a target without drive is kept as the relative path",
       [](win::ShellLink& l) {
         l.path = "notepad.exe";
         l.relativePath.clear();
       },
       [](const win::ShellLink& l) {
         EXPECT_EQ(l.path, "notepad.exe");
         EXPECT_EQ(l.relativePath, "notepad.exe");
       }},
      {"a counted text stops at a zero it holds, as the next save would cut it",
       [](win::ShellLink& l) {
         using namespace std::string_literals;
         l.description = "Sona\0bird"s;
         l.relativePath = "..\\S.exe\0junk"s;
         l.workingDirectory = "\0C:\\"s;
         l.arguments = "-play\0-erase"s;
         l.iconLocation = "icons.dll\0"s;
       },
       [](const win::ShellLink& l) {
         EXPECT_EQ(l.description, "Sona");
         EXPECT_EQ(l.relativePath, "..\\S.exe");
         EXPECT_EQ(l.workingDirectory, "");
         EXPECT_EQ(l.arguments, "-play");
         EXPECT_EQ(l.iconLocation, "icons.dll");
       }},
      {"empty texts stay empty",
       [](win::ShellLink& l) { l.arguments = l.description = l.iconLocation = l.workingDirectory = ""; },
       [](const win::ShellLink& l) {
         EXPECT_EQ(l.arguments, "");
         EXPECT_EQ(l.description, "");
         EXPECT_EQ(l.path, FullLink().path);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win::ShellLink link = FullLink();
    c.change(link);
    c.check(win::DecodeShellLink(win::EncodeShellLink(link)));
  }
}

TEST(ShellLinkFormat, RefusesTextsLongerThanTheFormatHolds) {
  win::ShellLink link = FullLink();
  link.arguments.assign(70000, 'a');
  EXPECT_THROW(win::EncodeShellLink(link), win::ShellLinkError);
}

TEST(ShellLinkFormat, EveryTruncationIsAnErrorNeverARead) {
  const std::vector<std::uint8_t> bytes = win::EncodeShellLink(FullLink());
  for (std::size_t n = 0; n + 4 < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    // The last four bytes end the extra data, which the reader does not need.
    EXPECT_THROW(win::DecodeShellLink(std::span(bytes).first(n)), win::ShellLinkError);
  }
}

TEST(ShellLinkFormat, RefusesOtherFilesAndBadOffsets) {
  std::vector<std::uint8_t> bytes = win::EncodeShellLink(FullLink());
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"header size", 0, 0x4D},
      {"class identifier", 19, 0x47},
      {"link information size beyond the file", 76 + 1, 0x7F},
      {"base path offset beyond its block", 76 + 16, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bad = bytes;
    bad[c.offset] = c.value;
    EXPECT_THROW(win::DecodeShellLink(bad), win::ShellLinkError);
  }
}

class ShellLinkFileTest : public sonabird::test::PrefixTest {};

TEST_F(ShellLinkFileTest, SavesWithThePathFromTheLinksFolder) {
  ASSERT_TRUE(win::MakeSureDirectoryPathExists("C:\\Menu\\Group"));
  win::ShellLink link = FullLink();
  link.relativePath.clear();
  ASSERT_TRUE(win::SaveShellLink(link, "C:\\menu\\group\\Sona.lnk"));
  const win::ShellLink read = win::LoadShellLink("C:\\Menu\\Group\\Sona.lnk");
  EXPECT_EQ(read.path, link.path);
  EXPECT_EQ(read.relativePath, "..\\..\\Program Files\\Sona\\S\xFC\xDF.exe");
  EXPECT_EQ(read.hotKey, link.hotKey);
}

TEST_F(ShellLinkFileTest, FailuresLeaveNoFileAndSayWhy) {
  win::ShellLink tooLong = FullLink();
  tooLong.description.assign(70000, 'd');
  EXPECT_FALSE(win::SaveShellLink(tooLong, "C:\\long.lnk"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win::GetFileAttributes("C:\\long.lnk"), win::INVALID_FILE_ATTRIBUTES);

  EXPECT_FALSE(win::SaveShellLink(FullLink(), "C:\\No\\Such\\Folder\\a.lnk"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(win::MakeSureDirectoryPathExists("C:\\Small"));
  win::testing::SetFolderQuota("C:\\Small", 20);
  EXPECT_FALSE(win::SaveShellLink(FullLink(), "C:\\Small\\a.lnk"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
  EXPECT_EQ(win::GetFileAttributes("C:\\Small\\a.lnk"), win::INVALID_FILE_ATTRIBUTES);
}

TEST_F(ShellLinkFileTest, LoadErrorsNameTheFile) {
  sonabird::test::WriteAll(prefix_.driveC() / "bad.lnk", "not a link at all, just some text");
  try {
    win::LoadShellLink("C:\\bad.lnk");
    FAIL() << "no error";
  } catch (const win::ShellLinkError& e) {
    EXPECT_EQ(e.File(), "C:\\bad.lnk");
  }
  EXPECT_THROW(win::LoadShellLink("C:\\missing.lnk"), win::ShellLinkError);
}

}  // namespace
