#include "platform/win/system_profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"

namespace win {
namespace {

struct VersionOverride {
  std::uint32_t platformId, major, minor, build;
};

struct Overrides {
  std::optional<VersionOverride> version;
  bool failGetVersionEx = false;
  std::optional<std::uint16_t> langId;
  std::optional<bool> administrator;
};

Overrides& Current() {
  static Overrides overrides;
  return overrides;
}

// What a prefix says nothing about looks like Wine's own default machine.
constexpr VersionOverride kDefaultVersion{VER_PLATFORM_WIN32_NT, 10, 0, 19045};

struct LocaleName {
  std::string_view name;  // language, or language_TERRITORY
  std::uint16_t langId;
};

// The languages of the installer's text tables and their usual neighbours; a
// territory not listed falls back to its language's default.
constexpr LocaleName kLocales[] = {
    {"en", 0x0409},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0c09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"de", 0x0407},    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0c07}, {"fr", 0x040c},
    {"fr_FR", 0x040c}, {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c}, {"it", 0x0410},    {"it_CH", 0x0810},
    {"es", 0x0c0a},    {"es_MX", 0x080a}, {"nl", 0x0413},    {"nl_BE", 0x0813}, {"pt", 0x0816},    {"pt_BR", 0x0416},
    {"sv", 0x041d},    {"da", 0x0406},    {"nb", 0x0414},    {"no", 0x0414},    {"nn", 0x0814},    {"fi", 0x040b},
    {"pl", 0x0415},    {"cs", 0x0405},    {"sk", 0x041b},    {"sl", 0x0424},    {"hr", 0x041a},    {"hu", 0x040e},
    {"ro", 0x0418},    {"ru", 0x0419},    {"uk", 0x0422},    {"el", 0x0408},    {"tr", 0x041f},    {"he", 0x040d},
    {"ar", 0x0401},    {"ja", 0x0411},    {"ko", 0x0412},    {"zh", 0x0804},    {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
    {"zh_HK", 0x0c04}, {"zh_SG", 0x1004},
};

// The names Wine's configuration gives the versions it can pretend to be.
struct WineVersion {
  std::string_view name;
  VersionOverride version;
};
constexpr WineVersion kWineVersions[] = {
    {"win11", {VER_PLATFORM_WIN32_NT, 10, 0, 22000}},
    {"win10", {VER_PLATFORM_WIN32_NT, 10, 0, 19045}},
    {"win81", {VER_PLATFORM_WIN32_NT, 6, 3, 9600}},
    {"win8", {VER_PLATFORM_WIN32_NT, 6, 2, 9200}},
    {"win2008r2", {VER_PLATFORM_WIN32_NT, 6, 1, 7601}},
    {"win7", {VER_PLATFORM_WIN32_NT, 6, 1, 7601}},
    {"win2008", {VER_PLATFORM_WIN32_NT, 6, 0, 6002}},
    {"vista", {VER_PLATFORM_WIN32_NT, 6, 0, 6002}},
    {"win2003", {VER_PLATFORM_WIN32_NT, 5, 2, 3790}},
    {"winxp64", {VER_PLATFORM_WIN32_NT, 5, 2, 3790}},
    {"winxp", {VER_PLATFORM_WIN32_NT, 5, 1, 2600}},
    {"win2k", {VER_PLATFORM_WIN32_NT, 5, 0, 2195}},
    {"nt40", {VER_PLATFORM_WIN32_NT, 4, 0, 1381}},
    {"nt351", {VER_PLATFORM_WIN32_NT, 3, 51, 1057}},
    {"winme", {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000}},
    {"win98", {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222}},
    {"win95", {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950}},
    {"win31", {VER_PLATFORM_WIN32s, 3, 10, 0}},
    {"win30", {VER_PLATFORM_WIN32s, 3, 0, 0}},
    {"win20", {VER_PLATFORM_WIN32s, 2, 0, 0}},
};

std::optional<std::uint32_t> ReadDword(HKEY root, const char* key, const char* name) {
  RegKey h;
  if (h.Open(root, key, KEY_READ) != ERROR_SUCCESS) return std::nullopt;
  std::uint32_t type = 0, value = 0, size = sizeof value;
  const bool ok = RegQueryValueEx(h.get(), name, &type, &value, &size) == ERROR_SUCCESS && type == REG_DWORD;
  return ok ? std::optional<std::uint32_t>(value) : std::nullopt;
}

// "4.10.2222" or "6.1": the numbers that are there, the rest 0.
VersionOverride ParseVersion(std::uint32_t platform, const std::string& text) {
  VersionOverride v{platform, 0, 0, 0};
  std::uint32_t* parts[] = {&v.major, &v.minor, &v.build};
  std::size_t part = 0;
  for (char c : text) {
    if (c == '.') {
      if (++part == 3) break;
    } else if (c >= '0' && c <= '9') {
      *parts[part] = *parts[part] * 10 + static_cast<std::uint32_t>(c - '0');
    } else {
      break;
    }
  }
  return v;
}

// Where Wine keeps it, in the order Wine looks: its own setting, the NT key, the
// Windows 95-family key.
std::optional<VersionOverride> VersionFromPrefix() {
  if (auto wine = ReadRegText(HKEY_CURRENT_USER, "Software\\Wine", "Version")) {
    for (const auto& w : kWineVersions)
      if (lstrcmpi(*wine, w.name) == 0) return w.version;
  }
  const char* nt = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  if (auto current = ReadRegText(HKEY_LOCAL_MACHINE, nt, "CurrentVersion")) {
    VersionOverride v = ParseVersion(VER_PLATFORM_WIN32_NT, *current);
    auto major = ReadDword(HKEY_LOCAL_MACHINE, nt, "CurrentMajorVersionNumber");
    auto minor = ReadDword(HKEY_LOCAL_MACHINE, nt, "CurrentMinorVersionNumber");
    if (major && minor) {
      v.major = *major;
      v.minor = *minor;
    }
    if (auto build = ReadRegText(HKEY_LOCAL_MACHINE, nt, "CurrentBuildNumber"))
      v.build = ParseVersion(VER_PLATFORM_WIN32_NT, *build).major;
    return v;
  }
  if (auto number = ReadRegText(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "VersionNumber"))
    return ParseVersion(VER_PLATFORM_WIN32_WINDOWS, *number);
  return std::nullopt;
}

std::optional<std::uint16_t> LookUpLocale(std::string_view name) {
  for (const auto& l : kLocales)
    if (l.name == name) return l.langId;
  return std::nullopt;
}

}  // namespace

