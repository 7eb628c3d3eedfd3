#include "setup/Misc.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "dialogs/ordlg_InstallStatus.h"
#include "engine/cmp_TInstall.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/screen.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/system_profile.h"
#include "platform/win/version_resource.h"
#include "platform/win/wine_server.h"

namespace setup {
namespace {

constexpr char kUnknown[] = "UNKNOWN";
constexpr std::size_t kMaxVersionText = 254;

// A decimal number kept exactly: digits x 10^exponent.
struct TDecimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

// The outcome of one parse: the number, or the 1-based position of the character
// that stopped it (one past the end when the text ended too early).
struct TParse {
  bool ok = false;
  std::size_t errorPos = 0;
  TDecimal value;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

TParse Fail(std::size_t index) { return TParse{false, index + 1, {}}; }

TParse ParseDecimal(std::string_view t) {
  TDecimal d;
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
  bool anyDigit = false;
  for (; i < t.size() && IsDigit(t[i]); ++i, anyDigit = true) d.digits += t[i];
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && IsDigit(t[i]); ++i, anyDigit = true) {
      d.digits += t[i];
      --d.exponent;
    }
  }
  if (!anyDigit) return Fail(i);
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativeExponent = t[i++] == '-';
    if (i >= t.size() || !IsDigit(t[i])) return Fail(i);
    long e = 0;
    // Far past any version; the cap keeps the sum below from overflowing.
    for (; i < t.size() && IsDigit(t[i]); ++i) e = std::min(e * 10 + (t[i] - '0'), 100000L);
    d.exponent += negativeExponent ? -e : e;
  }
  if (i != t.size()) return Fail(i);
  return TParse{true, 0, d};
}

// Takes out the characters that stop the parse until it succeeds.
TDecimal ParseVersionDecimal(std::string_view Text) {
  std::string text(Text);
  for (;;) {
    const TParse parse = ParseDecimal(text);
    if (parse.ok) return parse.value;
    const std::size_t before = text.size();
    if (parse.errorPos <= text.size()) text.erase(parse.errorPos - 1, 1);
    if (text.size() > 1 && text.back() == 'e') text.pop_back();
    // A text that stops only at its end ("4E", "4e+") loses its last character, so
    // the loop always comes to an end.
    if (text.size() == before && !text.empty()) text.pop_back();
    if (text.empty()) return TDecimal{};
  }
}

double ToDouble(const TDecimal& d) {
  if (d.digits.empty()) return 0;
  const std::string text = d.digits + "e" + std::to_string(d.exponent);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return d.negative ? -value : value;
}

// The integer part of 100 x d, without going through floating point.
int TruncTimes100(const TDecimal& d) {
  const long shift = d.exponent + 2;
  std::string digits = d.digits;
  if (shift < 0) {
    // erase, not resize: the same cut, and nothing a compiler could take for growing the string.
    const auto dropped = static_cast<std::size_t>(-shift);
    digits.erase(digits.size() > dropped ? digits.size() - dropped : 0);
  }
  const std::size_t firstNonZero = std::min(digits.find_first_not_of('0'), digits.size());
  digits.erase(0, firstNonZero);
  if (shift > 0 && !digits.empty()) digits.append(static_cast<std::size_t>(std::min(shift, 20L)), '0');
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(d.negative ? -value : value);
}

// The quirk of old version blocks with single-byte keys: the ten bytes just behind
// "FileVersion" and its terminating zero, when the key lies in the first 255 bytes.
bool FindSingleByteFileVersion(const std::vector<std::uint8_t>& block, std::string& value) {
  constexpr std::string_view kKey = "FileVersion";
  const std::string_view head(reinterpret_cast<const char*>(block.data()), std::min<std::size_t>(block.size(), 255));
  const auto at = head.find(kKey);
  if (at == std::string_view::npos) return false;
  // A block that ends sooner gives what it holds, never bytes beyond it.
  const std::size_t start = std::min(at + 12, block.size());
  const std::size_t end = std::min(start + 10, block.size());
  value.assign(block.begin() + static_cast<std::ptrdiff_t>(start), block.begin() + static_cast<std::ptrdiff_t>(end));
  return true;
}

bool QueryText(const std::vector<std::uint8_t>& block, const std::string& path, std::string& value) {
  const auto result = win::VerQueryValue(block, path);
  if (!result) return false;
  value = result->isText ? result->text : std::string(result->data.begin(), result->data.end());
  return true;
}

bool QueryFileVersion(const std::vector<std::uint8_t>& block, std::string& value) {
  if (QueryText(block, "\\StringFileInfo\\040904E4\\FileVersion", value)) return true;
  const auto translations = win::VerQueryTranslations(block);
  if (translations.empty()) return false;
  const std::string table = vcl::Format("%.4X%.4X", translations.front().language, translations.front().codePage);
  return QueryText(block, "\\StringFileInfo\\" + table + "\\FileVersion", value);
}

