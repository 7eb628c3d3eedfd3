/*
 * Treats an INI file as a list of classified lines: a call turns the file name into a host path,
 * parses the whole content, finds or changes lines by index and, when something changed, writes
 * the whole file back. Sections and keys are matched on the ANSI text, while a line of a Unicode
 * file also carries its UTF-8 form, so untouched lines are written back from that. No state is
 * kept between calls. The encoding found while loading has to be handed on to the store, or the
 * file would change its encoding.
 */
#include "platform/win/profile_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/restart_work.h"
#include "platform/win/system_profile.h"

namespace fs = std::filesystem;

namespace win {
namespace {

using IniLines = std::vector<IniLine>;

// An absent key or value counts as having no break, so the deleting forms of a write pass.
bool HasLineBreak(std::optional<std::string_view> s) { return s && s->find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// The result is a view into s and lives no longer than the text behind it. Text of blanks alone
// gives an empty view; " a b " has its first character at 1 and its last at 3, so 3 characters are
// taken.
std::string_view TrimIniBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsWritableIniEntry(std::string_view section, std::optional<std::string_view> key,
                        std::optional<std::string_view> value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  // ParseIniLine ends a section name at the first "]", so "a]b" would read back as "a".
  if (TrimIniBlanks(section).empty() || section.find(']') != std::string_view::npos) return false;
  if (!key) return true;
  const std::string_view name = TrimIniBlanks(*key);
  // The name is judged trimmed, as ParseIniLine will see it: "  ;x" would read back as a comment.
  // The empty test has to precede front(). An empty key passes, because "=v" parses as a key line
  // with an empty name.
  return name.find('=') == std::string_view::npos && (name.empty() || (name.front() != '[' && name.front() != ';'));
}

// The first character that is not a blank decides the kind: "[" a section, ";" or nothing Other,
// all else a key.
IniLine ParseIniLine(std::string text) {
  IniLine line;
  const std::string_view t = TrimIniBlanks(text);
  if (!t.empty() && t.front() == '[') {
    line.kind = IniLine::Kind::Section;
    // For "[Run] x" the "]" is at 4, so 3 characters from 1 give "Run". Without a "]" the count is
    // huge and substr cuts it to the rest, so "[Run" also gives "Run".
    line.name = TrimIniBlanks(t.substr(1, t.find(']') - 1));
  } else if (!t.empty() && t.front() != ';') {
    line.kind = IniLine::Kind::Key;
    const auto eq = t.find('=');
    // Without "=" the whole line is the name and the value stays empty. Only the first "="
    // divides, so "a=b=c" has the value "b=c".
    line.name = TrimIniBlanks(t.substr(0, eq));
    if (eq != std::string_view::npos) line.value = TrimIniBlanks(t.substr(eq + 1));
  }
  // t is a view into text, so the move has to wait until name and value are copied out.
  line.text = std::move(text);
  return line;
}

// Builds the ANSI line from the parsed name, and for a line of a Unicode file also the UTF-8 form.
// That one takes its name from the stored UTF-8 text, since characters outside the ANSI code page
// would be lost on the way through key.name.
IniLine WithIniValue(const IniLine& key, std::string_view value) {
  IniLine line = ParseIniLine(key.name + "=" + std::string(value));
  if (!key.unicode.empty())
    line.unicode = std::string(TrimIniBlanks(key.unicode.substr(0, key.unicode.find('=')))) + "=" + AnsiToUtf8(value);
  return line;
}

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF", kUtf16LEMark = "\xFF\xFE", kUtf16BEMark = "\xFE\xFF";

// No mark is the beginning of another, so the order of the tests does not matter. UTF-8 text
// without a mark counts as ANSI, and so does empty content.
IniEncoding EncodingOf(std::string_view content) {
  if (content.starts_with(kUtf8Mark)) return IniEncoding::Utf8;
  if (content.starts_with(kUtf16LEMark)) return IniEncoding::Utf16LE;
  if (content.starts_with(kUtf16BEMark)) return IniEncoding::Utf16BE;
  return IniEncoding::Ansi;
}

std::string_view MarkOf(IniEncoding encoding) {
  switch (encoding) {
    case IniEncoding::Utf8:
      return kUtf8Mark;
    case IniEncoding::Utf16LE:
      return kUtf16LEMark;
    case IniEncoding::Utf16BE:
      return kUtf16BEMark;
    default:
      return {};
  }
}

bool IsUtf16(IniEncoding encoding) { return encoding == IniEncoding::Utf16LE || encoding == IniEncoding::Utf16BE; }

// UTF-16 text after its mark, as UTF-8; a last odd byte is no character and goes.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    // In little-endian text the low byte comes first: 41 00 gives lo 0x41 and hi 0, the unit
    // 0x0041. Going through unsigned char matters, because a negative char would set all the upper
    // bits of the unit.
    const auto hi = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
    const auto lo = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
    units[i] = static_cast<char16_t>(hi << 8 | lo);
  }
  return Utf16ToUtf8(units);
}

// The reverse of DecodeUtf16. It adds no byte-order mark; IniFileBytes puts that in front.
std::string EncodeUtf16(std::string_view utf8, bool bigEndian) {
  std::string bytes;
  for (char16_t unit : Utf8ToUtf16(utf8)) {
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? hi : lo;
    bytes += bigEndian ? lo : hi;
  }
  return bytes;
}

}  // namespace

