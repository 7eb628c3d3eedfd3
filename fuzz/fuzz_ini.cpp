// INI files as the profile routines and the whole-file INI class read them, asked for
// every section and key the file names.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/vcl/bigini.h"
#include "platform/win/profile_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = fuzz::WriteToDriveC("fuzz.ini", data, size);
  const auto lines = win::ParseIniText(std::string(reinterpret_cast<const char*>(data), size));
  std::string section;
  std::vector<std::pair<std::string, std::string>> asked;
  for (const auto& line : lines) {
    if (line.kind == win::IniLine::Kind::Section) section = line.name;
    if (line.kind == win::IniLine::Kind::Key) asked.emplace_back(section, line.name);
    if (asked.size() > 64) break;
  }
  try {
    vcl::TBigIniFile ini(file);
    for (const auto& [s, key] : asked) {
      (void)win::GetPrivateProfileString(s, key, "none", file);
      (void)ini.ReadString(s, key, "none");
    }
    vcl::TStringList keys;
    ini.ReadSection(section, keys);
    (void)win::GetPrivateProfileSection(section, file);
  } catch (const vcl::Exception&) {
  }
  return 0;
}
