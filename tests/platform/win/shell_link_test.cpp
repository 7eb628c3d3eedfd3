/*
 * Checks that shell links survive encoding and decoding, that damaged or oversized ones are
 * refused, and that saving and loading them as files works. FullLink supplies a link with its
 * fields filled, which most tests change in one respect before sending it through the codec.
 * LinkBytes and the functions built on it lay out links byte by byte, so the decoder also meets
 * layouts that do not come from the encoder. The file tests run in a temporary prefix and add what
 * saving contributes: the relative path, the last error and the removal of a failed file.
 */
#include "platform/win/shell_link.h"

#include <gtest/gtest.h>

#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "support/temp_prefix.h"

namespace win {
// Failures show the fields, not the bytes.
void PrintTo(const ShellLink& l, std::ostream* os) {
  *os << "{path " << ::testing::PrintToString(l.path) << ", relative " << ::testing::PrintToString(l.relativePath)
      << ", arguments " << ::testing::PrintToString(l.arguments) << ", folder "
      << ::testing::PrintToString(l.workingDirectory) << ", description " << ::testing::PrintToString(l.description)
      << ", icon " << ::testing::PrintToString(l.iconLocation) << "," << l.iconIndex << ", hot key " << l.hotKey
      << ", show " << l.showCommand << "}";
}
}  // namespace win

