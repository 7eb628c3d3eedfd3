// Writing Wine's text format: ASCII only, other characters as \x escapes, as Wine writes it.
#include "platform/win/registry_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/win/codepage.h"
#include "platform/win/registry_text_internal.h"

namespace fs = std::filesystem;

namespace win::reg {

namespace {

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

// The hive's place as Wine spells it in the header: "REGISTRY\Machine", whether the text read
// named it so or in the older form.
std::u16string HeaderPlace(std::u16string_view relativeTo) {
  std::vector<std::u16string> parts = SplitPath(relativeTo);
  if (!parts.empty() && Fold(parts.front()) == Fold(u"REGISTRY")) parts.erase(parts.begin());
  std::u16string place = u"REGISTRY";
  for (const auto& part : parts) place += u"\\" + part;
  return place;
}

}  // namespace

class HiveWriter {
 public:
  const std::string& Write(HiveText& hive) {
    const std::string& old = hive.text;
    out_.reserve(old.size() + old.size() / 64 + 4096);
    out_ += "WINE REGISTRY Version 2\n;; All keys relative to ";
    AppendEscaped(out_, HeaderPlace(hive.relativeTo), "");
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
      std::size_t oldStart;  // of its lines in the old text, which its value slots count from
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
        AppendKeyText(key, old.data() + std::min(step.oldStart, old.size()));
      key.textOffset = start - step.parentStart;
      key.textLength = out_.size() - start;
      key.textValid = true;
      pending.push_back({&key, 0, step.parentStart, true});
      const auto& subkeys = key.Subkeys();
      for (auto it = subkeys.rbegin(); it != subkeys.rend(); ++it) {
        Key& sub = **it;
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

  // Lines as Wine writes them, which can be copied as they stand.
  static bool Plain(std::string_view lines) {
    return !lines.empty() && lines.back() == '\n' && lines.find('\r') == std::string_view::npos && Ascii(lines);
  }

  void AppendValue(const Value& v) {
    std::string& out = out_;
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

  void AppendKeyPath(const Key& key) {
    path_.clear();
    for (const Key* k = &key; k->parent; k = k->parent) path_.push_back(k);
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      if (it != path_.rbegin()) out_ += "\\\\";
      AppendEscaped(out_, (*it)->Name(), "[]");
    }
  }

  // The key's header and values; nothing for a key its subkeys imply. Values not changed
  // since are copied from their old lines (oldLines: where the key's old lines start), and
  // every value is kept as its new lines from then on.
  void AppendKeyText(Key& key, const char* oldLines) {
    const bool isRoot = key.parent == nullptr;
    const auto& className = key.ClassName();
    key.SortValues(oldLines);  // which drops the values taken out
    // Keys that only lead to others are implied by their subkeys' paths, as Wine leaves them.
    if (isRoot ? key.values_.empty() : (key.values_.empty() && key.SubkeyCount() != 0 && !className && !key.isLink))
      return;
    const std::size_t start = out_.size();
    out_ += "\n[";
    AppendKeyPath(key);
    out_ += "] ";
    const std::uint64_t seconds =
        key.modified > kFileTimeUnixEpoch ? (key.modified - kFileTimeUnixEpoch) / 10000000ULL : 0;
    out_ += std::to_string(seconds);
    out_ += "\n#time=";
    AppendHex(out_, key.modified, 1);
    out_ += '\n';
    if (className) {
      out_ += "#class=\"";
      AppendEscaped(out_, *className, "\"");
      out_ += "\"\n";
    }
    if (key.isLink) out_ += "#link\n";
    for (const auto& line : key.ExtraLines()) {
      out_ += line;
      out_ += '\n';
    }
    for (ValueSlot& slot : key.values_) {
      const std::size_t lineStart = out_.size();
      if (slot.loose) {
        AppendValue(*slot.loose);
      } else if (const std::string_view lines = SlotLines(slot, oldLines); Plain(lines)) {
        out_ += lines;
      } else {
        AppendValue(key.Decode(slot, oldLines));
      }
      slot.offset = static_cast<std::uint32_t>(lineStart - start);
      slot.length = static_cast<std::uint32_t>(out_.size() - lineStart);
      slot.loose.reset();
    }
  }

  std::string out_;
  std::u16string text_;  // one buffer for every text value of the hive
  std::vector<const Key*> path_;
};

const std::string& WriteHiveText(HiveText& hive) { return HiveWriter().Write(hive); }

}  // namespace win::reg
