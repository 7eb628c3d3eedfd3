/*
 * Converts text between code page 1252, UTF-8, UTF-16 and other ANSI code pages, and folds and
 * compares 1252 text without regard to case. Conversions that touch 1252 or Unicode go one
 * character at a time through a code point: one helper pair maps bytes to code points and back,
 * another reads and writes UTF-8. Host names and command lines take the same path but write what
 * would be lost as a "{U+XXXX}" escape, and a single recogniser of escapes serves both directions
 * so that they agree. Other code pages go through iconv. Nothing is kept between calls.
 */
#include "platform/win/codepage.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <iconv.h>

namespace win {
namespace {

// 0x80..0x9F of code page 1252; 0 marks the five unassigned bytes.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives each byte a code point of its own, so FromUnicode can return the same byte: 0x80 becomes
// U+20AC and comes back as 0x80, while the unassigned 0x81 stays U+0081.
char32_t ToUnicode(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) {
    char16_t u = kHigh[b - 0x80];
    return u ? u : b;  // unassigned bytes map to the C1 control of the same value
  }
  return b;
}

// The inverse of ToUnicode. '?' is the answer both for a real question mark and for a character
// without a place, so a caller that must tell them apart asks OutsideCodePage.
char FromUnicode(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == u || (kHigh[i] == 0 && u == 0x80 + i)) return static_cast<char>(0x80 + i);
  return '?';
}

// Surrogate codes are not refused but written as three bytes, which Utf16ToUtf8 relies on for lone
// surrogates. As an example, U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; a malformed byte is taken as itself (code page 1252).
char32_t NextUtf8(std::string_view s, std::size_t& i) {
  // The caller must pass i below s.size(). Each path moves i on by at least one byte, which is
  // what ends the callers' loops.
  auto b = static_cast<unsigned char>(s[i]);
  // The count of continuation bytes that the lead byte promises. Stray continuation bytes, 0xC0
  // and 0xC1 (only good for overlong forms) and 0xF5 upwards give -1.
  int extra = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : -1;
  if (extra < 0 || i + extra >= s.size()) {
    ++i;
    return ToUnicode(b);
  }
  // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
  // three bytes to follow.
  char32_t u = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is used up, so the bytes after it are decoded afresh: E9 74 65 reads as
      // U+00E9, then "t", then "e".
      ++i;
      return ToUnicode(b);
    }
    u = (u << 6) | (c & 0x3F);
  }
  i += extra + 1;
  return u;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) out += FromUnicode(NextUtf8(utf8, i));
  return out;
}

namespace {

// Characters a Windows name cannot hold; NUL, which no Linux name holds either, is not one.
bool NotInWindowsNames(char32_t u) {
  return (u > 0 && u < 0x20) || (u < 0x80 && std::strchr("\"*:<>?\\|", static_cast<int>(u)));
}

// A real '?' has to be left out, since FromUnicode answers '?' for it as well.
bool OutsideCodePage(char32_t u) { return u != U'?' && FromUnicode(u) == '?'; }

// The code point of "U+XXXX}" at s[i] (the text after a "{") written as HostNameToAnsi
// writes it: upper-case digits, four of them or as many as the code point needs, and a
// code point that is escaped. "{" counts only when another such escape follows it, so
// every other "{" of a name stays as it is. With its length.
std::optional<std::pair<char32_t, std::size_t>> EscapeAfterBrace(std::string_view s, std::size_t i) {
  // Holds the answer, the escape at i, while the loop looks further along a chain of escaped
  // braces.
  std::optional<std::pair<char32_t, std::size_t>> first;
  for (std::size_t at = i;;) {
    // The position may equal s.size() when a "{" or "}" ends the text; compare accepts that and
    // sees an empty rest.
    if (s.compare(at, 2, "U+") != 0) return std::nullopt;
    char32_t u = 0;
    std::size_t j = at + 2;
    for (; j < s.size() && j - at - 2 < 6 && std::isxdigit(static_cast<unsigned char>(s[j])) &&
           !std::islower(static_cast<unsigned char>(s[j]));
         ++j)
      u = u * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(s[j])) ? s[j] - '0' : s[j] - 'A' + 10);
    const std::size_t digits = j - at - 2;
    // Only the one spelling that AppendEscape produces is accepted: "U+0416}" passes, "U+00416}"
    // fails for its needless zero. Surrogates fail too, as they are not characters of valid UTF-8.
    if (digits < 4 || j >= s.size() || s[j] != '}' || (digits > 4 && s[at + 2] == '0') || u > 0x10FFFF ||
        (u >= 0xD800 && u < 0xE000))
      return std::nullopt;
    if (!first) first = std::pair{u, j + 1 - at};
    // An escaped brace proves nothing by itself, so the text right after it must be an escape in
    // turn. "U+007B}U+0416}" gives "{" with length 7, while "U+007B}x" is no escape.
    if (u != U'{') {
      // An escape of a character that needs none, such as "U+0041}", is ordinary text and stays as
      // written.
      return OutsideCodePage(u) || NotInWindowsNames(u) ? first : std::nullopt;
    }
    at = j + 1;
  }
}

// %04X pads to four digits and grows beyond that, giving "{U+0416}" but "{U+1F600}". Six digits
// make 10 characters, which fit the buffer with their NUL.
void AppendEscape(std::string& out, char32_t u) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "{U+%04X}", static_cast<unsigned>(u));
  out += escape;
}

