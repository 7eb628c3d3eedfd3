#include "platform/win/system_profile.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/win/codepage.h"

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
    {"en", 0x0409},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0c09},
    {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"de", 0x0407},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0c07}, {"fr", 0x040c},
    {"fr_FR", 0x040c}, {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c},
    {"it", 0x0410},    {"it_CH", 0x0810}, {"es", 0x0c0a},    {"es_MX", 0x080a},
    {"nl", 0x0413},    {"nl_BE", 0x0813}, {"pt", 0x0816},    {"pt_BR", 0x0416},
    {"sv", 0x041d},    {"da", 0x0406},    {"nb", 0x0414},    {"no", 0x0414},
    {"nn", 0x0814},    {"fi", 0x040b},    {"pl", 0x0415},    {"cs", 0x0405},
    {"sk", 0x041b},    {"sl", 0x0424},    {"hr", 0x041a},    {"hu", 0x040e},
    {"ro", 0x0418},    {"ru", 0x0419},    {"uk", 0x0422},    {"el", 0x0408},
    {"tr", 0x041f},    {"he", 0x040d},    {"ar", 0x0401},    {"ja", 0x0411},
    {"ko", 0x0412},    {"zh", 0x0804},    {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
    {"zh_HK", 0x0c04}, {"zh_SG", 0x1004},
};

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
    return false;
  }
  const VersionOverride v = Current().version.value_or(kDefaultVersion);
  info.dwPlatformId = v.platformId;
  info.dwMajorVersion = v.major;
  info.dwMinorVersion = v.minor;
  info.dwBuildNumber = v.build;
  info.szCSDVersion.clear();
  return true;
}

std::uint16_t GetUserDefaultLangID() {
  if (Current().langId) return *Current().langId;
  return LangIdFromEnvironment();
}

bool IsUserAdministrator() { return Current().administrator.value_or(true); }

namespace testing {

void SetWindowsVersion(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor,
                       std::uint32_t build) {
  Current().version = VersionOverride{platformId, major, minor, build};
}
void FailGetVersionEx(bool fail) { Current().failGetVersionEx = fail; }
void SetUserDefaultLangID(std::uint16_t langId) { Current().langId = langId; }
void SetAdministrator(bool isAdmin) { Current().administrator = isAdmin; }
void ResetSystemProfile() { Current() = Overrides{}; }

}  // namespace testing

}  // namespace win
