#include "platform/win/short_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "short_names_cases.h"

namespace {

TEST(ShortNamesTest, WineNamesForATableOfNames) {
  for (const auto& c : sonabird::test::ShortNameCases()) {
    const std::string name = win::HostNameToAnsi(c.name);
    const bool ownShortName = std::string(c.shortName).empty();
    EXPECT_EQ(win::IsValidShortName(name), ownShortName) << c.name;
    if (!ownShortName) {
      EXPECT_EQ(win::HashedShortName(name), c.shortName) << c.name;
    }
  }
}

// A short name names the one entry it was handed out for or that alone fits it, never
// another; where two entries could be meant it names none.
TEST(ShortNamesTest, AShortNameNamesOneEntryOrNone) {
  const std::vector<std::string> entries = {
      "Program Files", "ProgramData",    "Common Files",   "Sonabird32.exe", "Sonabird Alpha.exe",
      "uninstall.exe", "UNINSTal.EXE",   "NameIsLong.txt", "a b c.txt",      "Foo Bar.txt",
      "foo bar.txt",   "readme.txt",
  };
  const win::ShortNameIndex index(entries);
  const struct {
    std::string component;
    std::optional<std::string> entry;
  } cases[] = {
      {"PROG~FBU", "Program Files"},
      {"prog~fbu", "Program Files"},
      {"PROG~BDQ", "ProgramData"},
      {"COMM~CP1", "Common Files"},
      {"SONA~4SH.EXE", "Sonabird32.exe"},
      {"SONA~P1J.EXE", "Sonabird Alpha.exe"},
      {"PROG~FBU.EXE", std::nullopt},  // the extension is part of it
      {"PROG~AAA", std::nullopt},
      // The numbered form of Windows: only where exactly one long name fits it.
      {"UNINST~1.EXE", "uninstall.exe"},  // a valid 8.3 name takes no other name
      {"uninst~3.exe", "uninstall.exe"},
      {"UNINST~1.TXT", std::nullopt},
      {"SONABI~1.EXE", std::nullopt},  // two entries fit
      {"PROGRA~1", std::nullopt},
      {"COMMON~1", "Common Files"},
      {"ABC~1.TXT", "a b c.txt"},
      {"AB~1.TXT", std::nullopt},  // the stem had room for "ABC"
      {"NAMEIS~1.TXT", "NameIsLong.txt"},
      {"NAMEI~10.TXT", "NameIsLong.txt"},
      {"NAME~10.TXT", std::nullopt},
      // Names that differ only in case share their short names: neither is meant.
      {win::HashedShortName("Foo Bar.txt"), std::nullopt},
      {"FOOBAR~1.TXT", std::nullopt},
      // Not in a short form at all.
      {"Program Files", std::nullopt},
      {"README.TXT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(index.Find(c.component), c.entry) << c.component;
}

TEST(ShortNamesTest, TheShortNameHandedOutNamesItsEntryAlone) {
  const std::vector<std::string> entries = {"Program Files", "Foo Bar.txt", "foo bar.txt", "readme.txt",
                                            "Left Over.dat", win::HashedShortName("Left Over.dat")};
  const win::ShortNameIndex index(entries);
  const struct {
    const char* entry;
    std::string shortName;
  } cases[] = {
      {"Program Files", "PROG~FBU"},
      {"readme.txt", "readme.txt"},
      // Where the hashed name would name another entry too, the long name is handed out.
      {"Foo Bar.txt", "Foo Bar.txt"},
      {"Left Over.dat", "Left Over.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(index.ShortNameOf(c.entry), c.shortName) << c.entry;
}

}  // namespace
