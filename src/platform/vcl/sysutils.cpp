/*
 * Pascal-style helpers for formatting, parsing, comparing text and handling files. FormatList runs
 * a one-use Formatter that walks the format from left to right, copying literal text and turning
 * each placeholder into padded text. Its steps share a cursor into the arguments, and parsing a
 * placeholder must come before converting it because parsing can move that cursor. A bad format or
 * an argument of the wrong kind throws EConvertError, as does text that StrToInt can't read. The
 * file functions at the end report failure through their result, such as -1, false or 0.
 */
#include "platform/vcl/sysutils.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"

namespace vcl {
namespace {

[[noreturn]] void Invalid(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// One parsed placeholder. A width or precision of -1 means none was given, which differs from 0:
// "%.0f" drops the decimals while "%f" writes two.
struct Spec {
  bool left = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

class Formatter {
 public:
  Formatter(std::string_view format, std::initializer_list<FormatArg> args) : format_(format), args_(args) {}

  std::string Run() {
    std::string out;
    std::size_t i = 0;
    while (i < format_.size()) {
      char c = format_[i++];
      if (c != '%') {
        out += c;
        continue;
      }
      if (i < format_.size() && format_[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      // Parsing comes first because a '*' takes its argument ahead of the value: "%*d" with 5 and
      // 42 uses 5 as the width and gives 42 after three spaces.
      Spec spec = ParseSpec(i);
      Pad(out, Convert(spec), spec);
    }
    return out;
  }

 private:
  // A view, not a copy, so the format text must outlive the Formatter.
  std::string_view format_;
  std::vector<FormatArg> args_;
  std::size_t next_ = 0;

  // Every read of an argument passes this check, so an index prefix that points past the end, such
  // as "%5:d" with two arguments, is refused here and not in ParseSpec.
  const FormatArg& NextArg() {
    if (next_ >= args_.size()) Invalid(format_);
    return args_[next_++];
  }

  static constexpr int kMaxNumber = 100000;

  // A width or precision; -1 when none is given. A negative one from an argument counts
  // as none; one past kMaxNumber, written or from an argument, is refused.
  int ReadNumber(std::size_t& i) {
    if (i < format_.size() && format_[i] == '*') {
      ++i;
      // Only an integer argument can stand for '*'; a double or a string is refused.
      const auto* v = std::get_if<std::int64_t>(&NextArg().Value());
      if (!v || *v > kMaxNumber) Invalid(format_);
      return *v < 0 ? -1 : static_cast<int>(*v);
    }
    int n = -1;
    while (i < format_.size() && format_[i] >= '0' && format_[i] <= '9') {
      // The first digit replaces the -1 marker by 0. Since n is checked after each digit, the
      // product stays near a million at most and can't overflow an int.
      n = (n < 0 ? 0 : n) * 10 + (format_[i++] - '0');
      if (n > kMaxNumber) Invalid(format_);
    }
    return n;
  }

  Spec ParseSpec(std::size_t& i) {
    Spec spec;
    // Digits may be an argument index or a width, and only the ':' after them tells which, so j
    // looks ahead while i stays put.
    std::size_t j = i;
    while (j < format_.size() && format_[j] >= '0' && format_[j] <= '9') ++j;
    if (j > i && j < format_.size() && format_[j] == ':') {
      // The index counts from zero and moves the cursor for good: in "%1:s %s" the second
      // placeholder takes argument 2. At least one digit was seen, so the result is never -1.
      next_ = static_cast<std::size_t>(ReadNumber(i));
      i = j + 1;
    }
    if (i < format_.size() && format_[i] == '-') {
      spec.left = true;
      ++i;
    }
    spec.width = ReadNumber(i);
    if (i < format_.size() && format_[i] == '.') {
      ++i;
      spec.precision = ReadNumber(i);
      // A '.' without digits, or with a negative '*' argument, counts as precision 0 and not as
      // none.
      if (spec.precision < 0) spec.precision = 0;
    }
    if (i >= format_.size()) Invalid(format_);
    // Lower-casing makes "%D" the same as "%d", so the later switches need only small letters.
    spec.type = static_cast<char>(std::tolower(static_cast<unsigned char>(format_[i++])));
    return spec;
  }

  static void Pad(std::string& out, const std::string& text, const Spec& spec) {
    // Without a width this is negative, so nothing is added. Text longer than the width is kept
    // whole.
    const int fill = spec.width - static_cast<int>(text.size());
    if (fill > 0 && !spec.left) out.append(static_cast<std::size_t>(fill), ' ');
    out += text;
    if (fill > 0 && spec.left) out.append(static_cast<std::size_t>(fill), ' ');
  }

  std::string Integer(const Spec& spec, std::int64_t v, bool isUnsigned) {
    std::string digits;
    bool negative = false;
    if (spec.type == 'x') {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
      digits = buf;
    } else if (isUnsigned) {
      // The value is cut to its low 32 bits, so -1 prints as 4294967295.
      digits = std::to_string(static_cast<std::uint32_t>(v));
    } else {
      negative = v < 0;
      digits = std::to_string(v);
      // The sign comes off so that the zeros go between it and the digits: -7 with precision 3
      // becomes "-007".
      if (negative) digits.erase(0, 1);
    }
    if (spec.precision > static_cast<int>(digits.size()))
      digits.insert(0, static_cast<std::size_t>(spec.precision) - digits.size(), '0');
    return negative ? "-" + digits : digits;
  }

  // Inserts commas from the decimal point leftwards, so positions still to be visited don't shift.
  // For "-1234567.89" the point is at 8, commas go in at 5 and then 2, giving "-1,234,567.89";
  // start keeps one from landing right after the sign.
  static std::string Thousands(std::string fixed) {
    std::size_t start = fixed[0] == '-' ? 1 : 0;
    std::size_t dot = fixed.find('.');
    if (dot == std::string::npos) dot = fixed.size();
    for (std::size_t pos = dot; pos > start + 3;) {
      pos -= 3;
      fixed.insert(pos, 1, ',');
    }
    return fixed;
  }

  static std::string Float(const Spec& spec, double v) {
    // The longest result is the largest double in fixed form, 309 digits plus sign, point and 18
    // decimals, which fits.
    char buf[512];
    switch (spec.type) {
      case 'f':
      case 'n':
      case 'm': {
        int prec = spec.precision < 0 ? 2 : spec.precision;
        if (prec > 18) prec = 18;
        std::snprintf(buf, sizeof buf, "%.*f", prec, v);
        std::string text = buf;
        if (spec.type == 'f') return text;
        text = Thousands(text);
        // The currency sign goes after the minus: -1234.5 gives "-$1,234.50".
        if (spec.type == 'm') return text[0] == '-' ? "-$" + text.substr(1) : "$" + text;
        return text;
      }
      case 'e': {
        int prec = spec.precision < 0 ? 15 : spec.precision;
        if (prec < 1) prec = 1;
        if (prec > 18) prec = 18;
        // The precision counts all significant digits, while printf counts those after the point,
        // hence the minus one: 12345 with precision 3 prints as "1.23E+04" before the exponent is
        // widened.
        std::snprintf(buf, sizeof buf, "%.*E", prec - 1, v);
        std::string text = buf;
        // The class library writes at least three exponent digits.
        std::size_t e = text.find('E');
        // The 2 skips the 'E' and the exponent's sign, leaving its digits: "1.5E+10" has two and
        // becomes "1.5E+010".
        if (e != std::string::npos && text.size() - e - 2 < 3) text.insert(e + 2, 1, '0');
        return text;
      }
      default: {  // 'g'
        int prec = spec.precision < 0 ? 15 : spec.precision;
        if (prec < 1) prec = 1;
        if (prec > 18) prec = 18;
        std::snprintf(buf, sizeof buf, "%.*G", prec, v);
        return buf;
      }
    }
  }

  std::string Convert(const Spec& spec) {
    // An argument is taken even before the type letter is known to be valid. Kinds are not
    // converted into each other, so an integer passed to "%f" is refused.
    const auto& value = NextArg().Value();
    switch (spec.type) {
      case 'd':
      case 'u':
      case 'x': {
        const auto* v = std::get_if<std::int64_t>(&value);
        if (!v) Invalid(format_);
        return Integer(spec, *v, spec.type == 'u');
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        const auto* v = std::get_if<double>(&value);
        if (!v) Invalid(format_);
        return Float(spec, *v);
      }
      case 's': {
        std::string text;
        if (const auto* s = std::get_if<std::string>(&value)) {
          text = *s;
        } else if (const auto* b = std::get_if<bool>(&value)) {
          text = *b ? "True" : "False";
        } else {
          Invalid(format_);
        }
        // For text the precision is a maximum length in bytes: "%.3s" of "label" gives "lab".
        if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size())
          text.resize(static_cast<std::size_t>(spec.precision));
        return text;
      }
      case 'p': {
        const auto* p = std::get_if<std::uintptr_t>(&value);
        if (!p) Invalid(format_);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(*p));
        return buf;
      }
      default:
        Invalid(format_);
    }
  }
};

}  // namespace

void Abort() { throw EAbort(); }

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args) {
  return Formatter(format, args).Run();
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

// Accepts blanks around the number, one sign, and then '$' for hexadecimal, so "-$1F" gives -31.
// The whole text must be used up: "12a" throws.
std::int64_t StrToInt(std::string_view text) {
  std::string t = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  bool hex = i < t.size() && t[i] == '$';
  if (hex) ++i;
  // Catches blank text as well as a sign or '$' with no digit after it.
  if (i >= t.size()) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d = c >= '0' && c <= '9'          ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    // Tests for overflow before multiplying, since signed overflow is undefined. With v at
    // 922337203685477580 a next digit of 7 still fits, but for 8 the limit drops by one and the
    // text is refused.
    if (d < 0 || v > (INT64_MAX - d) / (hex ? 16 : 10))
      throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    v = v * (hex ? 16 : 10) + d;
  }
  return negative ? -v : v;
}

// The fallback also covers numbers too large for 64 bits, not just malformed text.
std::int64_t StrToIntDef(std::string_view text, std::int64_t fallback) {
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return fallback;
  }
}

// Strips control characters as well as spaces. The casts keep bytes from 128 up, which would be
// negative in a signed char and so be stripped too.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Changes ASCII letters only; other bytes pass through, whatever the code page.
std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Orders by byte value after upper-casing, so "_" (95) sorts after "a", which compares as "A"
// (65).
int CompareText(std::string_view a, std::string_view b) {
  const std::string x = UpperCase(a), y = UpperCase(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

std::string AnsiUpperCase(std::string_view s) { return win::CharUpper(s); }
std::string AnsiLowerCase(std::string_view s) { return win::CharLower(s); }
int AnsiCompareText(std::string_view a, std::string_view b) { return win::lstrcmpi(a, b); }
// Uses the same comparison as AnsiCompareText, not the ASCII folding of CompareText.
bool SameText(std::string_view a, std::string_view b) { return win::lstrcmpi(a, b) == 0; }

// Positions count from 1 so that 0 can mean not found: "b" in "abc" gives 2. Empty sub also gives
// 0.
std::size_t Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  std::size_t p = s.find(sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

// Only a backslash or a colon ends the directory part, so "C:a.txt" gives "a.txt"; a forward slash
// stays in the name.
std::string ExtractFileName(std::string_view path) {
  const auto cut = path.find_last_of("\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Keeps the separator, so this result followed by ExtractFileName's gives back the whole path.
std::string ExtractFilePath(std::string_view path) {
  const auto cut = path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string ExtractFileExt(std::string_view path) {
  // Searching for separators too stops a dot in a directory name from counting: in "my.dir\file"
  // the last match is the backslash, so there is no extension.
  const auto dot = path.find_last_of(".\\:");
  return dot == std::string_view::npos || path[dot] != '.' ? std::string() : std::string(path.substr(dot));
}

// The new extension must bring its own dot: "a.txt" with ".bak" gives "a.bak". A path without an
// extension gets it appended.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const auto dot = path.find_last_of(".\\:");
  if (dot == std::string_view::npos || path[dot] != '.') return std::string(path) + std::string(ext);
  return std::string(path.substr(0, dot)) + std::string(ext);
}

bool FileExists(std::string_view path) {
  const std::uint32_t attributes = win::GetFileAttributes(path);
  return attributes != win::INVALID_FILE_ATTRIBUTES && !(attributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(std::string_view path) { return win::PathIsDirectory(path); }

bool ForceDirectories(std::string_view path) { return win::MakeSureDirectoryPathExists(path); }

win::DosFileDate FileAge(std::string_view path) {
  win::WIN32_FILE_ATTRIBUTE_DATA data;
  if (!win::GetFileAttributesEx(path, data)) return -1;
  // A directory counts as not found; the error is set here because the attribute query itself
  // succeeded.
  if (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) return win::SetLastError(win::ERROR_FILE_NOT_FOUND), -1;
  return data.lastWriteTime;
}

bool FileSetDate(std::string_view path, win::DosFileDate date) {
  win::File file = win::File::Open(path, win::OpenMode::ReadWrite);
  return file.IsOpen() && file.SetDate(date);
}

// A result of 0 can mean a full disk or a failed query.
std::uint64_t DiskFree(std::string_view path) {
  std::uint64_t free = 0;
  return win::GetDiskFreeSpaceEx(path, free) ? free : 0;
}

}  // namespace vcl
