/*
 * Checks the text and number helpers by comparing literal inputs with literal results, mostly in
 * tables. Formatting is tested for its output, for the exception raised when a specifier and its
 * argument disagree, and for limits on widths. The remaining tests cover integer parsing,
 * splitting paths and the two kinds of case folding. The tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/vcl/sysutils.h"

namespace {

using vcl::Format;

// A star takes its number from the arguments in turn: with 4, 3, 2, "abc" the width 4 pads the 3
// to "   3" and the precision 2 cuts "abc" to "ab". For %u the int -1 reads as 32 bits, hence
// 4294967295.
TEST(Format, Specifiers) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("Key: %s Ident: %s", "K", std::string("I")), "Key: K Ident: I"},
      {Format("%d|%5d|%-5d|%.3d", 42, 42, 42, 7), "42|   42|42   |007"},
      {Format("%u", -1), "4294967295"},
      {Format("%x|%4x", 255, 10), "FF|   A"},
      {Format("%f|%.1f|%.0f", 1.5, 2.26, 2.6), "1.50|2.3|3"},
      {Format("%g", 0.5), "0.5"},
      {Format("%e", 1000.0), "1.00000000000000E+003"},
      {Format("%n", 1234567.891), "1,234,567.89"},
      {Format("%m", -1234.5), "-$1,234.50"},
      {Format("%*d|%.*s", 4, 3, 2, "abc"), "   3|ab"},
      {Format("%1:s %0:s", "a", "b"), "b a"},
      {Format("100%%"), "100%"},
      {Format("%s", true), "True"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, MismatchRaisesInsteadOfUndefinedBehaviour) {
  EXPECT_THROW(Format("%d", "text"), vcl::EConvertError);
  EXPECT_THROW(Format("%s", 3), vcl::EConvertError);
  // An integer is not widened to a floating-point value for %f.
  EXPECT_THROW(Format("%f", 3), vcl::EConvertError);
  EXPECT_THROW(Format("%s %s", "one"), vcl::EConvertError);
  EXPECT_THROW(Format("%q", 1), vcl::EConvertError);
  EXPECT_THROW(Format("trailing %"), vcl::EConvertError);
  try {
    Format("%d", "x");
  } catch (const vcl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
}

TEST(Format, WidthsFromArgumentsAreBoundedAsWrittenOnes) {
  constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
  constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
  // A negative width means no padding and a negative precision means zero characters. This differs
  // from C's printf, where a negative width aligns left and a negative precision counts as absent.
  EXPECT_EQ(Format("%*s|", kIntMin, "x"), "x|");
  EXPECT_EQ(Format("%-*d|", -3, 7), "7|");
  EXPECT_EQ(Format("%.*s|", kIntMin, "abc"), "|");
  // The last width is 4294967301; cut to 32 bits it would be 5 and pass as harmless, so the check
  // has to see all 64 bits.
  for (std::int64_t width : {kIntMax, std::int64_t{100001}, (std::int64_t{1} << 32) + 5}) {
    EXPECT_THROW(Format("%*s", width, "x"), vcl::EConvertError) << width;
    EXPECT_THROW(Format("%.*d", width, 1), vcl::EConvertError) << width;
  }
  EXPECT_THROW(Format("%100001s", "x"), vcl::EConvertError);
}

TEST(SysUtils, StrToInt) {
  EXPECT_EQ(vcl::StrToInt(" 42 "), 42);
  EXPECT_EQ(vcl::StrToInt("-$1F"), -31);
  EXPECT_THROW(vcl::StrToInt("4x"), vcl::EConvertError);
  EXPECT_EQ(vcl::StrToIntDef("", 7), 7);
  // The number does not fit in 64 bits; it yields the default instead of wrapping.
  EXPECT_EQ(vcl::StrToIntDef("99999999999999999999999", 7), 7);
}

TEST(SysUtils, PathPieces) {
  // Only the last dot after the last separator starts an extension, so "name.tar.gz" becomes
  // "name.tar.1". A path without an extension gets the new one appended.
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
    const char* ext;
    const char* withExt;  // ChangeFileExt(path, ".1")
  } cases[] = {
      {"C:\\disk\\files.cab", "files.cab", "C:\\disk\\", ".cab", "C:\\disk\\files.1"},
      {"C:files", "files", "C:", "", "C:files.1"},
      {"C:\\a.b\\readme", "readme", "C:\\a.b\\", "", "C:\\a.b\\readme.1"},  // a dot in the folder is no extension
      {"name.tar.gz", "name.tar.gz", "", ".gz", "name.tar.1"},
      {"C:\\dir\\", "", "C:\\dir\\", "", "C:\\dir\\.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vcl::ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(vcl::ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(vcl::ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(vcl::ChangeFileExt(c.path, ".1"), c.withExt) << c.path;
  }
}

// Identifiers fold A to Z only; names of files and keys fold every code page 1252 letter.
TEST(SysUtils, CaseRules) {
  EXPECT_NE(vcl::CompareText("\xE9t\xE9", "\xC9T\xC9"), 0);
  EXPECT_TRUE(vcl::SameText("\xE9t\xE9", "\xC9T\xC9"));
  EXPECT_TRUE(vcl::SameText("Program Files", "PROGRAM FILES"));
  EXPECT_FALSE(vcl::SameText("a", "ab"));
  // Compared as bytes, "a" (97) would sort after "A" (65); with case folded, c against D decides.
  EXPECT_LT(vcl::AnsiCompareText("abc", "ABD"), 0);
  EXPECT_EQ(vcl::AnsiUpperCase("\xE9t\xE9.ocx"), "\xC9T\xC9.OCX");
  EXPECT_EQ(vcl::UpperCase("\xE9t\xE9.ocx"), "\xE9T\xE9.OCX");
}

}  // namespace
