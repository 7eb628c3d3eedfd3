// INI files as the profile routines and the whole-file INI class read them, asked for
// every section and key the file names; and the same input as names written and read
// back: its first line a section, the next lines keys.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/vcl/bigini.h"
#include "platform/win/files.h"
#include "platform/win/profile_ini.h"

namespace {

void ReadAsFile(const std::string& input, const std::string& file) {
  const auto lines = win::ParseIniText(input);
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
}

std::vector<std::string> Split(const std::string& input) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() < 9) {
    const std::size_t end = input.find('\n', start);
    parts.push_back(input.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Every key written reads back its value, or that of a later key of the same name, at
// once and after the file was written and read again; a refused key is only refused.
void WriteAndReadBack(const std::string& input, const std::string& file,
                      const std::function<std::unique_ptr<vcl::TCustomIniFile>()>& open) {
  const std::vector<std::string> parts = Split(input);
  const std::string& section = parts[0];
  win::DeleteFile(file);
  std::vector<std::size_t> written;
  const auto check = [&](vcl::TCustomIniFile& ini) {
    for (std::size_t i : written) {
      const std::string value = ini.ReadString(section, parts[i], "none");
      if (value.size() < 2 || value[0] != 'v' || static_cast<std::size_t>(value[1] - '0') < i) std::abort();
    }
  };
  {
    auto ini = open();
    for (std::size_t i = 1; i < parts.size(); ++i) {
      try {
        ini->WriteString(section, parts[i], "v" + std::to_string(i));
      } catch (const vcl::EIniFileException&) {
        continue;
      }
      written.push_back(i);
      check(*ini);
    }
    ini->UpdateFile();
  }
  auto again = open();
  check(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string file = fuzz::WriteToDriveC("fuzz.ini", data, size);
  ReadAsFile(input, file);
  const std::string written = "C:\\fuzz\\written.ini";
  WriteAndReadBack(input, written, [&] { return std::make_unique<vcl::TBigIniFile>(written); });
  WriteAndReadBack(input, written, [&] { return std::make_unique<vcl::TIniFile>(written); });
  return 0;
}
