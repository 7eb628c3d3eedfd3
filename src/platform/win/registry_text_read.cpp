// Reading Wine's text format.
#include "platform/win/registry_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/win/codepage.h"
#include "platform/win/registry_text_internal.h"

namespace fs = std::filesystem;

namespace win::reg {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

namespace {

bool OnlySpaceFrom(std::string_view line, std::size_t i) {
  for (; i < line.size(); ++i)
    if (line[i] != ' ' && line[i] != '\t') return false;
  return true;
}

// Lines of a hive's text, and the values and names in them.
// A line kept as read, to be written again: carriage returns left at its end would come
// back as one fewer at each read.
std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

class TextReader {
 public:
  TextReader(std::string_view text, const fs::path& file) : file_(file), text_(text) {}

  [[noreturn]] void Fail(const std::string& what) const { throw RegistryFileError(file_, line_, what); }
  std::size_t Pos() const { return pos_; }
  std::size_t End() const { return std::min(pos_, text_.size()); }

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

  // Text up to the unescaped close character (to the end of the line when close is 0),
  // added to out.
  void ReadText(std::string_view line, std::size_t& i, char close, std::u16string& out) {
    std::size_t runStart = i;
    auto flushRun = [&](std::size_t end) {
      const std::string_view run = line.substr(runStart, end - runStart);
      if (std::all_of(run.begin(), run.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        out.append(run.begin(), run.end());
      else
        out += Utf8ToUtf16(run);
    };
    while (i < line.size()) {
      const char c = line[i];
      if (close && c == close) {
        flushRun(i);
        ++i;
        return;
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
  }

  std::u16string ReadText(std::string_view line, std::size_t& i, char close) {
    std::u16string out;
    ReadText(line, i, close, out);
    return out;
  }

  // A value line (and the lines a long hex value goes on to) into out, whose buffers are
  // used again.
  void ReadValue(std::string_view line, Value& out) {
    std::size_t i = 1;
    out.name.clear();
    out.data.clear();
    if (line[0] != '@') ReadText(line, i, '"', out.name);
    if (i >= line.size() || line[i] != '=') Fail("missing '=' after value name");
    ++i;
    std::string_view rest = line.substr(i);
    out.type = REG_SZ;
    if (!rest.empty() && rest[0] == '"') {
      ReadStringData(line, ++i, out.data);
    } else if (rest.substr(0, 4) == "str(") {
      i += 4;
      out.type = ReadTypeNumber(line, i);
      if (i >= line.size() || line[i] != '"') Fail("missing '\"' after str(...):");
      ReadStringData(line, ++i, out.data);
    } else if (rest.substr(0, 6) == "dword:") {
      i += 6;
      std::uint32_t v = 0;
      int digits = 0;
      while (i < line.size() && IsHex(line[i]) && digits < 8) v = v * 16 + HexValue(line[i++]), ++digits;
      if (digits == 0 || !OnlySpaceFrom(line, i)) Fail("bad dword value");
      out.type = REG_DWORD;
      out.data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 24)};
    } else if (rest.substr(0, 4) == "hex:" || rest.substr(0, 4) == "hex(") {
      out.type = REG_BINARY;
      i += 3;
      if (line[i] == '(') {
        ++i;
        out.type = ReadTypeNumber(line, i);
      } else {
        ++i;
      }
      ReadHexData(line, i, out.data);
    } else {
      Fail("unknown value type");
    }
  }

 private:
  // "N):" of str(N): and hex(N):, N in hex.
  std::uint32_t ReadTypeNumber(std::string_view line, std::size_t& i) {
    std::uint32_t type = 0;
    int digits = 0;
    while (i < line.size() && IsHex(line[i]) && digits < 8) type = type * 16 + HexValue(line[i++]), ++digits;
    if (digits == 0 || line.substr(i, 2) != "):") Fail("bad type number");
    i += 2;
    return type;
  }

  void ReadStringData(std::string_view line, std::size_t& i, std::vector<std::uint8_t>& data) {
    text_buffer_.clear();
    ReadText(line, i, '"', text_buffer_);
    if (!OnlySpaceFrom(line, i)) Fail("unexpected text after string");
    data.resize(text_buffer_.size() * 2 + 2);
    for (std::size_t k = 0; k < text_buffer_.size(); ++k) {
      data[2 * k] = static_cast<std::uint8_t>(text_buffer_[k] & 0xFF);
      data[2 * k + 1] = static_cast<std::uint8_t>(text_buffer_[k] >> 8);
    }
    data[data.size() - 2] = data[data.size() - 1] = 0;
  }

  void ReadHexData(std::string_view line, std::size_t i, std::vector<std::uint8_t>& data) {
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
  }

  const fs::path& file_;
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 0;
  std::u16string text_buffer_;
};

const fs::path kNoFile;

}  // namespace

bool Ascii(std::string_view text) {
  unsigned char any = 0;
  for (char c : text) any |= static_cast<unsigned char>(c);  // no early end: the loop runs wide
  return (any & 0x80) == 0;
}

std::string_view SlotLines(const ValueSlot& slot, const char* lines) {
  return std::string_view(lines + slot.offset, slot.length & ~kGoneValue);
}

NameRef SlotName(const ValueSlot& slot, const char* lines, std::u16string& scratch) {
  if (slot.loose) return RefTo(slot.loose->name);
  const std::string_view line = SlotLines(slot, lines);
  if (line.empty() || line[0] == '@') return NameRef{};
  for (std::size_t i = 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') return NameRef{line.data() + 1, nullptr, i - 1, false};
    if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) break;
  }
  scratch.clear();
  std::size_t i = 1;
  TextReader(line, kNoFile).ReadText(line, i, '"', scratch);
  return RefTo(scratch);
}

Value Key::Decode(const ValueSlot& slot, const char* lines) const {
  if (slot.loose) return *slot.loose;
  const std::string_view text = SlotLines(slot, lines);
  TextReader in(text, kNoFile);
  std::string_view line;
  in.NextLine(line);
  Value out;
  in.ReadValue(line, out);
  return out;
}

class HiveParser {
 public:
  HiveParser(HiveText& hive, const fs::path& file) : hive_(hive), in_(hive.text, file) {
    hive_.relativeTo.clear();
    hive_.options.clear();
    hive_.root = NewKey(u"", nullptr, &hive_);
    // Lines are kept to be written again as they stand only where Wine would write them
    // alike: ASCII, no carriage returns, the last one ended.
    const std::string& text = hive.text;
    keepLines_ = !text.empty() && text.back() == '\n' && text.find('\r') == std::string::npos && Ascii(text);
  }