std::uint16_t LangIdFromLocaleName(std::string_view locale) {
  // "de_AT.UTF-8@euro" -> "de_AT"; "C" and "POSIX" say nothing about a language.
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  if (auto id = LookUpLocale(base)) return *id;
  if (auto id = LookUpLocale(base.substr(0, base.find('_')))) return *id;
  return 0x0409;
}

namespace {

std::uint16_t LangIdFromEnvironment() {
  for (const char* var : {"LC_ALL", "LANG"}) {
    if (const char* value = std::getenv(var); value && *value) return LangIdFromLocaleName(value);
  }
  return 0x0409;
}

}  // namespace

bool GetVersionEx(OSVERSIONINFO& info) {
  if (info.dwOSVersionInfoSize != 148 || Current().failGetVersionEx) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const VersionOverride v = Current().version ? *Current().version : VersionFromPrefix().value_or(kDefaultVersion);
  info.dwPlatformId = v.platformId;
  info.dwMajorVersion = v.major;
  info.dwMinorVersion = v.minor;
  info.dwBuildNumber = v.build;
  info.szCSDVersion.clear();
  return true;
}

std::uint16_t GetUserDefaultLangID() {
  if (Current().langId) return *Current().langId;
  // Wine keeps the user's locale as a hexadecimal locale id; its low word is the language.
  if (auto locale = ReadRegText(HKEY_CURRENT_USER, "Control Panel\\International", "Locale")) {
    char* end = nullptr;
    const unsigned long lcid = std::strtoul(locale->c_str(), &end, 16);
    if (end != locale->c_str() && *end == '\0' && (lcid & 0xFFFF) != 0)
      return static_cast<std::uint16_t>(lcid & 0xFFFF);
  }
  return LangIdFromEnvironment();
}

unsigned GetACP() {
  // Primary language -> ANSI code page; every other language writes in 1252.
  static constexpr std::pair<std::uint16_t, unsigned> kCodePages[] = {
      {0x11, 932},  {0x12, 949},  {0x1E, 874},  {0x05, 1250}, {0x0E, 1250}, {0x15, 1250}, {0x18, 1250},
      {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250}, {0x24, 1250}, {0x02, 1251}, {0x19, 1251}, {0x22, 1251},
      {0x23, 1251}, {0x2F, 1251}, {0x08, 1253}, {0x1F, 1254}, {0x0D, 1255}, {0x01, 1256}, {0x20, 1256},
      {0x29, 1256}, {0x25, 1257}, {0x26, 1257}, {0x27, 1257}, {0x2A, 1258}};
  const std::uint16_t langId = GetUserDefaultLangID();
  const std::uint16_t primary = langId & 0x3FF;
  // Taiwan, Hong Kong and Macao write the traditional script.
  if (primary == 0x04) return (langId == 0x0404 || langId == 0x0C04 || langId == 0x1404) ? 950 : 936;
  for (const auto& [language, codePage] : kCodePages)
    if (language == primary) return codePage;
  return 1252;
}

namespace {

// The file may be written by this user (the effective ids, as a write would be made); a
// file not there yet, when its folder takes new files.
bool MayWrite(const std::filesystem::path& file) {
  if (::faccessat(AT_FDCWD, file.c_str(), F_OK, AT_EACCESS) == 0)
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
  return ::faccessat(AT_FDCWD, file.parent_path().c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

// What an administrator has on Windows, the prefix grants as write access to its machine-wide
// part: the machine's hive and the Windows folder.
bool IsUserAdministrator() {
  if (Current().administrator) return *Current().administrator;
  const std::filesystem::path& root = CurrentPrefix().Root();
  return MayWrite(root / "system.reg") && MayWrite(root / "drive_c" / "windows");
}

namespace testing {

void SetWindowsVersion(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  Current().version = VersionOverride{platformId, major, minor, build};
}
void FailGetVersionEx(bool fail) { Current().failGetVersionEx = fail; }
void SetUserDefaultLangID(std::uint16_t langId) { Current().langId = langId; }
void SetAdministrator(bool isAdmin) { Current().administrator = isAdmin; }
void ResetSystemProfile() { Current() = Overrides{}; }

}  // namespace testing

}  // namespace win
