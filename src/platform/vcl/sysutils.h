// The class library's exception root, its silent abort, and a type-checked Format.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/win/datetime.h"

namespace vcl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Raised to leave the current operation without telling the user.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  using Exception::Exception;
};

// A format string that does not fit its arguments, or a text that is no number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

[[noreturn]] void Abort();

// A try/finally block: runs Body, then Finally also when Body failed; an exception
// from Finally wins, as it would in a finally block.
template <class B, class F>
void TryFinally(B&& Body, F&& Finally) {
  std::exception_ptr failure;
  try {
    Body();
  } catch (...) {
    failure = std::current_exception();
  }
  Finally();
  if (failure) std::rethrow_exception(failure);
}

// One argument of Format: the class library's typed argument record.
class FormatArg {
 public:
  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) FormatArg(T v)
      : value_(static_cast<std::int64_t>(v)) {}  // NOLINT: implicit on purpose
  FormatArg(bool v) : value_(v) {}
  FormatArg(char c) : value_(std::string(1, c)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(float v) : value_(static_cast<double>(v)) {}
  FormatArg(long double v) : value_(static_cast<double>(v)) {}
  FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
  FormatArg(std::string_view s) : value_(std::string(s)) {}
  FormatArg(const std::string& s) : value_(s) {}
  FormatArg(const void* p) : value_(reinterpret_cast<std::uintptr_t>(p)) {}

  const auto& Value() const { return value_; }

 private:
  std::variant<std::int64_t, bool, double, std::string, std::uintptr_t> value_;
};

// Format with the class library's specifiers: %[index:][-][width][.prec]type,
// type one of d u x e f g n m p s, width and precision may be '*'. A specifier
// that does not fit its argument, or a missing argument, raises EConvertError.
std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatList(format, {FormatArg(args)...});
}

std::string IntToStr(std::int64_t value);
// Raises EConvertError for a text that is not a whole number.
std::int64_t StrToInt(std::string_view text);
std::int64_t StrToIntDef(std::string_view text, std::int64_t fallback);
std::string Trim(std::string_view s);
std::string UpperCase(std::string_view s);  // ASCII letters only, as the class library's UpperCase
std::string LowerCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);  // ASCII case-blind
// Code page 1252 letters, the machine's own case rule: every name of a file, folder or
// key is compared with these.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
int AnsiCompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// 1-based position of sub in s, 0 when absent.
std::size_t Pos(std::string_view sub, std::string_view s);

// Windows paths as ANSI text: the name is the part after the last "\" or ":"; the
// folder part keeps its trailing backslash.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);
// The extension of the name part with its dot; empty without one.
std::string ExtractFileExt(std::string_view path);
// Replaces the extension of the name part (or adds one); ext carries its dot.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// Files and folders of the machine; a failure leaves the Windows last-error code.
bool FileExists(std::string_view path);  // a file, not a folder
bool DirectoryExists(std::string_view path);
// Creates every missing folder of the path; true when the folder exists afterwards.
bool ForceDirectories(std::string_view path);
win::DosFileDate FileAge(std::string_view path);  // -1 when there is no such file
bool FileSetDate(std::string_view path, win::DosFileDate date);
// Free bytes where path lies; 0 when that cannot be told.
std::uint64_t DiskFree(std::string_view path);

}  // namespace vcl
