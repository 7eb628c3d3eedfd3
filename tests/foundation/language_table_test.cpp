/*
 * Checks how a TLanguage turns its lines into numbered texts and memos, and how lookups search
 * them. The tests edit the TStrings that the language hands out and then query the parsed
 * elements. Parsing runs inside the editing call, so a malformed line raises from Assign or Add
 * itself. LineIndex links each element to its zero-based source line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/cmp_TTranslator.h"

namespace {

using foundation::TLanguage;

std::vector<std::string> LinesOf(const vcl::TStrings& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s[i]);
  return out;
}

// An empty result means that Assign raised nothing; otherwise the parser's message comes back for
// an exact comparison.
std::string ParseError(TLanguage& lang, const std::vector<std::string>& lines) {
  try {
    lang.Strings().Assign(lines);
  } catch (const vcl::Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(LanguageTable, TextsCommentsAndMemos) {
  TLanguage lang(nullptr, foundation::klEnglish, "kvniEnglish.txt", "BM_LANG_ENGLISH");
  lang.Strings().Assign({"12;Hello", "* note", "", "#20;", "line one", "* skipped", "  line two  ", "#",
                         "13;Hello;World", "\t-4;  padded \t"});
  ASSERT_EQ(lang.StringCount(), 3);
  EXPECT_EQ(lang.StringElement(0).GLID, 12);
  EXPECT_EQ(lang.StringElement(0).Text, "Hello");
  EXPECT_EQ(lang.StringElement(0).LineIndex, 0);
  EXPECT_EQ(lang.StringElement(0).Language, &lang);
  EXPECT_EQ(lang.StringElement(1).Text, "Hello");  // the text ends at the second separator
  EXPECT_EQ(lang.StringElement(1).LineIndex, 8);
  EXPECT_EQ(lang.StringElement(2).GLID, -4);
  EXPECT_EQ(lang.StringElement(2).Text, "  padded");  // only the line's ends are stripped
  ASSERT_EQ(lang.MemoCount(), 1);
  EXPECT_EQ(lang.MemoElement(0).GLID, 20);
  EXPECT_EQ(lang.MemoElement(0).LineIndex, 3);
  // Inside a memo, the line starting with * is left out and the others lose their outer blanks.
  EXPECT_EQ(lang.MemoElement(0).Lines, (std::vector<std::string>{"line one", "line two"}));
}

TEST(LanguageTable, MalformedLinesRaiseAndClearEverything) {
  const std::string e2 = "does not have the proper format of GLID;Text";
  struct Case {
    std::vector<std::string> lines;
    std::string message;
  } cases[] = {
      {{"1;One", "12;"}, "The 1'th string (12;) " + e2},
      {{"1;One", "12"}, "The 1'th string (12) " + e2},
      {{"1;One", "12;   "}, "The 1'th string (12;) " + e2},
      {{"1;One", ";Text"}, "The 1'th string (;Text) " + e2},
      {{"1;One", "x;Hello"}, "The 1'th string (x;Hello) " + e2 + " or .GLID;"},
      {{"1;One", " 7 ; Text "}, "The 1'th string (7 ; Text) " + e2 + " or .GLID;"},
      {{"1;One", "99999999999;Big"}, "The 1'th string (99999999999;Big) " + e2 + " or .GLID;"},
      {{"1;One", "", "#"}, "Found the end of memo marker # at line 2. Was not in a memo however"},
      {{"1;One", "#;memo"}, "The 1'th string (#;memo) " + e2},
      {{"1;One", "#x"}, "The 1'th string (#x) " + e2 + " or .GLID;"},
  };
  // The number in the message is zero-based, so "1'th" names the second line. The line is quoted
  // after trimming: "12;   " appears as "12;". A missing number or text gets the short message,
  // while a number that cannot be converted adds "or .GLID;". That covers "7 " with a blank before
  // the separator and 99999999999, which exceeds 32 bits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TLanguage lang(nullptr, foundation::klEnglish, "", "");
    EXPECT_EQ(ParseError(lang, c.lines), c.message);
    EXPECT_EQ(lang.StringCount(), 0);
    EXPECT_EQ(lang.FindStringByGLID(1), nullptr);  // also the good line before the bad one
    EXPECT_EQ(LinesOf(lang.Strings()), c.lines);   // the lines stay as set
  }
}

TEST(LanguageTable, UnclosedMemoIsDroppedSilently) {
  TLanguage lang(nullptr, foundation::klEnglish, "", "");
  // No closing # follows, so the memo opened by "#5" takes in the rest of the lines.
  lang.Strings().Assign({"#5", "text", "6;Six"});
  EXPECT_EQ(lang.MemoCount(), 0);
  EXPECT_EQ(lang.StringCount(), 0);  // inside the memo "6;Six" is a memo line
}

TEST(LanguageTable, LongAndDoubleByteTextsAreKeptWhole) {
  TLanguage lang(nullptr, foundation::klJapanese, "", "");
  // 300 characters exceed 255, the largest length that one byte can hold.
  const std::string longText(300, 'x');
  // 127 double-byte characters then one more: a cut at 255 would split its lead byte off.
  std::string sjis;
  for (int i = 0; i < 128; ++i) sjis += "\x83\x66";
  lang.Strings().Assign({"52;" + longText, "53;" + sjis});
  EXPECT_EQ(lang.FindStringByGLID(52)->Text, longText);
  EXPECT_EQ(lang.FindStringByGLID(53)->Text, sjis);
}

TEST(LanguageTable, EveryChangeOfTheLinesParsesAgain) {
  TLanguage lang(nullptr, foundation::klEnglish, "", "");
  auto& s = lang.Strings();
  s.Add("1;One");
  s.Add("2;Two");
  s.Add("3;Three");
  EXPECT_EQ(lang.StringCount(), 3);

  s.Delete(1);  // the deleted text must not survive the delete
  EXPECT_EQ(lang.FindStringByGLID(2), nullptr);
  EXPECT_EQ(lang.FindStringByGLID(3)->LineIndex, 1);

  s.Insert(0, "0;Zero");
  EXPECT_EQ(lang.FindStringByGLID(1)->LineIndex, 1);
  s.Put(0, "10;Ten");
  EXPECT_EQ(lang.FindStringByGLID(0), nullptr);
  EXPECT_EQ(lang.FindStringByGLID(10)->Text, "Ten");
  // Before the move the lines are 10, 1, 3; afterwards they are 1, 3, 10, which puts entry 10 at
  // index 2.
  s.Move(0, 2);
  EXPECT_EQ(lang.FindStringByGLID(10)->LineIndex, 2);

  // A bad line raises from Add but stays; removing it makes the table translate again.
  EXPECT_THROW(s.Add("oops"), vcl::Exception);
  EXPECT_EQ(s.Count(), 4);
  // The three good lines are still in the list, but one bad line leaves the whole table empty.
  EXPECT_EQ(lang.StringCount(), 0);
  s.Delete(3);
  EXPECT_EQ(lang.StringCount(), 3);

  // Both CR LF and a lone LF end a line here, which gives five lines with "9;Nine" at index 4.
  s.SetText("7;Seven\r\n#8\r\nmemo\r\n#\n9;Nine");
  EXPECT_EQ(s.Count(), 5);
  EXPECT_EQ(lang.FindStringByGLID(9)->LineIndex, 4);
  EXPECT_EQ(lang.MemoCount(), 1);
  s.Clear();
  EXPECT_EQ(lang.StringCount() + lang.MemoCount(), 0);
}

TEST(LanguageTable, LookupsTakeTheFirstMatch) {
  TLanguage lang(nullptr, foundation::klEnglish, "", "");
  lang.Strings().Assign({"5;Next >", "5;Later", "6;NEXT >", "#7", "Line A", "line b", "#", "#7", "other", "#"});
  EXPECT_EQ(lang.FindStringByGLID(5)->Text, "Next >");
  // Text lookup ignores case, so entries 5 and 6 both match and the earlier one wins. Blanks do
  // count, as the next two lookups show.
  EXPECT_EQ(lang.FindStringByText("next >")->GLID, 5);
  EXPECT_EQ(lang.FindStringByText("next  >"), nullptr);
  EXPECT_EQ(lang.FindStringByText(" Next >"), nullptr);
  EXPECT_EQ(lang.FindMemoByGLID(7)->Lines.front(), "Line A");
  // Memo lookup, unlike text lookup, respects case, and the whole list of lines must match: a
  // leading part alone finds nothing.
  EXPECT_EQ(lang.FindMemoByText({"Line A", "line b"})->LineIndex, 3);
  EXPECT_EQ(lang.FindMemoByText({"line a", "line b"}), nullptr);
  EXPECT_EQ(lang.FindMemoByText({"Line A"}), nullptr);
  EXPECT_EQ(lang.FindMemoByGLID(8), nullptr);
}

}  // namespace
