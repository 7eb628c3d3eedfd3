/*
 * Pins the edge cases of the path, token and file-name string helpers with small tables of inputs
 * and expected results. The loops stream the input into the failure text, so a failing row can be
 * told from its neighbours. The token helpers are checked on their own first and then against each
 * other, because SplitString must give the same pieces as calling GetToken from 1 up to
 * CountTokens.
 */
#include "foundation/routines_Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace foundation;

TEST(RoutinesStrings, Backslashes) {
  struct Case {
    const char* in;
    const char* added;
    const char* removed;
  } cases[] = {
      {"", "", ""},
      {"C:", "C:\\", "C:"},
      {"C:\\", "C:\\", "C:"},
      {"C:\\dir\\\\", "C:\\dir\\\\", "C:\\dir\\"},  // only one goes
      {"dir", "dir\\", "dir"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddBackslash(c.in), c.added) << c.in;
    EXPECT_EQ(RemoveBackslash(c.in), c.removed) << c.in;
  }
}

// A delimiter closes a token, and the end of the text adds one more only when something follows
// the last delimiter: ";;" gives 2, "a;b;" gives 2 and "a;;b" gives 3.
TEST(RoutinesStrings, CountTokens) {
  struct Case {
    const char* s;
    const char* delimiter;
    int count;
  } cases[] = {
      {"", ";", 0},  {"a", ";", 1},     {"a;;b", ";", 3}, {";;", ";", 2},
      {";", ";", 1}, {"a;b;", ";", 2},  {"a;b", ";", 2},  {"a;;b", ";;", 1},  // a longer delimiter counts nothing
      {"ab", "", 1}, {"a.b.c", ".", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(CountTokens(c.s, c.delimiter), c.count) << c.s << " " << c.delimiter;
}

// Positions start at 1 and lower ones are taken as 1, so -5 on "a;b" gives "a"; a position past
// the last token gives an empty string. Unlike in CountTokens, a delimiter of several characters
// does cut here.
TEST(RoutinesStrings, GetToken) {
  struct Case {
    const char* s;
    int n;
    const char* delimiter;
    const char* token;
  } cases[] = {
      {"a;b;c", 2, ";", "b"},   {"a;b", 3, ";", ""},       {"a;;c", 2, ";", ""}, {"abc", 0, ";", "abc"},
      {"a;b", -5, ";", "a"},    {"a;b;c", 3, ";", "c"},    {"a;b;", 3, ";", ""}, {"", 1, ";", ""},
      {"1.2.3.4", 4, ".", "4"}, {"x::y::z", 2, "::", "y"}, {"abc", 2, "", ""},   {"abc", 1, "", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetToken(c.s, c.n, c.delimiter), c.token) << c.s << " #" << c.n;
}

TEST(RoutinesStrings, SplitStringMatchesTokens) {
  struct Case {
    const char* s;
    const char* delimiter;
    std::vector<std::string> list;
  } cases[] = {
      {"a;b;", ";", {"a", "b"}},
      {"a;;b", ";", {"a", "", "b"}},
      {";;", ";", {"", ""}},
      {"", ";", {}},
      {"C:\\Kestrine;D:\\x", ";", {"C:\\Kestrine", "D:\\x"}},
      {"a::b", "::", {"a"}},
      {"ab", "", {"ab"}},
  };
  for (const auto& c : cases) {
    // The old entry must vanish, which shows that SplitString clears the list before it fills it.
    vcl::TStringList list{"stale"};
    SplitString(c.s, c.delimiter, list);
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    EXPECT_EQ(lines, c.list) << c.s;
    std::vector<std::string> byToken;
    for (int i = 1; i <= CountTokens(c.s, c.delimiter); ++i) byToken.push_back(GetToken(c.s, i, c.delimiter));
    EXPECT_EQ(lines, byToken) << c.s;
  }
}

TEST(RoutinesStrings, TextAfterColonAndValidFileNames) {
  EXPECT_EQ(TextAfterColon("C:\\dist\\setup.1"), "\\dist\\setup.1");
  EXPECT_EQ(TextAfterColon("a:b:c"), "b:c");
  EXPECT_EQ(TextAfterColon("C:"), "");
  EXPECT_EQ(TextAfterColon("no colon"), "no colon");

  // A slash becomes a hyphen, while the other characters a Windows file name may not hold are
  // dropped, so a name made of them alone ends up empty.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/b:c?.txt", "a-bc.txt"},
      {"\"*:;<>?\\|", ""},
      {"Sonabird 3.0 / Deluxe", "Sonabird 3.0 - Deluxe"},
      {"tab\there\x01\xE9", "tab\there\x01\xE9"},  // control and high characters pass
  };
  for (const auto& c : cases) EXPECT_EQ(MakeValidFileName(c.in), c.out) << c.in;
}

}  // namespace