  void Parse() {
    std::string_view line;
    if (!in_.NextLine(line) || line != "WINE REGISTRY Version 2")
      in_.Fail("not a registry file (the first line must be \"WINE REGISTRY Version 2\")");
    Key* current = nullptr;
    for (;;) {
      const std::size_t lineStart = in_.Pos();
      if (!in_.NextLine(line)) break;
      if (line.empty()) continue;
      switch (line[0]) {
        case ';':
          ReadComment(line);
          break;
        case '#':
          if (current)
            ReadKeyOption(*current, line);
          else
            hive_.options.emplace_back(WithoutLineEnd(line));
          break;
        case '[':
          current = ReadKeyHeader(line, lineStart);
          break;
        case '@':
        case '"':
          if (!current) in_.Fail("value outside of any key");
          ReadValue(*current, line, lineStart);
          break;
        default:
          in_.Fail("unexpected text");
      }
    }
    EndKeyLines(hive_.text.size());
    if (!rootPlaced_) hive_.root->textOffset = hive_.text.size();
    PlaceKeys();
  }

 private:
  void ReadComment(std::string_view line) {
    constexpr std::string_view kRelative = ";; All keys relative to ";
    if (line.substr(0, kRelative.size()) != kRelative) return;
    std::size_t i = kRelative.size();
    std::u16string path = in_.ReadText(line, i, '\0');
    while (!path.empty() && path.front() == u'\\') path.erase(0, 1);
    hive_.relativeTo = path;
  }

  // While the text is read, each key's textOffset is where its lines start in the whole
  // text (where it was first named, for a key only implied so far), and textLength the
  // length of its own lines once they end.
  void EndKeyLines(std::size_t end) {
    if (open_) open_->textLength = end - open_->textOffset;
    open_ = nullptr;
  }

  Key* ReadKeyHeader(std::string_view line, std::size_t lineStart) {
    // A key's lines start with the empty line before its name.
    const std::string& text = hive_.text;
    const bool blankBefore = lineStart >= 2 && text[lineStart - 2] == '\n';
    const std::size_t start = blankBefore ? lineStart - 1 : lineStart;
    EndKeyLines(start);
    if (!rootPlaced_) {
      hive_.root->textOffset = start;
      hive_.root->textValid = keepLines_;
      rootPlaced_ = true;
    }

    std::size_t i = 1;
    std::u16string path = in_.ReadText(line, i, ']');
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::uint64_t seconds = 0;
    bool haveSeconds = false;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      seconds = seconds * 10 + static_cast<unsigned>(line[i++] - '0');
      haveSeconds = true;
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i != line.size()) in_.Fail("unexpected text after key name");

