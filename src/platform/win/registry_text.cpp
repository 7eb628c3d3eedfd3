#include "platform/win/registry_text.h"

#include <algorithm>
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

namespace {

inline char16_t FoldFast(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return FoldChar(c);
}

// Compares a and b folded; foldB tells how b is folded (not at all when it is already).
template <class FoldB>
int CompareFoldedWith(const NameRef& a, const NameRef& b, FoldB foldB) {
  const std::size_t n = std::min(a.size, b.size);
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = FoldFast(a[i]);
    const char16_t y = foldB(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
}

// b already folded.
int CompareToFolded(const NameRef& a, const NameRef& b) {
  return CompareFoldedWith(a, b, [](char16_t c) { return c; });
}

}  // namespace

int CompareFolded(const NameRef& a, const NameRef& b) { return CompareFoldedWith(a, b, FoldFast); }

namespace {

NameRef RefTo(std::u16string_view s) { return NameRef{nullptr, s.data(), s.size(), false}; }

// A view's name, from its line: plain ASCII is compared where it stands, anything
// escaped is read into scratch first.
NameRef SlotName(const ValueSlot& slot, const char* lines, std::u16string& scratch);

// Lookups scan the unordered tail; past about the square root of the ordered part it is
// sorted in, so that n additions cost O(n sqrt n) comparisons at most, not O(n^2).
bool TailTooLong(std::size_t tail, std::size_t ordered) { return tail > 16 && tail * tail > ordered; }

// Subkeys and values alike: entries ordered by folded name, an unordered tail after them,
// and entries taken out that keep their place (gone) until they are half of all, so that
// taking many out one by one costs no O(n) move each. name(entry, scratch) gives an
// entry's name, gone(entry) whether it was taken out.
template <typename T, typename Name, typename Gone>
std::size_t FindEntry(const std::vector<T>& v, std::size_t ordered, const NameRef& folded, const Name& name,
                      const Gone& gone) {
  std::u16string scratch;
  const auto compare = [&](const T& e) { return CompareToFolded(name(e, scratch), folded); };
  // Entries are mostly looked up, and added, in order: past the last one, none is.
  if (ordered > 0 && ordered == v.size() && compare(v.back()) < 0) return v.size();
  std::size_t low = 0, high = ordered;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (compare(v[mid]) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  for (; low < ordered && compare(v[low]) == 0; ++low)
    if (!gone(v[low])) return low;
  for (std::size_t i = ordered; i < v.size(); ++i)
    if (!gone(v[i]) && compare(v[i]) == 0) return i;
  return v.size();
}

template <typename T, typename Name>
void SortEntries(std::vector<T>& v, std::uint32_t& ordered, const Name& name) {
  if (ordered == v.size()) return;
  const auto less = [&name](const T& a, const T& b) {
    std::u16string x, y;
    return CompareFolded(name(a, x), name(b, y)) < 0;
  };
  const auto tail = v.begin() + ordered;
  std::sort(tail, v.end(), less);
  std::inplace_merge(v.begin(), tail, v.end(), less);
  ordered = static_cast<std::uint32_t>(v.size());
}

template <typename T, typename Name>
void InsertEntry(std::vector<T>& v, std::uint32_t& ordered, T entry, const Name& name) {
  bool inOrder = ordered == v.size();
  if (inOrder && !v.empty()) {
    std::u16string x, y;
    inOrder = CompareFolded(name(v.back(), x), name(entry, y)) < 0;
  }
  v.push_back(std::move(entry));
  if (inOrder)
    ++ordered;
  else if (TailTooLong(v.size() - ordered, ordered))
    SortEntries(v, ordered, name);
}

template <typename T, typename Gone>
void DropGone(std::vector<T>& v, std::uint32_t& ordered, std::uint32_t& goneCount, const Gone& gone) {
  if (goneCount == 0) return;
  std::size_t kept = 0, keptOrdered = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (gone(v[i])) continue;
    if (i < ordered) ++keptOrdered;
    if (kept != i) v[kept] = std::move(v[i]);
    ++kept;
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(kept), v.end());
  ordered = static_cast<std::uint32_t>(keptOrdered);
  goneCount = 0;
}

template <typename T, typename Gone, typename MarkGone>
void RemoveEntry(std::vector<T>& v, std::uint32_t& ordered, std::uint32_t& goneCount, std::size_t i, const Gone& gone,
                 const MarkGone& markGone) {
  if (i + 1 == v.size()) {
    v.pop_back();
    ordered = std::min<std::uint32_t>(ordered, static_cast<std::uint32_t>(v.size()));
    return;
  }
  markGone(v[i]);
  if (++goneCount > 16 && goneCount * 2 > v.size()) DropGone(v, ordered, goneCount, gone);
}

// A taken out value keeps its name (and its lines, until the next write) for the order.
constexpr std::uint32_t kGoneValue = 0x80000000U;
bool GoneValue(const ValueSlot& slot) { return (slot.length & kGoneValue) != 0; }
void MarkValueGone(ValueSlot& slot) { slot.length |= kGoneValue; }
bool GoneKey(const std::shared_ptr<Key>& key) { return key->deleted; }
void MarkKeyGone(std::shared_ptr<Key>& key) { key->deleted = true; }
NameRef KeyName(const std::shared_ptr<Key>& key, std::u16string&) { return key->NameOf(); }

}  // namespace

Key::~Key() {
  // Each key's subkeys are taken out before it goes, so no destructor runs inside another.
  // A key below that a handle still holds outlives its parent: it is deleted then, with
  // the keys below it.
  std::vector<std::shared_ptr<Key>> pending;
  const auto takeSubkeys = [&pending](Key& k) {
    for (auto& sub : k.subkeys_) {
      if (sub.use_count() > 1) {
        sub->parent = nullptr;
        MarkBranchDeleted(*sub);
      }
      pending.push_back(std::move(sub));
    }
    k.subkeys_.clear();
  };
  takeSubkeys(*this);
  while (!pending.empty()) {
    std::shared_ptr<Key> next = std::move(pending.back());
    pending.pop_back();
    if (next.use_count() == 1) takeSubkeys(*next);
  }
}

std::u16string Key::Name() const {
  const NameRef n = NameOf();
  std::u16string out(n.size, u'\0');
  for (std::size_t i = 0; i < n.size; ++i) out[i] = n[i];
  return out;
}

NameRef Key::NameOf() const { return NameRef{name_.data(), nullptr, NameLength(), nameWide_}; }

void Key::SetName(std::u16string_view name) {
  nameWide_ = std::any_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x80; });
  name_.clear();
  name_.reserve(nameWide_ ? name.size() * 2 : name.size());
  for (char16_t c : name) {
    name_ += static_cast<char>(c & 0xFF);
    if (nameWide_) name_ += static_cast<char>(c >> 8);
  }
}

