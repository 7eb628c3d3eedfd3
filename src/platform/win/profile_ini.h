// INI profile strings over the prefix, read and written as the Windows profile routines do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {

// File names are Windows paths; a bare name lies in the Windows folder. Sections and
// keys match without regard to case. The value is trimmed and loses one pair of
// enclosing quotes; a missing key gives the default without its trailing blanks.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::string_view fileName);

// Sets Key=Value in the section, creating the file and the section as needed and
// keeping every other line. No key deletes the whole section, no value deletes the
// key. The file is replaced whole (CRLF lines), so a crash leaves the old or the new
// one. False with GetLastError on failure.
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view fileName);

// The keys of a section in file order, and the same with their values.
std::vector<std::string> GetPrivateProfileSectionKeys(std::string_view section,
                                                      std::string_view fileName);
std::vector<std::pair<std::string, std::string>> GetPrivateProfileSection(
    std::string_view section, std::string_view fileName);

}  // namespace win