IniLines ParseIniText(const std::string& content, IniEncoding* encoding) {
  const IniEncoding found = EncodingOf(content);
  if (encoding) *encoding = found;
  const std::string_view body = std::string_view(content).substr(MarkOf(found).size());
  // UTF-16 is decoded before the text is split, because a byte 0x0A there can be one half of
  // another character.
  const std::string text = IsUtf16(found) ? DecodeUtf16(body, found == IniEncoding::Utf16BE) : std::string(body);
  IniLines lines;
  std::size_t start = 0;
  // "a\r\nb" gives "a" (end 2, stop 1) and then "b" from 3. A text ending in a line break gives no
  // extra empty line, since start then equals the size.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end;
    // The comparison with start protects an empty line, where stop - 1 would lie before the line.
    // Just one CR is dropped.
    if (stop > start && text[stop - 1] == '\r') --stop;
    std::string line = text.substr(start, stop - start);
    if (found != IniEncoding::Ansi) {
      // Lookups use the ANSI form, and the UTF-8 form is what a rewrite puts back.
      lines.push_back(ParseIniLine(Utf8ToAnsi(line)));
      lines.back().unicode = std::move(line);
    } else {
      lines.push_back(ParseIniLine(std::move(line)));
    }
    start = end + 1;
  }
  return lines;
}

namespace {

// A bare file name means the Windows folder, as the profile routines take it.
std::string ProfilePath(std::string_view fileName) {
  if (fileName.find_first_of("\\/:") == std::string_view::npos) {
    return GetWindowsDirectory() + "\\" + std::string(fileName);
  }
  return std::string(fileName);
}

std::optional<std::string> ReadProfile(std::string_view fileName) {
  const auto p = ResolvePath(ProfilePath(fileName));
  std::error_code ec;
  if (!p || !fs::is_regular_file(*p, ec)) return std::nullopt;
  std::ifstream in(*p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing file and an empty one both give no lines. Without a file encoding is not set, so
// callers preset the one a new file shall get.
IniLines LoadProfile(std::string_view fileName, IniEncoding* encoding = nullptr) {
  const auto content = ReadProfile(fileName);
  return content ? ParseIniText(*content, encoding) : IniLines{};
}

// Gives lines.size() when there is no such section. With from, a caller can go on to further
// sections of the same name.
std::size_t FindSection(const IniLines& lines, std::string_view section, std::size_t from = 0) {
  const std::string_view wanted = TrimIniBlanks(section);
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].kind == IniLine::Kind::Section && lstrcmpi(lines[i].name, wanted) == 0) return i;
  }
  return lines.size();
}

// The index after the section's last line, which is the next header or lines.size(). Blank lines
// and comments before the next header belong to this section.
std::size_t SectionEnd(const IniLines& lines, std::size_t header) {
  std::size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != IniLine::Kind::Section) ++i;
  return i;
}

// A miss gives the section's end, not lines.size(), so callers test the result with IsKeyAt.
std::size_t FindKey(const IniLines& lines, std::size_t header, std::string_view key) {
  const std::string_view wanted = TrimIniBlanks(key);
  const std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == IniLine::Kind::Key && lstrcmpi(lines[i].name, wanted) == 0) return i;
  }
  return end;
}

// Tells a hit of FindKey from a miss: the section's end is either past the vector or a header,
// never a key line.
bool IsKeyAt(const IniLines& lines, std::size_t i) { return i < lines.size() && lines[i].kind == IniLine::Kind::Key; }

