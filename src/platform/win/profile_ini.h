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
  // A line of a Unicode file: text, name and value are its ANSI form, and this is the line as
  // it stands in the file (as UTF-8), kept when the line is not touched. Empty otherwise.
  std::string unicode;
};
IniLine ParseIniLine(std::string text);
// The key line with another value, its name spelt as in the file.
IniLine WithIniValue(const IniLine& key, std::string_view value);
// Without the blanks (spaces and tabs) around it, as names and values are read.
std::string_view TrimIniBlanks(std::string_view s);
// Whether the entry can be written as lines that read back as the same section, key and
// value: no line break anywhere, a section name that is not empty and holds no "]", a key
// that holds no "=" and does not begin with "[" or ";" (it would read as a section, as
// a key of another name or as a comment). A missing key or value is not looked at.
bool IsWritableIniEntry(std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value);
// How a file's text is kept: ANSI bytes (anything without a byte-order mark, kept byte for
// byte), or after a byte-order mark UTF-8 or UTF-16 (as Windows editors save "Unicode"),
// whose lines are seen in the ANSI code page. A file is written back in the encoding it was
// read in; the lines not touched stay as they were.
enum class IniEncoding { Ansi, Utf8, Utf16LE, Utf16BE };
// Lines end in LF or CR LF; a last line without a break counts. encoding: what the content
// was found to be.
std::vector<IniLine> ParseIniText(const std::string& content, IniEncoding* encoding = nullptr);
// Replaces a file (a Windows path, a relative one taken from the current folder) whole
// with the lines' texts, each ending in CR LF, in the encoding given: written beside it,
// synced and renamed over, so a crash leaves the old file or the new one. False with
// GetLastError.
bool StoreIniFile(std::string_view fileName, const std::vector<IniLine>& lines,
                  IniEncoding encoding = IniEncoding::Ansi);

// File names are Windows paths; a bare name lies in the Windows folder. Sections and
// keys match without regard to case; a file with a byte-order mark is read and written in
// its encoding (UTF-8 or UTF-16), its text seen in the ANSI code page. The value is trimmed and loses one pair of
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

// Removes the first line of the section with this key and value (as GetPrivateProfileSection
// gives them, letter case aside), keeping every other line, also the other lines of the same
// key (a "[Rename]" section holds many "NUL"). True, changing nothing, when there is none.
bool RemovePrivateProfileEntry(std::string_view section, std::string_view key, std::string_view value,
                               std::string_view fileName);

// The keys of a section in file order, and the same with their values.
std::vector<std::string> GetPrivateProfileSectionKeys(std::string_view section, std::string_view fileName);
std::vector<std::pair<std::string, std::string>> GetPrivateProfileSection(std::string_view section,
                                                                          std::string_view fileName);

}  // namespace win