namespace {

// The values are chosen to show loss: bytes above 0x7F in the file name, quotes and a space in the
// arguments, a negative icon index. A field left at its default could be dropped by the codec
// unnoticed.
win::ShellLink FullLink() {
  win::ShellLink link;
  link.path = "C:\\Program Files\\Sona\\S\xFC\xDF.exe";
  link.arguments = "-play \"track 1\"";
  link.workingDirectory = "C:\\Program Files\\Sona";
  link.description = "Sonabird32";
  link.iconLocation = "C:\\Program Files\\Sona\\icons.dll";
  link.iconIndex = -2;
  // The shift binds tighter than the last |, so the modifiers fill the high byte and the key the
  // low one: (2 | 4) << 8 | 0x53 gives 0x0653.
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
      {"a target on a server is kept with its share",
       [](win::ShellLink& l) {
         l.path = "\\\\server\\share\\Sona\\s.exe";
         // Cleared because FullLink's relative path belongs to another target; the check then
         // shows that the codec does not make one up.
         l.relativePath.clear();
       },
       [](const win::ShellLink& l) {
         EXPECT_EQ(l.path, "\\\\server\\share\\Sona\\s.exe");
         EXPECT_EQ(l.relativePath, "");
       }},
      {"a counted text stops at a zero it holds, as the next save would cut it",
       [](win::ShellLink& l) {
         using namespace std::string_literals;
         // The s suffix keeps the characters after the zero. A plain literal would be cut at the
         // zero on assignment, and the case would test nothing.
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
    // Each case starts from a new full link, so one change cannot hide or cause the result of
    // another.
    win::ShellLink link = FullLink();
    c.change(link);
    c.check(win::DecodeShellLink(win::EncodeShellLink(link)));
  }
}

// Little-endian bytes, built up as another program's link writer lays them out.
struct LinkBytes {
  std::vector<std::uint8_t> v;
  // The low byte goes first: 0x1234 is stored as 34 12.
  LinkBytes& U16(std::uint16_t x) {
    for (int i = 0; i < 2; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    return *this;
  }
  // Takes a size_t so that sums of offsets need no cast; just the low 32 bits are stored.
  LinkBytes& U32(std::size_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    return *this;
  }
  // Adds a closing zero, so a text takes size + 1 bytes. The offsets worked out below count on it.
  LinkBytes& Text(std::string_view s) {
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(0);
    return *this;
  }
  // Takes 2 * (size + 1) bytes with its zero. Each char is widened as it stands, which is right
  // for ASCII alone.
  LinkBytes& Wide(std::string_view ascii) {
    for (char c : ascii) U16(static_cast<std::uint16_t>(c));
    return U16(0);
  }
  LinkBytes& Add(const LinkBytes& b) {
    v.insert(v.end(), b.v.begin(), b.v.end());
    return *this;
  }
  std::size_t Size() const { return v.size(); }
};

// Link information of a share: its name and the path within it, with their wide forms
// after the narrow ones when wide.
LinkBytes NetworkInfo(std::string_view netName, std::string_view suffix, bool wide) {
  // Seven 32-bit fields make 0x1C bytes; the two offsets of wide texts bring the header to 0x24.
  const std::size_t headerSize = wide ? 0x24 : 0x1C;
  LinkBytes share;
  if (wide) {
    // The share block has five fields, or seven with a wide name, hence 0x14 or 0x1C before the
    // name. For the 14 characters of \\server\share, the wide name starts at 28 + 15 = 43 and the
    // block ends at 43 + 30 = 73.
    const std::size_t nameOffset = 0x1C;
    share.U32(nameOffset + netName.size() + 1 + 2 * (netName.size() + 1)).U32(0).U32(nameOffset).U32(0).U32(0);
    share.U32(nameOffset + netName.size() + 1).U32(0).Text(netName).Wide(netName);
  } else {
    share.U32(0x14 + netName.size() + 1).U32(0).U32(0x14).U32(0).U32(0).Text(netName);
  }
  // Offsets count from the start of the link information. With narrow texts and \\server\share,
  // the share block is 35 bytes, so the suffix starts at 28 + 35 = 63.
  const std::size_t suffixOffset = headerSize + share.Size();
  LinkBytes tail;
  tail.Text(suffix);
  if (wide) tail.Wide(suffix);
  LinkBytes info;
  info.U32(suffixOffset + tail.Size()).U32(headerSize).U32(0x02).U32(0).U32(0).U32(headerSize).U32(suffixOffset);
  if (wide) info.U32(0).U32(suffixOffset + suffix.size() + 1);
  return info.Add(share).Add(tail);
}

// Link information of a local base path, whatever it holds.
LinkBytes LocalInfo(std::string_view basePath) {
  // The base path follows the header and a volume block of 0x11 bytes: four 32-bit fields and the
  // zero of an empty label. For "M" it starts at 45, the empty suffix stands at 47 and the total
  // is 48.
  const std::size_t baseOffset = 0x1C + 0x11;
  LinkBytes info;
  info.U32(baseOffset + basePath.size() + 2).U32(0x1C).U32(0x01).U32(0x1C).U32(baseOffset).U32(0);
  info.U32(baseOffset + basePath.size() + 1);
  info.U32(0x11).U32(3).U32(0).U32(0x10).Text("");
  return info.Text(basePath).Text("");
}

// A Unicode link with only link information and a relative path (none when empty).
std::vector<std::uint8_t> LinkWith(const LinkBytes& info, std::string_view relativePath) {
  const std::uint8_t clsid[] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  LinkBytes link;
  // The header gives its own size, 76 bytes: 4 for this field, 16 for the class identifier, 4 for
  // the flags, 36 for the nine zero fields and 16 for the rest before the link information.
  link.U32(0x4C);
  link.v.insert(link.v.end(), std::begin(clsid), std::end(clsid));
  // The flags tell the reader which parts follow, so 0x08 may be set only when the relative path
  // is really written.
  link.U32(0x80 | 0x02 | (relativePath.empty() ? 0 : 0x08));
  for (int i = 0; i < 9; ++i) link.U32(0);  // attributes, dates, size, icon index
  link.U32(win::SW_SHOWNORMAL).U16(0).U16(0).U32(0).U32(0).Add(info);
  if (!relativePath.empty()) {
    // This text is preceded by its count of characters and has no closing zero, unlike those in
    // the link information.
    link.U16(static_cast<std::uint16_t>(relativePath.size()));
    for (char c : relativePath) link.U16(static_cast<std::uint16_t>(c));
  }
  return link.U32(0).v;
}

// A link as another writer made it, read, saved unchanged and read again, is what it was.
TEST(ShellLinkFormat, ALinkSavedUnchangedKeepsItsTarget) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* path;
  } cases[] = {
      {"a share and the path within it", LinkWith(NetworkInfo("\\\\server\\share", "Sona\\s.exe", false), "s.exe"),
       "\\\\server\\share\\Sona\\s.exe"},
      {"the same with wide texts", LinkWith(NetworkInfo("\\\\server\\share", "Sona\\s.exe", true), "s.exe"),
       "\\\\server\\share\\Sona\\s.exe"},
      {"a share alone", LinkWith(NetworkInfo("\\\\server\\share", "", false), ""), "\\\\server\\share"},
      {"a share name ending in a backslash", LinkWith(NetworkInfo("\\\\server\\share\\", "s.exe", false), ""),
       "\\\\server\\share\\s.exe"},
      {"a base path that is no drive path, with a relative path", LinkWith(LocalInfo("M"), "x.exe"), "M"},
      {"a base path that is no drive path alone", LinkWith(LocalInfo("M"), ""), "M"},
      {"a drive path", LinkWith(LocalInfo("C:\\Sona\\s.exe"), "..\\Sona\\s.exe"), "C:\\Sona\\s.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const win::ShellLink first = win::DecodeShellLink(c.bytes);
    // The path is checked before the round trip, since a wrong first reading could otherwise be
    // saved and read back consistently. A share name that already ends in a backslash must not
    // gain a second one where the suffix is joined.
    EXPECT_EQ(first.path, c.path);
    EXPECT_EQ(win::DecodeShellLink(win::EncodeShellLink(first)), first);
  }
}

TEST(ShellLinkFormat, RefusesTextsLongerThanTheFormatHolds) {
  win::ShellLink link = FullLink();
  // The count of a text has 16 bits, at most 65535. Cut to that width, 70000 would become 4464 and
  // the reader would lose its place.
  link.arguments.assign(70000, 'a');
  EXPECT_THROW(win::EncodeShellLink(link), win::ShellLinkError);
}

TEST(ShellLinkFormat, EveryTruncationIsAnErrorNeverARead) {
  const std::vector<std::uint8_t> bytes = win::EncodeShellLink(FullLink());
  // Adding 4 to n, rather than subtracting it from the unsigned size, avoids wrapping round if the
  // encoding were ever shorter than four bytes.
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
  // The offsets follow the encoder's layout, with the link information right after the 76-byte
  // header. Byte 19 is the last of the class identifier, 77 the second of the block's size, making
  // it at least 0x7F00, and 92 the lowest of the base path offset.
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
  // Left empty so that saving has to work it out: two folders up from C:\Menu\Group, then down to
  // the target. The save and the load also spell the folder in different letter case.
  link.relativePath.clear();
  ASSERT_TRUE(win::SaveShellLink(link, "C:\\menu\\group\\Sona.lnk"));
  const win::ShellLink read = win::LoadShellLink("C:\\Menu\\Group\\Sona.lnk");
  EXPECT_EQ(read.path, link.path);
  EXPECT_EQ(read.relativePath, "..\\..\\Program Files\\Sona\\S\xFC\xDF.exe");
  EXPECT_EQ(read.hotKey, link.hotKey);
}

TEST_F(ShellLinkFileTest, ATargetWithoutDriveKeepsItsPath) {
  const struct {
    const char* path;
    const char* relativePath;
  } cases[] = {
      {"notepad.exe", "notepad.exe"},  // found on the search path
      {"\\\\server\\share\\Sona\\s.exe", ""},
      {"\\\\server\\share", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    win::ShellLink link = FullLink();
    link.path = c.path;
    link.relativePath.clear();
    ASSERT_TRUE(win::SaveShellLink(link, "C:\\Link.lnk"));
    const win::ShellLink read = win::LoadShellLink("C:\\Link.lnk");
    EXPECT_EQ(read.path, c.path);
    EXPECT_EQ(read.relativePath, c.relativePath);
  }
}

TEST_F(ShellLinkFileTest, FailuresLeaveNoFileAndSayWhy) {
  win::ShellLink tooLong = FullLink();
  tooLong.description.assign(70000, 'd');
  EXPECT_FALSE(win::SaveShellLink(tooLong, "C:\\long.lnk"));
  // The error is read before the attributes are asked for, as that call may set an error of its
  // own.
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(win::GetFileAttributes("C:\\long.lnk"), win::INVALID_FILE_ATTRIBUTES);

  EXPECT_FALSE(win::SaveShellLink(FullLink(), "C:\\No\\Such\\Folder\\a.lnk"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(win::MakeSureDirectoryPathExists("C:\\Small"));
  // Twenty bytes cannot hold even the 76-byte header, so the save fails while writing, and the
  // incomplete file must be gone afterwards.
  win::testing::SetFolderQuota("C:\\Small", 20);
  EXPECT_FALSE(win::SaveShellLink(FullLink(), "C:\\Small\\a.lnk"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
  EXPECT_EQ(win::GetFileAttributes("C:\\Small\\a.lnk"), win::INVALID_FILE_ATTRIBUTES);
}

TEST_F(ShellLinkFileTest, LoadErrorsNameTheFile) {
  sonabird::test::WriteAll(prefix_.driveC() / "bad.lnk", "not a link at all, just some text");
  // A try block is used because the exception's file name has to be looked at, which EXPECT_THROW
  // does not allow.
  try {
    win::LoadShellLink("C:\\bad.lnk");
    FAIL() << "no error";
  } catch (const win::ShellLinkError& e) {
    EXPECT_EQ(e.File(), "C:\\bad.lnk");
  }
  // A file that cannot be opened gives the same exception type as a malformed one, so callers need
  // one handler for both.
  EXPECT_THROW(win::LoadShellLink("C:\\missing.lnk"), win::ShellLinkError);
}

}  // namespace
