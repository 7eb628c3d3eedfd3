// INI profile strings over the prefix, read and written as the Windows profile routines do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {

// One line of an INI file as the profile routines read it; the whole-file INI class
// of the class library reads through the same rules.
struct IniLine {
  enum class Kind { Other, Section, Key };
  std::string text;  // as it stands in the file, kept when the line is not touched
  Kind kind = Kind::Other;
  std::string name;   // section or key name, trimmed
  std::string value;  // trimmed
};
IniLine ParseIniLine(std::string text);
// Without the blanks (spaces and tabs) around it, as names and values are read.
std::string_view TrimIniBlanks(std::string_view s);
// Whether the entry can be written as lines that read back as the same section, key and
// value: no line break anywhere, a section name that is not empty and holds no "]", a key
// that holds no "=" and does not begin with "[" or ";" (it would read as a section, as
// a key of another name or as a comment). A missing key or value is not looked at.
bool IsWritableIniEntry(std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value);
// Lines end in LF or CR LF; a last line without a break counts.
std::vector<IniLine> ParseIniText(const std::string& content);
// Replaces a file (a Windows path, a relative one taken from the current folder) whole
// with the lines' texts, each ending in CR LF: written beside it, synced and renamed
// over, so a crash leaves the old file or the new one. False with GetLastError.
bool StoreIniFile(std::string_view fileName, const std::vector<IniLine>& lines);

// File names are Windows paths; a bare name lies in the Windows folder. Sections and
// keys match without regard to case. The value is trimmed and loses one pair of
// enclosing quotes; a missing key gives the default without its trailing blanks.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::string_view fileName);

// Sets Key=Value in the section, creating the file and the section as needed and
// keeping every other line. No key deletes the whole section, no value deletes the
// key. The file is replaced whole (CRLF lines), so a crash leaves the old or the new
// one. False with GetLastError on failure; on the Windows 95 family a file above
// 64 KB is refused (ERROR_NOT_ENOUGH_MEMORY), as that family's routines refuse it.
bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view fileName);

// The keys of a section in file order, and the same with their values.
std::vector<std::string> GetPrivateProfileSectionKeys(std::string_view section, std::string_view fileName);
std::vector<std::pair<std::string, std::string>> GetPrivateProfileSection(std::string_view section,
                                                                          std::string_view fileName);

}  // namespace win