    auto parts = SplitPath(path);
    if (parts.size() > kMaxKeyDepth) in_.Fail("key deeper than " + std::to_string(kMaxKeyDepth) + " levels");
    // Keys come in order, each mostly below the one before: what the two paths share
    // is not looked up again.
    std::size_t shared = 0;
    while (shared < parts.size() && shared < lastPath_.size() && parts[shared] == lastPath_[shared]) ++shared;
    lastKeys_.resize(shared);
    Key* key = shared ? lastKeys_.back() : hive_.root.get();
    bool made = false;
    for (std::size_t p = shared; p < parts.size(); ++p) {
      const std::u16string folded = Fold(parts[p]);
      const std::size_t at = key->FindSubkeyAt(RefTo(folded));
      made = at == key->subkeys_.size();
      Key* next = nullptr;
      if (made) {
        auto sub = NewKey(parts[p], key, &hive_);
        next = sub.get();
        next->textOffset = start;
        next->textValid = keepLines_;
        key->InsertSubkey(std::move(sub));
      } else {
        next = key->subkeys_[at].get();
      }
      lastKeys_.push_back(next);
      key = next;
    }
    lastPath_ = std::move(parts);
    // Lines of a key named twice, or after keys below it, are written again.
    if (made && blankBefore)
      open_ = key;
    else
      key->textValid = false;
    key->modified = haveSeconds ? kFileTimeUnixEpoch + seconds * 10000000ULL : 0;
    return key;
  }

  void ReadKeyOption(Key& key, std::string_view line) {
    if (line.substr(0, 6) == "#time=") {
      std::uint64_t t = 0;
      std::size_t i = 6;
      if (i == line.size()) in_.Fail("#time without a value");
      for (; i < line.size(); ++i) {
        if (!IsHex(line[i])) in_.Fail("bad #time value");
        t = t * 16 + static_cast<unsigned>(HexValue(line[i]));
      }
      key.modified = t;
    } else if (line.substr(0, 7) == "#class=") {
      std::size_t i = 7;
      if (i >= line.size() || line[i] != '"') in_.Fail("bad #class value");
      ++i;
      key.SetClassName(in_.ReadText(line, i, '"'));
    } else if (line == "#link") {
      key.isLink = true;
    } else {
      key.AddExtraLine(std::string(WithoutLineEnd(line)));
    }
  }

  // The value is read whole to find any fault now, and kept as its lines.
  void ReadValue(Key& key, std::string_view line, std::size_t lineStart) {
    in_.ReadValue(line, scratch_);
    const char* lines = hive_.text.data() + key.textOffset;
    ValueSlot slot{static_cast<std::uint32_t>(lineStart - key.textOffset),
                   static_cast<std::uint32_t>(in_.End() - lineStart), nullptr};
    for (char16_t& c : scratch_.name) c = FoldFast(c);
    const std::size_t at = key.FindSlotAt(RefTo(scratch_.name), lines);
    if (at < key.values_.size()) {
      // Named twice: the last one holds, as in Wine.
      key.values_[at] = std::move(slot);
      key.textValid = false;
    } else {
      key.InsertSlot(std::move(slot), lines);
    }
  }

  // Turns the whole text's positions into the ones the writer keeps: each from its
  // parent's start, and whole branches marked where they stand as the writer would put
  // them (ordered by folded name, one after another).
  void PlaceKeys() {
    struct Step {
      Key* key;
      bool closing;
    };
    std::vector<Step> pending{{hive_.root.get(), false}};
    while (!pending.empty()) {
      const Step step = pending.back();
      pending.pop_back();
      Key& key = *step.key;
      if (!step.closing) {
        key.SortValues(hive_.text.data() + key.textOffset);
        pending.push_back({&key, true});
        for (const auto& sub : key.Subkeys()) pending.push_back({sub.get(), false});
        continue;
      }
      // Its subkeys still hold whole-text positions.
      std::size_t next = key.textOffset + key.textLength;
      bool whole = key.textValid;
      for (const auto& sub : key.subkeys_) {
        whole = whole && sub->branchValid && sub->textOffset == next;
        next = sub->textOffset + sub->branchLength;
        sub->textOffset -= key.textOffset;
      }
      key.branchValid = whole;
      key.branchLength = whole ? next - key.textOffset : 0;
      if (!key.textValid) key.textLength = 0;
    }
  }

  HiveText& hive_;
  TextReader in_;
  Value scratch_;
  Key* open_ = nullptr;                   // the key whose lines are being read
  std::vector<std::u16string> lastPath_;  // of the key named last, and its keys
  std::vector<Key*> lastKeys_;
  bool keepLines_ = false;
  bool rootPlaced_ = false;
};

void ParseHiveText(HiveText& hive, std::string text, const fs::path& file) {
  hive.text = std::move(text);
  HiveParser parser(hive, file);
  parser.Parse();
}

}  // namespace win::reg