std::string Unquote(std::string_view value) {
  // The size test keeps a lone quote from serving as both ends. The two ends must be the same
  // character, and only one pair goes.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

bool DeleteSection(IniLines& lines, std::string_view section) {
  bool changed = false;
  // Every section of this name goes. The erase moves the following lines down to h, so the search
  // resumes at h; from h + 1 it would skip a second section standing directly behind.
  for (std::size_t h = FindSection(lines, section); h < lines.size(); h = FindSection(lines, section, h)) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(h),
                lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(lines, h)));
    changed = true;
  }
  return changed;
}

bool DeleteKey(IniLines& lines, std::string_view section, std::string_view key) {
  bool changed = false;
  // The header stays in place here, so the search for the next section of this name starts behind
  // it. The inner loop repeats until the key is gone, as a key may stand several times.
  for (std::size_t h = FindSection(lines, section); h < lines.size(); h = FindSection(lines, section, h + 1)) {
    for (std::size_t k = FindKey(lines, h, key); IsKeyAt(lines, k); k = FindKey(lines, h, key)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
      changed = true;
    }
  }
  return changed;
}

// Changes the first matching key of the first matching section; later ones of the same name stay
// as they are.
void SetKey(IniLines& lines, std::string_view section, std::string_view key, std::string_view value) {
  const std::size_t header = FindSection(lines, section);
  if (header == lines.size()) {
    // One blank line sets a new section apart, unless the file is empty or already ends in a blank
    // line.
    if (!lines.empty() && !TrimIniBlanks(lines.back().text).empty()) lines.push_back(ParseIniLine(""));
    lines.push_back(ParseIniLine("[" + std::string(section) + "]"));
    lines.push_back(ParseIniLine(std::string(key) + "=" + std::string(value)));
    return;
  }
  const std::size_t k = FindKey(lines, header, key);
  if (IsKeyAt(lines, k)) {
    // The key keeps the spelling it has in the file.
    lines[k] = WithIniValue(lines[k], value);
    return;
  }
  // A new key follows the section's last line that is not blank.
  std::size_t at = SectionEnd(lines, header);
  while (at > header + 1 && TrimIniBlanks(lines[at - 1].text).empty()) --at;
  // With "[A]", "x=1", "" the section ends at 3 and at steps back to 2, so the blank line stays
  // between the sections. at never falls below header + 1, which keeps the key under its header.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
               ParseIniLine(std::string(key) + "=" + std::string(value)));
}

// The folder was there a moment ago: a name that went missing on the way is a path's.
std::uint32_t WriteError(int err) {
  const std::uint32_t code = ErrorFromErrno(err);
  return err == ENOENT ? ERROR_PATH_NOT_FOUND : code;
}

// The lines as the file's bytes: ANSI as they are, or in the file's Unicode encoding.
std::string IniFileBytes(const IniLines& lines, IniEncoding encoding) {
  // Each line gets CR LF, so a file with LF breaks, or without one at its end, comes out changed
  // there.
  std::string text;
  if (encoding == IniEncoding::Ansi) {
    for (const auto& line : lines) text += line.text + "\r\n";
    return text;
  }
  // A line made from ANSI text alone has no UTF-8 form yet and is converted here. A blank line
  // read from the file has none either and stays blank.
  for (const auto& line : lines) text += (line.unicode.empty() ? AnsiToUtf8(line.text) : line.unicode) + "\r\n";
  return std::string(MarkOf(encoding)) +
         (IsUtf16(encoding) ? EncodeUtf16(text, encoding == IniEncoding::Utf16BE) : text);
}