// With name set, characters barred from Windows names are escaped as well. A file really called
// "{U+0416}" becomes "{U+007B}U+0416}", which HostNameFromAnsi reads as "{" followed by the plain
// text "U+0416}".
std::string ToAnsiEscaped(std::string_view utf8, bool name) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t u = NextUtf8(utf8, i);
    // A "{" that would read as the start of an escape is escaped itself.
    if (OutsideCodePage(u) || (name && NotInWindowsNames(u)) || (u == U'{' && EscapeAfterBrace(utf8, i)))
      AppendEscape(out, u);
    else
      out += FromUnicode(u);
  }
  return out;
}

}  // namespace

std::string HostNameToAnsi(std::string_view utf8) { return ToAnsiEscaped(utf8, true); }

std::string HostTextToAnsi(std::string_view utf8) { return ToAnsiEscaped(utf8, false); }

std::string HostNameFromAnsi(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (std::size_t i = 0; i < ansi.size();) {
    if (const auto escape = ansi[i] == '{' ? EscapeAfterBrace(ansi, i + 1) : std::nullopt) {
      AppendUtf8(out, escape->first);
      // The length counts from after the opening "{", hence the extra 1.
      i += 1 + escape->second;
    } else {
      AppendUtf8(out, ToUnicode(static_cast<unsigned char>(ansi[i++])));
    }
  }
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      ++i;  // a surrogate pair never maps to code page 1252
      out += '?';
    } else {
      out += FromUnicode(c);
    }
  }
  return out;
}

// One unit per byte: no character of code page 1252 lies above U+FFFF, so positions in both texts
// agree.
std::u16string AnsiToUtf16(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char c : ansi) out += static_cast<char16_t>(ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t u = NextUtf8(utf8, i);
    if (u < 0x10000) {
      out += static_cast<char16_t>(u);
    } else {
      // Code points above U+FFFF need a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
      // upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
      u -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (u >> 10));
      out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    // Only a high surrogate directly followed by a low one is joined, and the ++i below consumes
    // the second unit. Any other surrogate goes on alone.
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      u = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
    AppendUtf8(out, u);
  }
  return out;
}

char AnsiUpper(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // Upper and lower case lie 32 apart here, except for 0xF7, the division sign, and 0xFF, whose
  // capital is 0x9F.
  if (b >= 0xE0 && b != 0xF7 && b != 0xFF) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A:
      return static_cast<char>(0x8A);
    case 0x9C:
      return static_cast<char>(0x8C);
    case 0x9E:
      return static_cast<char>(0x8E);
    case 0xFF:
      return static_cast<char>(0x9F);
    default:
      return c;
  }
}

char AnsiLower(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  // 0xD7 is the multiplication sign and 0xDF, the sharp s, is already lower case, so both stay
  // unchanged.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  switch (b) {
    case 0x8A:
      return static_cast<char>(0x9A);
    case 0x8C:
      return static_cast<char>(0x9C);
    case 0x8E:
      return static_cast<char>(0x9E);
    case 0x9F:
      return static_cast<char>(0xFF);
    default:
      return c;
  }
}

std::string CharUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AnsiUpper(c);
  return out;
}

std::string CharLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AnsiLower(c);
  return out;
}

// Bytes compare unsigned after folding to upper case, and a text that is the start of the other
// comes first. The direction of folding affects order: "_" (0x5F) sorts after "b", which counts as
// 0x42.
int lstrcmpi(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(AnsiUpper(a[i]));
    auto y = static_cast<unsigned char>(AnsiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace win

namespace win {

unsigned CodePageOfCharset(int charset) {
  switch (charset) {
    case 128:
      return 932;  // SHIFTJIS_CHARSET
    case 129:
      return 949;  // HANGEUL_CHARSET
    case 134:
      return 936;  // GB2312_CHARSET
    case 136:
      return 950;  // CHINESEBIG5_CHARSET
    case 161:
      return 1253;  // GREEK_CHARSET
    case 162:
      return 1254;  // TURKISH_CHARSET
    case 163:
      return 1258;  // VIETNAMESE_CHARSET
    case 177:
      return 1255;  // HEBREW_CHARSET
    case 178:
      return 1256;  // ARABIC_CHARSET
    case 186:
      return 1257;  // BALTIC_CHARSET
    case 204:
      return 1251;  // RUSSIAN_CHARSET
    case 222:
      return 874;  // THAI_CHARSET
    case 238:
      return 1250;  // EASTEUROPE_CHARSET
    default:
      return 1252;
  }
}

namespace {

// One iconv conversion; an unmappable or malformed sequence becomes '?' and the rest goes on.
std::string Convert(std::string_view text, const std::string& from, const std::string& to) {
  // iconv_open takes the target encoding first.
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // When iconv doesn't know the pair of encodings, the text comes back unconverted.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out;
  std::string in(text);
  char* src = in.data();
  std::size_t left = in.size();
  char buffer[1024];
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    // E2BIG only means that the buffer is full, and the next round goes on from src. Any other
    // error, a sequence cut off at the end included, trades one input byte for a '?', so left
    // keeps shrinking.
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += '?';
      ++src;
      --left;
      // Puts the converter back into its initial state before it goes on after the skipped byte.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string IconvName(unsigned codePage) { return "CP" + std::to_string(codePage); }

}  // namespace

std::string CodePageToUtf8(std::string_view text, unsigned codePage) {
  // 1252 stays with the tables above, so unassigned bytes are treated alike everywhere in this
  // namespace's conversions and no iconv is needed.
  if (codePage == 1252) return AnsiToUtf8(text);
  return Convert(text, IconvName(codePage), "UTF-8");
}

std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage) {
  if (codePage == 1252) return Utf8ToAnsi(utf8);
  return Convert(utf8, "UTF-8", IconvName(codePage));
}

}  // namespace win