const std::optional<std::u16string>& Key::ClassName() const {
  static const std::optional<std::u16string> none;
  return options_ ? options_->className : none;
}

const std::vector<std::string>& Key::ExtraLines() const {
  static const std::vector<std::string> none;
  return options_ ? options_->extraLines : none;
}

void Key::SetClassName(std::optional<std::u16string> name) {
  if (!options_ && !name) return;
  if (!options_) options_ = std::make_unique<Options>();
  options_->className = std::move(name);
}

void Key::AddExtraLine(std::string line) {
  if (!options_) options_ = std::make_unique<Options>();
  options_->extraLines.push_back(std::move(line));
}

std::size_t Key::FindSubkeyAt(const NameRef& folded) const {
  return FindEntry(subkeys_, subkeysOrdered_, folded, KeyName, GoneKey);
}

Key* Key::FindSubkey(std::u16string_view n) const {
  const std::u16string folded = Fold(n);
  const std::size_t i = FindSubkeyAt(RefTo(folded));
  return i < subkeys_.size() ? subkeys_[i].get() : nullptr;
}

std::shared_ptr<Key> Key::SubkeyPtr(std::u16string_view n) const {
  const std::u16string folded = Fold(n);
  const std::size_t i = FindSubkeyAt(RefTo(folded));
  return i < subkeys_.size() ? subkeys_[i] : nullptr;
}

const std::vector<std::shared_ptr<Key>>& Key::Subkeys() {
  DropGone(subkeys_, subkeysOrdered_, subkeysGone_, GoneKey);
  SortSubkeys();
  return subkeys_;
}

void Key::SortSubkeys() { SortEntries(subkeys_, subkeysOrdered_, KeyName); }

void Key::InsertSubkey(std::shared_ptr<Key> key) { InsertEntry(subkeys_, subkeysOrdered_, std::move(key), KeyName); }

std::shared_ptr<Key> Key::RemoveSubkey(const Key& sub) {
  // It may be marked deleted already: it is found by what it is.
  const auto same = [&sub](const std::shared_ptr<Key>& k) { return k.get() == &sub; };
  const std::u16string folded = Fold(sub.Name());
  const auto ordered = subkeys_.begin() + subkeysOrdered_;
  auto it = std::lower_bound(
      subkeys_.begin(), ordered, RefTo(folded),
      [](const std::shared_ptr<Key>& k, const NameRef& x) { return CompareToFolded(k->NameOf(), x) < 0; });
  while (it != ordered && !same(*it) && CompareToFolded((*it)->NameOf(), RefTo(folded)) == 0) ++it;
  if (it == ordered || !same(*it)) it = std::find_if(ordered, subkeys_.end(), same);
  if (it == subkeys_.end()) return nullptr;
  std::shared_ptr<Key> key = *it;
  RemoveEntry(subkeys_, subkeysOrdered_, subkeysGone_, static_cast<std::size_t>(it - subkeys_.begin()), GoneKey,
              MarkKeyGone);
  key->deleted = true;
  SubkeysChanged();
  return key;
}

