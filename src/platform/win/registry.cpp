#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/prefix.h"

namespace fs = std::filesystem;

namespace win {

RegistryFileError::RegistryFileError(fs::path file, int line, const std::string& what)
    : std::runtime_error(file.string() + (line > 0 ? ":" + std::to_string(line) : std::string()) +
                         ": " + what),
      file_(std::move(file)),
      line_(line) {}

namespace {

// ---------------------------------------------------------------------------------------
// Names compare without regard to case over the letters code page 1252 and the common
// European scripts have; other characters compare as they are.

char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return c % 2 == 0 ? static_cast<char16_t>(c - 1) : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    return c % 2 == 1 ? static_cast<char16_t>(c - 1) : c;
  }
  if (c == 0x192) return 0x191;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = FoldChar(c);
  return out;
}

bool IsStringType(std::uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<std::uint8_t> Utf16Bytes(std::u16string_view s) {
  std::vector<std::uint8_t> out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::u16string BytesUtf16(const std::vector<std::uint8_t>& data) {
  std::u16string out(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

// Keys remember their last change as Windows does: 100 ns units since 1601.
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

std::uint64_t NowFileTime() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kFileTimeUnixEpoch + static_cast<std::uint64_t>(ns / 100);
}

// ---------------------------------------------------------------------------------------
// The tree.

struct Hive;

struct Value {
  std::u16string name;
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

struct Key {
  std::u16string name;
  Key* parent = nullptr;
  Hive* hive = nullptr;
  std::uint64_t modified = 0;
  bool deleted = false;
  bool isVolatile = false;
  bool isLink = false;
  bool isVirtual = false;  // HKEY_USERS: shows the user hives, takes no keys of its own
  std::optional<std::u16string> className;
  std::vector<std::string> extraLines;  // Wine's key options we do not use, kept as read

  // Ordered by folded name, as Wine keeps and writes them; the index vectors give
  // enumeration by number and are rebuilt only after a change.
  std::map<std::u16string, std::shared_ptr<Key>> subkeys;
  std::map<std::u16string, Value> values;

  Key* FindSubkey(std::u16string_view n) const {
    auto it = subkeys.find(Fold(n));
    return it == subkeys.end() ? nullptr : it->second.get();
  }
  Value* FindValue(std::u16string_view n) {
    auto it = values.find(Fold(n));
    return it == values.end() ? nullptr : &it->second;
  }
  const std::vector<Key*>& SubkeyIndex() {
    if (!subkeyIndexValid) {
      subkeyIndex.clear();
      subkeyIndex.reserve(subkeys.size());
      for (auto& [folded, k] : subkeys) subkeyIndex.push_back(k.get());
      subkeyIndexValid = true;
    }
    return subkeyIndex;
  }
  const std::vector<Value*>& ValueIndex() {
    if (!valueIndexValid) {
      valueIndex.clear();
      valueIndex.reserve(values.size());
      for (auto& [folded, v] : values) valueIndex.push_back(&v);
      valueIndexValid = true;
    }
    return valueIndex;
  }
  void SubkeysChanged() { subkeyIndexValid = false; }
  void ValuesChanged() { valueIndexValid = false; }

 private:
  std::vector<Key*> subkeyIndex;
  bool subkeyIndexValid = false;
  std::vector<Value*> valueIndex;
  bool valueIndexValid = false;
};

struct Hive {
  std::string fileName;        // empty: kept in memory only
  std::u16string relativeTo;   // the hive's place below \Registry, as the file's header names it
  std::vector<std::string> options;  // header lines such as "#arch=win32"
  std::shared_ptr<Key> root;
  bool loaded = false;
  bool existedOnDisk = false;
  bool dirty = false;
  std::size_t lastWrittenSize = 0;
  std::optional<RegistryFileError> error;
};

void Touch(Key& key) {
  key.modified = NowFileTime();
  if (key.hive && !key.isVolatile) key.hive->dirty = true;
}

std::shared_ptr<Key> NewKey(std::u16string name, Key* parent, Hive* hive) {
  auto key = std::make_shared<Key>();
  key->name = std::move(name);
  key->parent = parent;
  key->hive = hive;
  key->modified = NowFileTime();
  if (parent) key->isVolatile = parent->isVolatile;
  return key;
}

// Adds a subkey without any check; the caller knows it is missing.
Key* AddSubkey(Key& parent, std::u16string name) {
  std::u16string folded = Fold(name);
  auto key = NewKey(std::move(name), &parent, parent.hive);
  Key* raw = key.get();
  parent.subkeys.emplace(std::move(folded), std::move(key));
  parent.SubkeysChanged();
  return raw;
}

void SetValue(Key& key, std::u16string name, std::uint32_t type, std::vector<std::uint8_t> data) {
  std::u16string folded = Fold(name);
  auto [it, inserted] = key.values.try_emplace(std::move(folded));
  if (inserted) {
    it->second.name = std::move(name);
    key.ValuesChanged();
  }
  it->second.type = type;
  it->second.data = std::move(data);
}

std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find(u'\\', i);
    if (j == std::u16string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// ---------------------------------------------------------------------------------------
// Reading Wine's text format.

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

class HiveParser {
 public:
  HiveParser(const fs::path& file, std::string_view text, Hive& hive)
      : file_(file), text_(text), hive_(hive) {}

  void Parse() {
    std::string_view line;
    if (!NextLine(line) || line != "WINE REGISTRY Version 2")
      Fail("not a registry file (the first line must be \"WINE REGISTRY Version 2\")");
    Key* current = nullptr;
    while (NextLine(line)) {
      if (line.empty()) continue;
      switch (line[0]) {
        case ';':
          ReadComment(line);
          break;
        case '#':
          if (current)
            ReadKeyOption(*current, line);
          else
            hive_.options.emplace_back(line);
          break;
        case '[':
          current = ReadKeyHeader(line);
          break;
        case '@':
        case '"':
          if (!current) Fail("value outside of any key");
          ReadValue(*current, line);
          break;
        default:
          Fail("unexpected text");
      }
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const { throw RegistryFileError(file_, line_, what); }

  bool NextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++line_;
    return true;
  }

  void ReadComment(std::string_view line) {
    constexpr std::string_view kRelative = ";; All keys relative to ";
    if (line.substr(0, kRelative.size()) != kRelative) return;
    std::size_t i = kRelative.size();
    std::u16string path = ReadText(line, i, '\0');
    while (!path.empty() && path.front() == u'\\') path.erase(0, 1);
    hive_.relativeTo = path;
  }

  // Text up to the unescaped close character (to the end of the line when close is 0).
  std::u16string ReadText(std::string_view line, std::size_t& i, char close) {
    std::u16string out;
    std::size_t runStart = i;
    auto flushRun = [&](std::size_t end) { out += Utf8ToUtf16(line.substr(runStart, end - runStart)); };
    while (i < line.size()) {
      const char c = line[i];
      if (close && c == close) {
        flushRun(i);
        ++i;
        return out;
      }
      if (c != '\\') {
        ++i;
        continue;
      }
      flushRun(i);
      if (++i >= line.size()) Fail("text ends in a lone backslash");
      const char e = line[i++];
      switch (e) {
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 'e': out += char16_t{0x1B}; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'v': out += u'\v'; break;
        case 'x': {
          unsigned v = 0;
          int digits = 0;
          while (digits < 4 && i < line.size() && IsHex(line[i])) v = v * 16 + HexValue(line[i++]), ++digits;
          if (digits == 0) Fail("\\x without hex digits");
          out += static_cast<char16_t>(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = static_cast<unsigned>(e - '0');
            for (int k = 0; k < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++k)
              v = v * 8 + static_cast<unsigned>(line[i++] - '0');
            out += static_cast<char16_t>(v);
          } else {
            // Any other escaped character stands for itself (a UTF-8 sequence included).
            runStart = i - 1;
            continue;
          }
      }
      runStart = i;
    }
    if (close) Fail(std::string("missing closing ") + close);
    flushRun(i);
    return out;
  }

  Key* ReadKeyHeader(std::string_view line) {
    std::size_t i = 1;
    std::u16string path = ReadText(line, i, ']');
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::uint64_t seconds = 0;
    bool haveSeconds = false;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      seconds = seconds * 10 + static_cast<unsigned>(line[i++] - '0');
      haveSeconds = true;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i != line.size()) Fail("unexpected text after key name");

    Key* key = hive_.root.get();
    for (auto& part : SplitPath(path)) {
      Key* next = key->FindSubkey(part);
      key = next ? next : AddSubkey(*key, std::move(part));
    }
    key->modified = haveSeconds ? kFileTimeUnixEpoch + seconds * 10000000ULL : 0;
    return key;
  }

  void ReadKeyOption(Key& key, std::string_view line) {
    if (line.substr(0, 6) == "#time=") {
      std::uint64_t t = 0;
      std::size_t i = 6;
      if (i == line.size()) Fail("#time without a value");
      for (; i < line.size(); ++i) {
        if (!IsHex(line[i])) Fail("bad #time value");
        t = t * 16 + static_cast<unsigned>(HexValue(line[i]));
      }
      key.modified = t;
    } else if (line.substr(0, 7) == "#class=") {
      std::size_t i = 7;
      if (i >= line.size() || line[i] != '"') Fail("bad #class value");
      ++i;
      key.className = ReadText(line, i, '"');
    } else if (line == "#link") {
      key.isLink = true;
    } else {
      key.extraLines.emplace_back(line);
    }
  }

  void ReadValue(Key& key, std::string_view line) {
    std::size_t i = 0;
    std::u16string name;
    if (line[0] == '@') {
      i = 1;
    } else {
      i = 1;
      name = ReadText(line, i, '"');
    }
    if (i >= line.size() || line[i] != '=') Fail("missing '=' after value name");
    ++i;
    std::string_view rest = line.substr(i);
    std::uint32_t type = REG_SZ;
    std::vector<std::uint8_t> data;
    if (!rest.empty() && rest[0] == '"') {
      data = ReadStringData(line, ++i);
    } else if (rest.substr(0, 4) == "str(") {
      i += 4;
      type = ReadTypeNumber(line, i);
      if (i >= line.size() || line[i] != '"') Fail("missing '\"' after str(...):");
      data = ReadStringData(line, ++i);
    } else if (rest.substr(0, 6) == "dword:") {
      i += 6;
      std::uint32_t v = 0;
      int digits = 0;
      while (i < line.size() && IsHex(line[i]) && digits < 8) v = v * 16 + HexValue(line[i++]), ++digits;
      if (digits == 0 || !OnlySpaceFrom(line, i)) Fail("bad dword value");
      type = REG_DWORD;
      data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    } else if (rest.substr(0, 4) == "hex:" || rest.substr(0, 4) == "hex(") {
      type = REG_BINARY;
      i += 3;
      if (line[i] == '(') {
        ++i;
        type = ReadTypeNumber(line, i);
      } else {
        ++i;
      }
      data = ReadHexData(line, i);
    } else {
      Fail("unknown value type");
    }
    SetValue(key, std::move(name), type, std::move(data));
  }

  static bool OnlySpaceFrom(std::string_view line, std::size_t i) {
    for (; i < line.size(); ++i)
      if (line[i] != ' ' && line[i] != '\t') return false;
    return true;
  }

  // "N):" of str(N): and hex(N):, N in hex.
  std::uint32_t ReadTypeNumber(std::string_view line, std::size_t& i) {
    std::uint32_t type = 0;
    int digits = 0;
    while (i < line.size() && IsHex(line[i]) && digits < 8) type = type * 16 + HexValue(line[i++]), ++digits;
    if (digits == 0 || line.substr(i, 2) != "):") Fail("bad type number");
    i += 2;
    return type;
  }

  std::vector<std::uint8_t> ReadStringData(std::string_view line, std::size_t& i) {
    std::u16string text = ReadText(line, i, '"');
    if (!OnlySpaceFrom(line, i)) Fail("unexpected text after string");
    text += u'\0';
    return Utf16Bytes(text);
  }

  std::vector<std::uint8_t> ReadHexData(std::string_view line, std::size_t i) {
    std::vector<std::uint8_t> data;
    for (;;) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i == line.size()) break;
      if (line[i] == '\\') {
        if (!OnlySpaceFrom(line, i + 1)) Fail("unexpected text after '\\'");
        if (!NextLine(line)) Fail("file ends inside hex data");
        i = 0;
        continue;
      }
      if (!IsHex(line[i])) Fail("bad hex data");
      unsigned v = static_cast<unsigned>(HexValue(line[i++]));
      if (i < line.size() && IsHex(line[i])) v = v * 16 + static_cast<unsigned>(HexValue(line[i++]));
      data.push_back(static_cast<std::uint8_t>(v));
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < line.size() && line[i] == ',') {
        ++i;
      } else if (i < line.size() && line[i] != '\\') {
        Fail("bad hex data");
      }
    }
    return data;
  }

  const fs::path& file_;
  std::string_view text_;
  Hive& hive_;
  std::size_t pos_ = 0;
  int line_ = 0;
};

// ---------------------------------------------------------------------------------------
// Writing Wine's text format: ASCII only, other characters as \x escapes, as Wine writes it.

void AppendHex(std::string& out, std::uint64_t v, int minDigits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char buf[16];
  int n = 0;
  do {
    buf[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n < minDigits) buf[n++] = '0';
  while (n > 0) out += buf[--n];
}

void AppendEscaped(std::string& out, std::u16string_view s, std::string_view specials) {
  static constexpr char kEscapes[32] = {0,   0,   0,   0,   0,   0,   0,   'a', 'b', 't', 'n',
                                        'v', 'f', 'r', 0,   0,   0,   0,   0,   0,   0,   0,
                                        0,   0,   0,   0,   0,   'e', 0,   0,   0,   0};
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const char16_t next = i + 1 < s.size() ? s[i + 1] : 0;
    if (c > 127) {
      out += "\\x";
      // A following hex digit would be read as part of a short escape.
      AppendHex(out, c, next < 128 && IsHex(static_cast<char>(next)) ? 4 : 1);
    } else if (c < 32) {
      out += '\\';
      if (kEscapes[c]) {
        out += kEscapes[c];
      } else {
        char buf[8];
        std::snprintf(buf, sizeof buf, next >= u'0' && next <= u'7' ? "%03o" : "%o", c);
        out += buf;
      }
    } else {
      const char a = static_cast<char>(c);
      if (a == '\\' || specials.find(a) != std::string_view::npos) out += '\\';
      out += a;
    }
  }
}

void AppendValue(std::string& out, const Value& v) {
  const std::size_t lineStart = out.size();
  if (v.name.empty()) {
    out += '@';
  } else {
    out += '"';
    AppendEscaped(out, v.name, "\"");
    out += '"';
  }
  out += '=';
  if (IsStringType(v.type) && v.data.size() >= 2 && v.data.size() % 2 == 0 &&
      v.data[v.data.size() - 1] == 0 && v.data[v.data.size() - 2] == 0) {
    if (v.type != REG_SZ) {
      out += "str(";
      AppendHex(out, v.type, 1);
      out += "):";
    }
    out += '"';
    // One buffer for every value of a hive keeps the write free of allocations.
    static std::u16string text;
    text.resize(v.data.size() / 2 - 1);
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
    AppendEscaped(out, text, "\"");
    out += "\"\n";
    return;
  }
  if (v.type == REG_DWORD && v.data.size() == 4) {
    out += "dword:";
    AppendHex(out, v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (std::uint32_t{v.data[3]} << 24), 8);
    out += '\n';
    return;
  }
  if (v.type == REG_BINARY) {
    out += "hex:";
  } else {
    out += "hex(";
    AppendHex(out, v.type, 1);
    out += "):";
  }
  std::size_t column = out.size() - lineStart;
  for (std::size_t i = 0; i < v.data.size(); ++i) {
    AppendHex(out, v.data[i], 2);
    column += 2;
    if (i + 1 < v.data.size()) {
      out += ',';
      if (++column > 76) {
        out += "\\\n  ";
        column = 2;
      }
    }
  }
  out += '\n';
}

void AppendKeyPath(std::string& out, const Key& key) {
  if (!key.parent) return;
  if (key.parent->parent) {
    AppendKeyPath(out, *key.parent);
    out += "\\\\";
  }
  AppendEscaped(out, key.name, "[]");
}

void AppendKey(std::string& out, Key& key) {
  if (key.isVolatile) return;
  const bool isRoot = key.parent == nullptr;
  // Keys that only lead to others are implied by their subkeys' paths, as Wine leaves them.
  if ((!isRoot && (!key.values.empty() || key.subkeys.empty() || key.className || key.isLink)) ||
      (isRoot && !key.values.empty())) {
    out += "\n[";
    AppendKeyPath(out, key);
    out += "] ";
    const std::uint64_t seconds =
        key.modified > kFileTimeUnixEpoch ? (key.modified - kFileTimeUnixEpoch) / 10000000ULL : 0;
    out += std::to_string(seconds);
    out += "\n#time=";
    AppendHex(out, key.modified, 1);
    out += '\n';
    if (key.className) {
      out += "#class=\"";
      AppendEscaped(out, *key.className, "\"");
      out += "\"\n";
    }
    if (key.isLink) out += "#link\n";
    for (const auto& line : key.extraLines) {
      out += line;
      out += '\n';
    }
    for (const Value* v : key.ValueIndex()) AppendValue(out, *v);
  }
  for (Key* sub : key.SubkeyIndex()) AppendKey(out, *sub);
}

std::string SerializeHive(Hive& hive) {
  std::string out;
  out.reserve(hive.lastWrittenSize + hive.lastWrittenSize / 8 + 4096);
  out += "WINE REGISTRY Version 2\n;; All keys relative to \\\\";
  AppendEscaped(out, hive.relativeTo, "");
  out += '\n';
  if (!hive.options.empty()) {
    out += '\n';
    for (const auto& o : hive.options) {
      out += o;
      out += '\n';
    }
  }
  AppendKey(out, *hive.root);
  hive.lastWrittenSize = out.size();
  return out;
}

// ---------------------------------------------------------------------------------------
// The process-wide store, tied to one prefix.

struct Faults {
  std::vector<std::u16string> refused;  // folded absolute paths below \Registry
  bool failHiveWrites = false;
};

Faults& TheFaults() {
  static Faults faults;
  return faults;
}

// The key's place below \Registry, folded: "MACHINE\SOFTWARE\X".
std::u16string FoldedPath(const Key& key) {
  if (!key.parent) return key.hive ? Fold(key.hive->relativeTo) : Fold(key.name);
  return FoldedPath(*key.parent) + u'\\' + Fold(key.name);
}

bool IsRefusedPath(const std::u16string& folded) {
  for (const auto& r : TheFaults().refused) {
    if (folded.size() >= r.size() && folded.compare(0, r.size(), r) == 0 &&
        (folded.size() == r.size() || folded[r.size()] == u'\\'))
      return true;
  }
  return false;
}

bool IsRefused(const Key& key) { return !TheFaults().refused.empty() && IsRefusedPath(FoldedPath(key)); }

bool WriteFileAtomically(const fs::path& target, const std::string& content) {
  std::string tmpl = target.string() + ".XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && !TheFaults().failHiveWrites;
  if (ok && std::rename(tmpl.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return false;
  }
  // The rename itself must reach the disk too.
  if (const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

constexpr char16_t kDefaultUserSid[] = u"S-1-5-21-0-0-0-1000";

class Store {
 public:
  explicit Store(fs::path root) : root_(std::move(root)) {
    InitHive(machine_, "system.reg", u"Machine");
    InitHive(user_, "user.reg", std::u16string(u"User\\") + kDefaultUserSid);
    InitHive(userDefault_, "userdef.reg", u"User\\.Default");
    InitHive(dynData_, "", u"DynData");
    dynData_.loaded = true;
    users_ = NewKey(u"User", nullptr, nullptr);
    users_->isVirtual = true;
  }
  ~Store() {
    try {
      FlushAll();
    } catch (...) {
      // Nothing can be reported this late; the hive on disk is still the old one.
    }
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const fs::path& Root() const { return root_; }

  Hive& Loaded(Hive& hive) {
    if (hive.error) throw *hive.error;
    if (!hive.loaded) Load(hive);
    return hive;
  }

  // The key a predefined handle stands for; null for none.
  std::shared_ptr<Key> PredefinedKey(HKEY key) {
    switch (key) {
      case HKEY_LOCAL_MACHINE: return Loaded(machine_).root;
      case HKEY_CURRENT_USER: return Loaded(user_).root;
      case HKEY_CLASSES_ROOT: return Below(Loaded(machine_).root, {u"Software", u"Classes"});
      case HKEY_CURRENT_CONFIG:
        return Below(Loaded(machine_).root,
                     {u"System", u"CurrentControlSet", u"Hardware Profiles", u"Current"});
      case HKEY_USERS: return Users();
      case HKEY_DYN_DATA: return dynData_.root;
      default: return nullptr;
    }
  }

  // The hive root a path below \Registry leads to ("Machine\System\..."), with the rest.
  std::shared_ptr<Key> ResolveRegistryPath(std::u16string_view path, std::vector<std::u16string>& rest) {
    auto parts = SplitPath(path);
    if (parts.size() >= 2 && Fold(parts[0]) == u"REGISTRY") parts.erase(parts.begin());
    Loaded(user_);  // its SID comes from the file
    for (Hive* h : {&machine_, &user_, &userDefault_}) {
      const auto hiveParts = SplitPath(h->relativeTo);
      if (parts.size() < hiveParts.size()) continue;
      bool match = true;
      for (std::size_t i = 0; i < hiveParts.size() && match; ++i) match = Fold(parts[i]) == Fold(hiveParts[i]);
      if (!match) continue;
      rest.assign(parts.begin() + static_cast<std::ptrdiff_t>(hiveParts.size()), parts.end());
      return Loaded(*h).root;
    }
    return nullptr;
  }

  void FlushHive(Hive& hive) {
    if (hive.fileName.empty() || !hive.loaded || !hive.dirty) return;
    const fs::path target = root_ / hive.fileName;
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (!WriteFileAtomically(target, SerializeHive(hive)))
      throw RegistryFileError(target, 0, "cannot write the registry file");
    hive.dirty = false;
    hive.existedOnDisk = true;
  }

  void FlushAll() {
    std::optional<RegistryFileError> first;
    for (Hive* h : {&machine_, &user_, &userDefault_}) {
      try {
        FlushHive(*h);
      } catch (const RegistryFileError& e) {
        if (!first) first = e;
      }
    }
    if (first) throw *first;
  }

  HKEY AddHandle(std::shared_ptr<Key> key, std::uint32_t access) {
    const HKEY h = nextHandle_;
    nextHandle_ += 4;
    handles_.emplace(h, Handle{std::move(key), access});
    return h;
  }
  bool CloseHandle(HKEY h) { return handles_.erase(h) > 0; }

  struct Handle {
    std::shared_ptr<Key> key;
    std::uint32_t access;
  };
  // A handle the caller opened, or a predefined one (full access).
  std::optional<Handle> Lookup(HKEY h) {
    if (auto it = handles_.find(h); it != handles_.end()) return it->second;
    if (auto key = PredefinedKey(h)) return Handle{std::move(key), KEY_ALL_ACCESS};
    return std::nullopt;
  }

  // Follows a link key to its target; null when the target does not exist.
  std::shared_ptr<Key> FollowLink(const std::shared_ptr<Key>& link, bool create, int depth) {
    if (depth > 16) return nullptr;
    Value* target = link->FindValue(u"SymbolicLinkValue");
    if (!target || target->type != REG_LINK) return nullptr;
    std::vector<std::u16string> rest;
    auto start = ResolveRegistryPath(BytesUtf16(target->data), rest);
    if (!start) return nullptr;
    std::shared_ptr<Key> result;
    return Walk(start, rest, create, false, depth + 1, result) == ERROR_SUCCESS ? result : nullptr;
  }

  // Goes down from start along parts, following links; creates what is missing when
  // create is set. created tells whether the last key was new.
  LSTATUS Walk(std::shared_ptr<Key> start, const std::vector<std::u16string>& parts, bool create,
               bool openLink, int depth, std::shared_ptr<Key>& result, bool* created = nullptr) {
    if (created) *created = false;
    std::shared_ptr<Key> key = std::move(start);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (key->isLink) {
        key = FollowLink(key, create, depth);
        if (!key) return ERROR_FILE_NOT_FOUND;
      }
      if (key->isVirtual) key = UsersChild(parts[i]);
      else {
        auto it = key->subkeys.find(Fold(parts[i]));
        if (it != key->subkeys.end()) {
          key = it->second;
        } else {
          if (!create) return ERROR_FILE_NOT_FOUND;
          if (parts[i].size() > 255) return ERROR_INVALID_PARAMETER;
          if (!TheFaults().refused.empty() && IsRefusedPath(FoldedPath(*key) + u'\\' + Fold(parts[i])))
            return ERROR_ACCESS_DENIED;
          Key* added = AddSubkey(*key, parts[i]);
          Touch(*key);
          Touch(*added);
          key = key->subkeys.find(Fold(parts[i]))->second;
          if (created) *created = i + 1 == parts.size();
          continue;
        }
      }
      if (!key) return create ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    if (key->isLink && !openLink && !parts.empty()) {
      key = FollowLink(key, create, depth);
      if (!key) return ERROR_FILE_NOT_FOUND;
    }
    result = std::move(key);
    return ERROR_SUCCESS;
  }

  void Reset() {
    FlushAll();
    handles_.clear();
  }

 private:
  static void InitHive(Hive& hive, std::string fileName, std::u16string relativeTo) {
    hive.fileName = std::move(fileName);
    hive.relativeTo = std::move(relativeTo);
    hive.root = NewKey(u"", nullptr, &hive);
  }

  std::shared_ptr<Key> Below(const std::shared_ptr<Key>& root, std::initializer_list<const char16_t*> path) {
    std::vector<std::u16string> parts(path.begin(), path.end());
    std::shared_ptr<Key> result;
    Walk(root, parts, true, false, 0, result);
    return result;
  }

  std::shared_ptr<Key> Users() {
    Loaded(user_);
    Loaded(userDefault_);
    if (users_->subkeys.empty()) {
      for (Hive* h : {&userDefault_, &user_}) {
        auto parts = SplitPath(h->relativeTo);
        h->root->name = parts.back();
        users_->subkeys.emplace(Fold(parts.back()), h->root);
      }
      users_->SubkeysChanged();
    }
    return users_;
  }

  std::shared_ptr<Key> UsersChild(const std::u16string& name) {
    auto users = Users();
    auto it = users->subkeys.find(Fold(name));
    return it == users->subkeys.end() ? nullptr : it->second;
  }

  void Load(Hive& hive);
  void Seed(Hive& hive);

  fs::path root_;
  Hive machine_, user_, userDefault_, dynData_;
  std::shared_ptr<Key> users_;
  std::unordered_map<HKEY, Handle> handles_;
  HKEY nextHandle_ = 0x100;
};

void Store::Load(Hive& hive) {
  const fs::path file = root_ / hive.fileName;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (!in || !(text << in.rdbuf()) || in.bad()) {
      hive.error = RegistryFileError(file, 0, "cannot read the file");
      throw *hive.error;
    }
    const std::string content = text.str();
    hive.lastWrittenSize = content.size();
    // An empty file holds nothing that could be lost; Wine writes one header at least.
    if (!content.empty()) {
      try {
        HiveParser(file, content, hive).Parse();
      } catch (const RegistryFileError& e) {
        hive.root = NewKey(u"", nullptr, &hive);
        hive.error = e;
        throw;
      }
    }
    hive.existedOnDisk = true;
  }
  hive.loaded = true;
  Seed(hive);
}

// ---------------------------------------------------------------------------------------
// What a fresh prefix needs: the shell folders and version values Wine keeps, written
// only where missing so that a prefix made by Wine stays as it is.

void SetIfMissing(Key& root, std::initializer_list<const char16_t*> path, const char16_t* name,
                  std::uint32_t type, std::vector<std::uint8_t> data) {
  Key* key = &root;
  for (const char16_t* part : path) {
    Key* next = key->FindSubkey(part);
    if (!next) {
      next = AddSubkey(*key, part);
      Touch(*key);
    }
    key = next;
  }
  if (key->FindValue(name)) return;
  SetValue(*key, name, type, std::move(data));
  Touch(*key);
}

void SetTextIfMissing(Key& root, std::initializer_list<const char16_t*> path, const char16_t* name,
                      const std::u16string& text, std::uint32_t type = REG_SZ) {
  SetIfMissing(root, path, name, type, Utf16Bytes(text + u'\0'));
}

bool HasValue(Key& root, std::initializer_list<const char16_t*> path, const char16_t* name) {
  Key* key = &root;
  for (const char16_t* part : path) {
    key = key->FindSubkey(part);
    if (!key) return false;
  }
  return key->FindValue(name) != nullptr;
}

void Store::Seed(Hive& hive) {
  Key& root = *hive.root;
  const std::initializer_list<const char16_t*> kCurrentVersion = {u"Software", u"Microsoft", u"Windows",
                                                                  u"CurrentVersion"};
  const std::initializer_list<const char16_t*> kNtVersion = {u"Software", u"Microsoft", u"Windows NT",
                                                             u"CurrentVersion"};
  if (&hive == &machine_) {
    SetTextIfMissing(root, kCurrentVersion, u"ProgramFilesDir", u"C:\\Program Files");
    SetTextIfMissing(root, kCurrentVersion, u"CommonFilesDir", u"C:\\Program Files\\Common Files");
    const std::u16string common = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    const std::initializer_list<const char16_t*> shell = {u"Software", u"Microsoft", u"Windows",
                                                          u"CurrentVersion", u"Explorer", u"Shell Folders"};
    SetTextIfMissing(root, shell, u"Common AppData", u"C:\\ProgramData");
    SetTextIfMissing(root, shell, u"Common Start Menu", common);
    SetTextIfMissing(root, shell, u"Common Programs", common + u"\\Programs");
    SetTextIfMissing(root, shell, u"Common Startup", common + u"\\Programs\\Startup");
    // A Windows 95-family prefix has no NT key; it must stay one.
    if (!HasValue(root, kNtVersion, u"CurrentVersion") && !HasValue(root, kCurrentVersion, u"VersionNumber")) {
      SetTextIfMissing(root, kNtVersion, u"CurrentVersion", u"6.3");
      SetIfMissing(root, kNtVersion, u"CurrentMajorVersionNumber", REG_DWORD, {10, 0, 0, 0});
      SetIfMissing(root, kNtVersion, u"CurrentMinorVersionNumber", REG_DWORD, {0, 0, 0, 0});
      SetTextIfMissing(root, kNtVersion, u"CurrentBuildNumber", u"19045");
      SetTextIfMissing(root, kNtVersion, u"CurrentBuild", u"19045");
      SetTextIfMissing(root, kNtVersion, u"ProductName", u"Windows 10 Pro");
    }
  } else if (&hive == &user_) {
    const std::u16string profile = u"C:\\users\\" + Utf8ToUtf16(Prefix::UserName());
    const std::u16string appData = profile + u"\\AppData\\Roaming";
    const std::u16string startMenu = appData + u"\\Microsoft\\Windows\\Start Menu";
    const std::initializer_list<const char16_t*> shell = {u"Software", u"Microsoft", u"Windows",
                                                          u"CurrentVersion", u"Explorer", u"Shell Folders"};
    SetTextIfMissing(root, shell, u"Desktop", profile + u"\\Desktop");
    SetTextIfMissing(root, shell, u"Personal", profile + u"\\Documents");
    SetTextIfMissing(root, shell, u"AppData", appData);
    SetTextIfMissing(root, shell, u"Start Menu", startMenu);
    SetTextIfMissing(root, shell, u"Programs", startMenu + u"\\Programs");
    SetTextIfMissing(root, shell, u"Startup", startMenu + u"\\Programs\\Startup");
    // Wine reads this before anything else; only a prefix made here gets it.
    if (!hive.existedOnDisk) SetTextIfMissing(root, {u"Software", u"Wine"}, u"Version", u"win10");
  }
}

std::unique_ptr<Store>& StoreSlot() {
  static std::unique_ptr<Store> store;
  return store;
}

Store& TheStore() {
  auto& slot = StoreSlot();
  const fs::path& root = CurrentPrefix().Root();
  if (slot && slot->Root() != root) {
    try {
      ResetRegistry();
    } catch (const RegistryFileError& e) {
      std::fprintf(stderr, "registry: %s\n", e.what());
    }
  }
  if (!slot) slot = std::make_unique<Store>(root);
  return *slot;
}

// Engine names (code page 1252) to the store's Unicode.
std::vector<std::u16string> SplitAnsiPath(std::string_view path) { return SplitPath(AnsiToUtf16(path)); }

std::vector<std::uint8_t> FromAnsiData(std::uint32_t type, const void* data, std::uint32_t cbData) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!bytes) return {};
  if (IsStringType(type))
    return Utf16Bytes(AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(bytes), cbData)));
  return std::vector<std::uint8_t>(bytes, bytes + cbData);
}

std::vector<std::uint8_t> ToAnsiData(const Value& v) {
  if (!IsStringType(v.type)) return v.data;
  const std::string ansi = Utf16ToAnsi(BytesUtf16(v.data));
  return std::vector<std::uint8_t>(ansi.begin(), ansi.end());
}

LSTATUS CopyOut(const std::vector<std::uint8_t>& bytes, void* data, std::uint32_t* cbData) {
  if (!cbData) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  if (data && *cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  if (data && size) std::memcpy(data, bytes.data(), size);
  *cbData = size;
  return ERROR_SUCCESS;
}

// The key of a handle for a call that needs the given access.
LSTATUS KeyFor(HKEY hkey, std::uint32_t access, std::shared_ptr<Key>& key) {
  auto handle = TheStore().Lookup(hkey);
  if (!handle) return ERROR_INVALID_HANDLE;
  if (handle->key->deleted) return ERROR_KEY_DELETED;
  if ((handle->access & access) != access) return ERROR_ACCESS_DENIED;
  key = handle->key;
  return ERROR_SUCCESS;
}

LSTATUS OpenOrCreate(HKEY hkey, std::string_view subKey, std::uint32_t options, std::uint32_t sam,
                     HKEY* result, bool create, std::uint32_t* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  if (!subKey.empty() && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  std::shared_ptr<Key> base;
  if (LSTATUS rc = KeyFor(hkey, 0, base); rc != ERROR_SUCCESS) return rc;
  std::shared_ptr<Key> key;
  bool created = false;
  const LSTATUS rc = TheStore().Walk(base, SplitAnsiPath(subKey), create,
                                     (options & REG_OPTION_OPEN_LINK) != 0, 0, key, &created);
  if (rc != ERROR_SUCCESS) return rc;
  if (created && (options & REG_OPTION_VOLATILE)) key->isVolatile = true;
  if ((sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && IsRefused(*key)) return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = TheStore().AddHandle(std::move(key), sam);
  return ERROR_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The calls.

LSTATUS RegCreateKeyEx(HKEY key, std::string_view subKey, std::uint32_t options, std::uint32_t samDesired,
                       HKEY* result, std::uint32_t* disposition) {
  return OpenOrCreate(key, subKey, options, samDesired, result, true, disposition);
}

LSTATUS RegOpenKeyEx(HKEY key, std::string_view subKey, std::uint32_t options, std::uint32_t samDesired,
                     HKEY* result) {
  return OpenOrCreate(key, subKey, options, samDesired, result, false, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA) return ERROR_SUCCESS;
  return TheStore().CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY hkey) {
  std::shared_ptr<Key> key;
  if (LSTATUS rc = KeyFor(hkey, 0, key); rc != ERROR_SUCCESS) return rc;
  if (!key->hive) return ERROR_SUCCESS;  // HKEY_USERS itself holds nothing
  try {
    TheStore().FlushHive(*key->hive);
  } catch (const RegistryFileError&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY hkey, std::string_view valueName, std::uint32_t* type, void* data,
                        std::uint32_t* cbData) {
  std::shared_ptr<Key> key;
  if (LSTATUS rc = KeyFor(hkey, KEY_QUERY_VALUE, key); rc != ERROR_SUCCESS) return rc;
  const Value* v = key->FindValue(AnsiToUtf16(valueName));
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  return CopyOut(ToAnsiData(*v), data, cbData);
}

LSTATUS RegSetValueEx(HKEY hkey, std::string_view valueName, std::uint32_t type, const void* data,
                      std::uint32_t cbData) {
  std::shared_ptr<Key> key;
  if (LSTATUS rc = KeyFor(hkey, KEY_SET_VALUE, key); rc != ERROR_SUCCESS) return rc;
  if (key->isVirtual || IsRefused(*key)) return ERROR_ACCESS_DENIED;
  if (!data && cbData) return ERROR_INVALID_PARAMETER;
  SetValue(*key, AnsiToUtf16(valueName), type, FromAnsiData(type, data, cbData));
  Touch(*key);
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValue(HKEY hkey, std::string_view valueName) {
  std::shared_ptr<Key> key;
  if (LSTATUS rc = KeyFor(hkey, KEY_SET_VALUE, key); rc != ERROR_SUCCESS) return rc;
  if (IsRefused(*key)) return ERROR_ACCESS_DENIED;
  if (key->values.erase(Fold(AnsiToUtf16(valueName))) == 0) return ERROR_FILE_NOT_FOUND;
  key->ValuesChanged();
  Touch(*key);
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKey(HKEY hkey, std::string_view subKey) {
  std::shared_ptr<Key> base;
  if (LSTATUS rc = KeyFor(hkey, 0, base); rc != ERROR_SUCCESS) return rc;
  if (!subKey.empty() && subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  std::shared_ptr<Key> key;
  if (LSTATUS rc = TheStore().Walk(base, SplitAnsiPath(subKey), false, true, 0, key); rc != ERROR_SUCCESS)
    return rc;
  if (!key->parent || key->parent->isVirtual || !key->subkeys.empty() || IsRefused(*key))
    return ERROR_ACCESS_DENIED;
  Key& parent = *key->parent;
  key->deleted = true;
  if (!key->isVolatile) Touch(parent);
  parent.subkeys.erase(Fold(key->name));
  parent.SubkeysChanged();
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyEx(HKEY hkey, std::uint32_t index, std::string& name) {
  std::shared_ptr<Key> key;
  if (LSTATUS rc = KeyFor(hkey, KEY_ENUMERATE_SUB_KEYS, key); rc != ERROR_SUCCESS) return rc;
  const auto& subkeys = key->SubkeyIndex();
  if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
  name = Utf16ToAnsi(subkeys[index]->name);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValue(HKEY hkey, std::uint32_t index, std::string& name, std::uint32_t* type, void* data,
                     std::uint32_t* cbData) {
  std::shared_ptr<Key> key;
  if (LSTATUS rc = KeyFor(hkey, KEY_QUERY_VALUE, key); rc != ERROR_SUCCESS) return rc;
  const auto& values = key->ValueIndex();
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  name = Utf16ToAnsi(values[index]->name);
  if (type) *type = values[index]->type;
  return CopyOut(ToAnsiData(*values[index]), data, cbData);
}

LSTATUS RegQueryInfoKey(HKEY hkey, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen, std::uint32_t* values,
                        std::uint32_t* maxValueNameLen, std::uint32_t* maxValueLen) {
  std::shared_ptr<Key> key;
  if (LSTATUS rc = KeyFor(hkey, KEY_QUERY_VALUE, key); rc != ERROR_SUCCESS) return rc;
  std::size_t maxSub = 0, maxName = 0, maxData = 0;
  for (Key* k : key->SubkeyIndex()) maxSub = std::max(maxSub, k->name.size());
  for (Value* v : key->ValueIndex()) {
    maxName = std::max(maxName, v->name.size());
    maxData = std::max(maxData, v->data.size());
  }
  if (subKeys) *subKeys = static_cast<std::uint32_t>(key->subkeys.size());
  if (maxSubKeyLen) *maxSubKeyLen = static_cast<std::uint32_t>(maxSub);
  if (values) *values = static_cast<std::uint32_t>(key->values.size());
  if (maxValueNameLen) *maxValueNameLen = static_cast<std::uint32_t>(maxName);
  if (maxValueLen) *maxValueLen = static_cast<std::uint32_t>(maxData);
  return ERROR_SUCCESS;
}

void FlushRegistry() {
  if (StoreSlot()) StoreSlot()->FlushAll();
}

void ResetRegistry() {
  auto& slot = StoreSlot();
  if (!slot) return;
  std::unique_ptr<Store> old = std::move(slot);
  old->Reset();  // may throw; the store is gone either way
}

namespace testing {

void RefuseKey(std::string_view path) {
  static constexpr struct {
    std::string_view name;
    std::u16string_view target;
  } kRoots[] = {
      {"HKEY_LOCAL_MACHINE", u"Machine"},
      {"HKLM", u"Machine"},
      {"HKEY_CLASSES_ROOT", u"Machine\\Software\\Classes"},
      {"HKCR", u"Machine\\Software\\Classes"},
      {"HKEY_CURRENT_CONFIG", u"Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current"},
      {"HKCC", u"Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current"},
      {"HKEY_USERS", u"User"},
      {"HKU", u"User"},
      {"HKEY_DYN_DATA", u"DynData"},
  };
  const std::size_t cut = path.find('\\');
  const std::string_view rootName = path.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  std::u16string target;
  if (lstrcmpi(rootName, "HKEY_CURRENT_USER") == 0 || lstrcmpi(rootName, "HKCU") == 0) {
    target = FoldedPath(*TheStore().PredefinedKey(HKEY_CURRENT_USER));
  } else {
    for (const auto& r : kRoots)
      if (lstrcmpi(rootName, r.name) == 0) target = Fold(r.target);
  }
  if (target.empty()) return;
  for (const auto& part : SplitAnsiPath(rest)) target += u'\\' + Fold(part);
  TheFaults().refused.push_back(Fold(target));
}

void FailHiveWrites(bool fail) { TheFaults().failHiveWrites = fail; }

void ClearRegistryFaults() { TheFaults() = Faults{}; }

}  // namespace testing

}  // namespace win
