#include "platform/win/registry_text.h"

#include <cctype>
#include <chrono>
#include <cstdio>

#include "platform/win/codepage.h"

namespace fs = std::filesystem;

namespace win::reg {

// ---------------------------------------------------------------------------------------
// Names compare without regard to case over the letters code page 1252 and the common
// European scripts have; other characters compare as they are.

namespace {

char16_t FoldChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? static_cast<char16_t>(c - 1) : c;
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
    return c % 2 == 1 ? static_cast<char16_t>(c - 1) : c;
  }
  if (c == 0x192) return 0x191;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

}  // namespace

std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = FoldChar(c);
  return out;
}

bool IsStringType(std::uint32_t type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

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
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return out;
}

std::uint64_t NowFileTime() {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return kFileTimeUnixEpoch + static_cast<std::uint64_t>(ns / 100);
}

Key::~Key() {
  // Each key's subkeys are taken out before it goes, so no destructor runs inside another.
  std::vector<std::shared_ptr<Key>> pending;
  const auto takeSubkeys = [&pending](Key& k) {
    for (auto& entry : k.subkeys) pending.push_back(std::move(entry.second));
    k.subkeys.clear();
  };
  takeSubkeys(*this);
  while (!pending.empty()) {
    std::shared_ptr<Key> next = std::move(pending.back());
    pending.pop_back();
    if (next.use_count() == 1) takeSubkeys(*next);
  }
}

Key* Key::FindSubkey(std::u16string_view n) const {
  auto it = subkeys.find(Fold(n));
  return it == subkeys.end() ? nullptr : it->second.get();
}

Value* Key::FindValue(std::u16string_view n) {
  auto it = values.find(Fold(n));
  return it == values.end() ? nullptr : &it->second;
}

const std::vector<Key*>& Key::SubkeyIndex() {
  if (!indexes_) indexes_ = std::make_unique<Indexes>();
  if (!indexes_->subkeysValid) {
    indexes_->subkeys.clear();
    indexes_->subkeys.reserve(subkeys.size());
    for (auto& [folded, k] : subkeys) indexes_->subkeys.push_back(k.get());
    indexes_->subkeysValid = true;
  }
  return indexes_->subkeys;
}

const std::vector<Value*>& Key::ValueIndex() {
  if (!indexes_) indexes_ = std::make_unique<Indexes>();
  if (!indexes_->valuesValid) {
    indexes_->values.clear();
    indexes_->values.reserve(values.size());
    for (auto& [folded, v] : values) indexes_->values.push_back(&v);
    indexes_->valuesValid = true;
  }
  return indexes_->values;
}

void Key::TextChanged() {
  textValid = false;
  // A key whose branch is already marked has every key above it marked too.
  for (Key* k = this; k && k->branchValid; k = k->parent) k->branchValid = false;
}