void Key::AttachSubkey(std::shared_ptr<Key> key) {
  InsertSubkey(std::move(key));
  SubkeysChanged();
}

const char* Key::Lines() const {
  if (!hive || hive->text.empty()) return nullptr;
  std::size_t start = 0;
  for (const Key* k = this; k; k = k->parent) start += k->textOffset;
  return hive->text.data() + start;
}

std::size_t Key::FindSlotAt(const NameRef& folded, const char* lines) const {
  const auto name = [lines](const ValueSlot& v, std::u16string& scratch) { return SlotName(v, lines, scratch); };
  return FindEntry(values_, valuesOrdered_, folded, name, GoneValue);
}

const ValueSlot* Key::FindSlot(std::u16string_view n) const {
  const std::u16string folded = Fold(n);
  const std::size_t i = FindSlotAt(RefTo(folded), Lines());
  return i < values_.size() ? &values_[i] : nullptr;
}

std::optional<Value> Key::GetValue(std::u16string_view n) const {
  const char* lines = Lines();
  const std::u16string folded = Fold(n);
  const std::size_t i = FindSlotAt(RefTo(folded), lines);
  if (i == values_.size()) return std::nullopt;
  return Decode(values_[i], lines);
}

Value Key::ValueAt(std::size_t i) {
  const char* lines = Lines();
  SortValues(lines);
  return Decode(values_.at(i), lines);
}

void Key::SortValues(const char* lines) {
  DropGone(values_, valuesOrdered_, valuesGone_, GoneValue);
  const auto name = [lines](const ValueSlot& v, std::u16string& scratch) { return SlotName(v, lines, scratch); };
  SortEntries(values_, valuesOrdered_, name);
}

void Key::InsertSlot(ValueSlot slot, const char* lines) {
  const auto name = [lines](const ValueSlot& v, std::u16string& scratch) { return SlotName(v, lines, scratch); };
  InsertEntry(values_, valuesOrdered_, std::move(slot), name);
}

void Key::PutValue(std::u16string_view n, std::uint32_t type, std::vector<std::uint8_t> data) {
  const char* lines = Lines();
  const std::u16string folded = Fold(n);
  const std::size_t i = FindSlotAt(RefTo(folded), lines);
  if (i < values_.size()) {
    // The name keeps the case it was first given.
    ValueSlot& slot = values_[i];
    if (!slot.loose) {
      std::u16string scratch;
      const NameRef name = SlotName(slot, lines, scratch);
      slot.loose = std::make_unique<Value>();
      slot.loose->name.resize(name.size);
      for (std::size_t c = 0; c < name.size; ++c) slot.loose->name[c] = name[c];
    }
    slot.loose->type = type;
    slot.loose->data = std::move(data);
  } else {
    InsertSlot(ValueSlot{0, 0, std::make_unique<Value>(Value{std::u16string(n), type, std::move(data)})}, lines);
  }
  ValuesChanged();
}

bool Key::DeleteValue(std::u16string_view n) {
  const std::u16string folded = Fold(n);
  const std::size_t i = FindSlotAt(RefTo(folded), Lines());
  if (i == values_.size()) return false;
  RemoveEntry(values_, valuesOrdered_, valuesGone_, i, GoneValue, MarkValueGone);
  ValuesChanged();
  return true;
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

std::shared_ptr<Key> NewKey(std::u16string_view name, Key* parent, HiveText* hive) {
  auto key = std::make_shared<Key>();
  key->SetName(name);
  key->parent = parent;
  key->hive = hive;
  key->modified = NowFileTime();
  if (parent) key->isVolatile = parent->isVolatile;
  return key;
}

void MarkBranchDeleted(Key& key) {
  std::vector<Key*> pending{&key};
  while (!pending.empty()) {
    Key* k = pending.back();
    pending.pop_back();
    k->deleted = true;
    for (const auto& sub : k->Subkeys()) pending.push_back(sub.get());
  }
}

Key* AddSubkey(Key& parent, std::u16string_view name) {
  auto key = NewKey(name, &parent, parent.hive);
  Key* raw = key.get();
  parent.AttachSubkey(std::move(key));
  return raw;
}

void SetValue(Key& key, std::u16string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
  key.PutValue(name, type, std::move(data));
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

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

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

}  // namespace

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

namespace {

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

}  // namespace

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

void ParseHiveText(HiveText& hive, std::string text, const fs::path& file) {
  hive.text = std::move(text);
  HiveParser parser(hive, file);
  parser.Parse();
}

const std::string& WriteHiveText(HiveText& hive) { return HiveWriter().Write(hive); }

}  // namespace win::reg