std::string NamePart(std::string_view path) {
  const auto sep = path.find_last_of("\\/:");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

}  // namespace

std::string GetFileVersionString(std::string_view FileName) {
  if (!vcl::FileExists(FileName)) return kUnknown;
  const std::uint32_t size = win::GetFileVersionInfoSize(FileName);
  if (size == 0) return kUnknown;
  std::vector<std::uint8_t> block(size);
  if (!win::GetFileVersionInfo(FileName, block)) return kUnknown;
  std::string value;
  if (!FindSingleByteFileVersion(block, value) && !QueryFileVersion(block, value)) return kUnknown;
  if (value.size() > kMaxVersionText) value.resize(kMaxVersionText);
  return vcl::Trim(value);
}

double ParseVersionNumber(std::string_view Text) { return ToDouble(ParseVersionDecimal(Text)); }

int GetFileVersionNumber(std::string_view FileName) {
  const std::string text = GetFileVersionString(FileName);
  return text == kUnknown ? 0 : TruncTimes100(ParseVersionDecimal(text));
}

int GetSystemDLLVersion(std::string_view FileName) {
  const std::string name = NamePart(FileName);
  if (const int v = GetFileVersionNumber(win::GetSystemDirectory() + "\\" + name); v != 0) return v;
  const std::string windows = win::GetWindowsDirectory();
  for (const std::string& folder :
       {windows, windows + "\\SYSTEM", std::string("c:\\windows\\system"), std::string("c:\\winnt\\system")}) {
    const std::string path = folder + "\\" + name;
    if (vcl::FileExists(path)) return GetFileVersionNumber(path);
  }
  return 0;
}

// The host keeps no access tokens; the system profile answers whether the user holds
// the built-in Administrators group.
bool IsAdministrator() { return win::IsUserAdministrator(); }

std::optional<std::string> RunningWineNotice() {
  const auto& root = win::CurrentPrefix().Root();
  if (!win::WineServerRunning(root)) return std::nullopt;
  return "Wine programs of the prefix " + win::ToWindowsPath(root) +
         " are running. Setup goes on and hands its registry changes to them, so that none is lost when they end.";
}

void TakePrefix(std::optional<win::ProgramRunLock>& Lock) {
  const std::filesystem::path root = win::CurrentPrefixRoot();
  // A prefix the program refuses (too long, or its folder cannot be made) is left as found:
  // the check of the prefix says why.
  std::error_code ec;
  if (win::Prefix(root).TooLong() || (!std::filesystem::is_directory(root, ec) &&
                                      !std::filesystem::create_directories(root, ec)))
    return;
  Lock.emplace(root, win::PrefixRunLock::Runner::Setup);
  if (Lock->held()) return;
  // Named through the prefix's drives as they are: a refused program lays nothing out.
  const engine::IEInstall refusal = engine::RunLockRefusal(Lock->lock(), win::ToWindowsPath(root, win::Prefix(root)));
  Lock.reset();
  throw refusal;
}

void MakeMissingPrefixWithWine() {
  const std::filesystem::path root = win::DefaultPrefixRoot();
  // An existing folder without a machine hive is made too: Wine keeps what it holds (a
  // user's hive with their locale), and a prefix laid out by us instead would lack Wine's
  // system libraries and be brought up to date by Wine's next start, in a window of its own.
  std::error_code ec;
  const bool notAFolder = std::filesystem::exists(root, ec) && !std::filesystem::is_directory(root, ec);
  if (win::PrefixMade(root) || notAFolder || !win::FindOnPath("wine")) return;
  // A prefix the program refuses is not made either.
  if (win::Prefix(root).TooLong()) return;
  vcl::RegisterControlClasses();
  dialogs::TInstallStatusForm status(nullptr);
  vcl::TLabel& label = *status.lblMessage;
  label.SetCaption("Setup is preparing Wine's Windows folders for the installation. This takes a few seconds...");
  label.SetAutoSize(false);
  label.SetAutoSize(true);
  status.SetWidth(label.Width() + status.pnlBack->Left() + status.pnlMessage->Left() + label.Left() + 25);
  status.SetLeft((vcl::Screen().Width() - status.Width()) / 2);
  status.Show();
  vcl::Application().ProcessMessages();
  // A prefix Wine could not make is named at once: laid out by us instead, it would lack Wine's
  // hives and fail only at the installation's last write, after every question.
  win::MakePrefixWithWine(root, [] { vcl::Application().ProcessMessages(); });
  status.Hide();
}

}  // namespace setup