std::size_t Key::Depth() const {
  std::size_t depth = 0;
  for (const Key* k = parent; k; k = k->parent) ++depth;
  return depth;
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
  key.TextChanged();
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

namespace {

// ---------------------------------------------------------------------------------------
// Reading Wine's text format.

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

class HiveParser {
 public:
  HiveParser(const fs::path& file, std::string_view text, Hive* owner) : file_(file), text_(text) {
    hive_.root = NewKey(u"", nullptr, owner);
  }

  HiveText Take() { return std::move(hive_); }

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
        case 'a':
          out += u'\a';
          break;
        case 'b':
          out += u'\b';
          break;
        case 'e':
          out += char16_t{0x1B};
          break;
        case 'f':
          out += u'\f';
          break;
        case 'n':
          out += u'\n';
          break;
        case 'r':
          out += u'\r';
          break;
        case 't':
          out += u'\t';
          break;
        case 'v':
          out += u'\v';
          break;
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

    auto parts = SplitPath(path);
    if (parts.size() > kMaxKeyDepth) Fail("key deeper than " + std::to_string(kMaxKeyDepth) + " levels");
    Key* key = hive_.root.get();
    for (auto& part : parts) {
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
      data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
              static_cast<std::uint8_t>(v >> 24)};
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
  HiveText hive_;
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
  static constexpr char kEscapes[32] = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r', 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0,   0,   0,   0,   'e', 0,   0,   0, 0};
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

class HiveWriter {
 public:
  const std::string& Write(HiveText& hive) {
    const std::string& old = hive.text;
    out_.reserve(old.size() + old.size() / 64 + 4096);
    out_ += "WINE REGISTRY Version 2\n;; All keys relative to \\\\";
    AppendEscaped(out_, hive.relativeTo, "");
    out_ += '\n';
    if (!hive.options.empty()) {
      out_ += '\n';
      for (const auto& o : hive.options) {
        out_ += o;
        out_ += '\n';
      }
    }
    // Depth first in folded-name order, as Wine writes them; a stack, not recursion, as
    // a tree made through the calls may be deeper than any stack allows.
    struct Step {
      Key* key;
      std::size_t oldStart;  // of its lines in the old text, when they are valid
      std::size_t parentStart;
      bool closing;  // after the keys below: the branch's length is known
    };
    std::vector<Step> pending{{hive.root.get(), hive.root->textOffset, 0, false}};
    while (!pending.empty()) {
      const Step step = pending.back();
      pending.pop_back();
      Key& key = *step.key;
      if (step.closing) {
        key.branchLength = out_.size() - (step.parentStart + key.textOffset);
        key.branchValid = true;
        continue;
      }
      if (key.isVolatile) continue;
      const std::size_t start = out_.size();
      if (key.branchValid && Within(old, step.oldStart, key.branchLength)) {
        out_.append(old, step.oldStart, key.branchLength);
        key.textOffset = start - step.parentStart;
        continue;
      }
      if (key.textValid && Within(old, step.oldStart, key.textLength))
        out_.append(old, step.oldStart, key.textLength);
      else
        AppendKeyText(out_, key);
      key.textOffset = start - step.parentStart;
      key.textLength = out_.size() - start;
      key.textValid = true;
      pending.push_back({&key, 0, step.parentStart, true});
      for (auto it = key.subkeys.rbegin(); it != key.subkeys.rend(); ++it) {
        Key& sub = *it->second;
        pending.push_back({&sub, step.oldStart + sub.textOffset, start, false});
      }
    }
    // The text stays in memory until the next write: no room to spare in it.
    if (out_.capacity() - out_.size() > out_.size() / 32 + 4096) out_.shrink_to_fit();
    hive.text = std::move(out_);
    return hive.text;
  }

 private:
  static bool Within(const std::string& text, std::size_t start, std::size_t length) {
    return start <= text.size() && length <= text.size() - start;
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
    if (IsStringType(v.type) && v.data.size() >= 2 && v.data.size() % 2 == 0 && v.data[v.data.size() - 1] == 0 &&
        v.data[v.data.size() - 2] == 0) {
      if (v.type != REG_SZ) {
        out += "str(";
        AppendHex(out, v.type, 1);
        out += "):";
      }
      out += '"';
      text_.resize(v.data.size() / 2 - 1);
      for (std::size_t i = 0; i < text_.size(); ++i)
        text_[i] = static_cast<char16_t>(v.data[2 * i] | (v.data[2 * i + 1] << 8));
      AppendEscaped(out, text_, "\"");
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
    path_.clear();
    for (const Key* k = &key; k->parent; k = k->parent) path_.push_back(k);
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      if (it != path_.rbegin()) out += "\\\\";
      AppendEscaped(out, (*it)->name, "[]");
    }
  }

  // The key's header and values; nothing for a key its subkeys imply.
  void AppendKeyText(std::string& out, const Key& key) {
    const bool isRoot = key.parent == nullptr;
    // Keys that only lead to others are implied by their subkeys' paths, as Wine leaves them.
    if (isRoot ? key.values.empty() : (key.values.empty() && !key.subkeys.empty() && !key.className && !key.isLink))
      return;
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
    for (const auto& [folded, v] : key.values) AppendValue(out, v);
  }

  std::string out_;
  std::u16string text_;  // one buffer for every text value of the hive
  std::vector<const Key*> path_;
};

}  // namespace

HiveText ParseHiveText(std::string_view text, const fs::path& file, Hive* owner) {
  HiveParser parser(file, text, owner);
  parser.Parse();
  return parser.Take();
}

const std::string& WriteHiveText(HiveText& hive) { return HiveWriter().Write(hive); }

}  // namespace win::reg