// Writes the whole file beside the old one and renames it over, so a crash leaves
// either the old file or the new one, never half of one.
bool StoreProfile(const fs::path& path, const IniLines& lines, IniEncoding encoding) {
  std::error_code ec;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // The write bits are checked by hand because a rename needs rights on the folder only and would
  // replace a read-only file.
  if (exists && (S_ISDIR(st.st_mode) || (st.st_mode & 0222) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // A link at path is replaced by the file, never written through.
  const fs::path& target = path;
  if (!fs::is_directory(target.parent_path(), ec)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (const int err = WriteFileAtomically(target, IniFileBytes(lines, encoding)); err != 0) {
    SetLastError(WriteError(err));
    return false;
  }
  NotePlacedEntry(target);
  SetLastError(ERROR_SUCCESS);
  return true;
}

// The 95 family's profile routines keep a file in one 64 KB segment.
constexpr std::uintmax_t kWin95ProfileLimit = 65535;

// False when the size cannot be read, as for a file yet to be created. A file of 65535 bytes is
// still accepted, one of 65536 is not; the size before the change counts.
bool TooLargeForProfileRoutines(const fs::path& path) {
  OSVERSIONINFO info;
  if (!GetVersionEx(info) || info.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS) return false;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return !ec && size > kWin95ProfileLimit;
}

}  // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::string_view fileName) {
  const IniLines lines = LoadProfile(fileName);
  const std::size_t header = FindSection(lines, section);
  if (header < lines.size()) {
    const std::size_t k = FindKey(lines, header, key);
    // A key that is there with an empty value gives "", not the default.
    if (IsKeyAt(lines, k)) return Unquote(lines[k].value);
  }
  const auto last = defaultValue.find_last_not_of(' ');
  // "ab  " has its last other character at 1, so 2 characters stay. A default of spaces alone
  // gives an empty string, and tabs are kept.
  return std::string(defaultValue.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, std::string_view fileName) {
  // A line break would let a value write lines of its own (a [Rename] entry, say), and a
  // key like "[x" would start a section that takes the keys after it.
  if (!IsWritableIniEntry(section, key, value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string path = ProfilePath(fileName);
  const auto resolved = ResolvePath(path);
  if (!resolved) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (TooLargeForProfileRoutines(*resolved)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Stays Ansi when there is no file yet, so a new file is written without a mark.
  IniEncoding encoding = IniEncoding::Ansi;
  IniLines lines = LoadProfile(fileName, &encoding);
  bool changed = true;
  // Without a key the value is not looked at: the section goes.
  if (!key) {
    changed = DeleteSection(lines, section);
  } else if (!value) {
    changed = DeleteKey(lines, section, *key);
  } else {
    SetKey(lines, section, *key, *value);
  }
  // Deleting what is not there succeeds without a write, so it does not create a file either.
  if (!changed) {
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  return StoreProfile(*resolved, lines, encoding);
}

// Takes the name as it stands: unlike the profile calls, a bare name is not sent to the Windows
// folder and the 64 KB limit is not applied.
bool StoreIniFile(std::string_view fileName, const std::vector<IniLine>& lines, IniEncoding encoding) {
  const auto resolved = ResolvePath(fileName);
  if (!resolved) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return StoreProfile(*resolved, lines, encoding);
}

bool RemovePrivateProfileEntry(std::string_view section, std::string_view key, std::string_view value,
                               std::string_view fileName) {
  const std::string path = ProfilePath(fileName);
  const auto resolved = ResolvePath(path);
  if (!resolved) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  IniEncoding encoding = IniEncoding::Ansi;
  IniLines lines = LoadProfile(fileName, &encoding);
  const std::size_t header = FindSection(lines, section);
  if (header < lines.size()) {
    const std::size_t end = SectionEnd(lines, header);
    for (std::size_t i = header + 1; i < end; ++i)
      if (lines[i].kind == IniLine::Kind::Key && lstrcmpi(lines[i].name, TrimIniBlanks(key)) == 0 &&
          lstrcmpi(Unquote(lines[i].value), value) == 0) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
        // Returns at once, because after the erase i and end no longer fit the lines.
        return StoreProfile(*resolved, lines, encoding);
      }
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Repeated keys each give an entry, in file order; comments and blank lines give none.
std::vector<std::pair<std::string, std::string>> GetPrivateProfileSection(std::string_view section,
                                                                          std::string_view fileName) {
  const IniLines lines = LoadProfile(fileName);
  std::vector<std::pair<std::string, std::string>> entries;
  const std::size_t header = FindSection(lines, section);
  if (header == lines.size()) return entries;
  const std::size_t end = SectionEnd(lines, header);
  for (std::size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == IniLine::Kind::Key) entries.emplace_back(lines[i].name, Unquote(lines[i].value));
  }
  return entries;
}

std::vector<std::string> GetPrivateProfileSectionKeys(std::string_view section, std::string_view fileName) {
  std::vector<std::string> keys;
  for (auto& entry : GetPrivateProfileSection(section, fileName)) keys.push_back(std::move(entry.first));
  return keys;
}

}  // namespace win
