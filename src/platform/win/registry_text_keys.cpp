// The registry's tree: keys, their subkeys and values in folded-name order.
#include "platform/win/registry_text.h"

#include <algorithm>

#include "platform/win/registry_text_internal.h"

namespace fs = std::filesystem;

namespace win::reg {

// Keeps a key's subkeys and values in two vectors that are searched by folded name, through one
// set of helper templates for both. A lookup folds the name once and gets an index from FindEntry,
// where the vector's size means not found. Public changes go through InsertEntry or RemoveEntry
// and then report to SubkeysChanged or ValuesChanged. A value is either a slot pointing into the
// hive's text or a loose Value of its own, so work on slots first needs the start of the key's
// lines from Lines(). Inserting, sorting and dropping gone entries move things about, so an index
// or slot pointer holds only until the next of these.
NameRef RefTo(std::u16string_view s) { return NameRef{nullptr, s.data(), s.size(), false}; }

namespace {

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
  // One buffer serves the whole search: a name read into it lasts only until the next name is
  // read.
  std::u16string scratch;
  const auto compare = [&](const T& e) { return CompareToFolded(name(e, scratch), folded); };
  // Entries are mostly looked up, and added, in order: past the last one, none is.
  if (ordered > 0 && ordered == v.size() && compare(v.back()) < 0) return v.size();
  // Finds the first ordered entry whose name is not below the wanted one. Gone entries take part,
  // which is why their names must stay readable.
  std::size_t low = 0, high = ordered;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (compare(v[mid]) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  // A name taken out and added again can stand here twice, so a gone match is stepped over to
  // reach a live one beside it. If the live one is still in the tail, the next loop finds it.
  for (; low < ordered && compare(v[low]) == 0; ++low)
    if (!gone(v[low])) return low;
  for (std::size_t i = ordered; i < v.size(); ++i)
    if (!gone(v[i]) && compare(v[i]) == 0) return i;
  return v.size();
}

// Sorts only the tail and merges it into the part already ordered, so a short tail does not cost a
// full sort. Gone entries are sorted along with the rest.
template <typename T, typename Name>
void SortEntries(std::vector<T>& v, std::uint32_t& ordered, const Name& name) {
  if (ordered == v.size()) return;
  const auto less = [&name](const T& a, const T& b) {
    // Both names are in use at once, so each needs its own buffer: with a shared one the second
    // name could overwrite the first.
    std::u16string x, y;
    return CompareFolded(name(a, x), name(b, y)) < 0;
  };
  const auto tail = v.begin() + ordered;
  std::sort(tail, v.end(), less);
  std::inplace_merge(v.begin(), tail, v.end(), less);
  ordered = static_cast<std::uint32_t>(v.size());
}

// Does not look for an entry of the same name; a caller that wants names unique must search first.
// With 400 ordered entries a tail of 20 stays (20 * 20 is not above 400), and the 21st addition
// sorts it in.
template <typename T, typename Name>
void InsertEntry(std::vector<T>& v, std::uint32_t& ordered, T entry, const Name& name) {
  bool inOrder = ordered == v.size();
  if (inOrder && !v.empty()) {
    std::u16string x, y;
    // Must be strictly below: a name equal to the last one, such as a gone entry's, goes to the
    // tail. The new entry's name is read here, before the entry is moved from.
    inOrder = CompareFolded(name(v.back(), x), name(entry, y)) < 0;
  }
  v.push_back(std::move(entry));
  if (inOrder)
    ++ordered;
  else if (TailTooLong(v.size() - ordered, ordered))
    SortEntries(v, ordered, name);
}

// Closes the gaps in one pass and keeps the order of what remains. With five entries, three of
// them ordered, and indexes 1 and 4 gone, three are kept and the ordered count becomes 2.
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
  // The last entry can go at once, as nothing has to move. The ordered count shrinks only if that
  // entry belonged to it: 5 of 5 becomes 4 of 4, but 3 of 5 becomes 3 of 4.
  if (i + 1 == v.size()) {
    v.pop_back();
    ordered = std::min<std::uint32_t>(ordered, static_cast<std::uint32_t>(v.size()));
    return;
  }
  markGone(v[i]);
  // With 30 entries the 17th mark triggers the clearing; with 100 it takes the 51st. Index i means
  // nothing after that.
  if (++goneCount > 16 && goneCount * 2 > v.size()) DropGone(v, ordered, goneCount, gone);
}

// The mark is the top bit of the length, which SlotLines masks off, so a gone slot's name can
// still be read from its line.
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
      // A count above one means a holder outside the tree. Its parent pointer is cleared because
      // the parent is about to be freed, and walks such as Lines() and Depth() follow that
      // pointer.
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
    // Only the last reference is about to destroy the key, so its subkeys move to the list first.
    // A key held elsewhere lives on and keeps its own.
    if (next.use_count() == 1) takeSubkeys(*next);
  }
}

std::u16string Key::Name() const {
  const NameRef n = NameOf();
  std::u16string out(n.size, u'\0');
  for (std::size_t i = 0; i < n.size; ++i) out[i] = n[i];
  return out;
}

// The result points into name_, so it lasts only until the name is set again or the key goes.
NameRef Key::NameOf() const { return NameRef{name_.data(), nullptr, NameLength(), nameWide_}; }

// Stores one byte per character when all are below 0x80, otherwise two for each, low byte first:
// U+00E9 becomes E9 00, and an ASCII letter beside it takes two bytes as well.
void Key::SetName(std::u16string_view name) {
  nameWide_ = std::any_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x80; });
  name_.clear();
  name_.reserve(nameWide_ ? name.size() * 2 : name.size());
  for (char16_t c : name) {
    name_ += static_cast<char>(c & 0xFF);
    if (nameWide_) name_ += static_cast<char>(c >> 8);
  }
}

// Without options a shared empty value is returned, so reading never allocates them.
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

// The returned pointer shares ownership, so the key outlives its removal from the tree, unlike the
// bare pointer from FindSubkey.
std::shared_ptr<Key> Key::SubkeyPtr(std::u16string_view n) const {
  const std::u16string folded = Fold(n);
  const std::size_t i = FindSubkeyAt(RefTo(folded));
  return i < subkeys_.size() ? subkeys_[i] : nullptr;
}

// Gone entries are dropped before sorting, so callers see live keys in folded order. It is the
// vector itself that is returned: adding or removing subkeys while walking it breaks the walk.
const std::vector<std::shared_ptr<Key>>& Key::Subkeys() {
  DropGone(subkeys_, subkeysOrdered_, subkeysGone_, GoneKey);
  SortSubkeys();
  return subkeys_;
}

void Key::SortSubkeys() { SortEntries(subkeys_, subkeysOrdered_, KeyName); }

// Leaves out the SubkeysChanged call that AttachSubkey makes; the parser uses this one while it
// builds the tree.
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
  // Not among the equal names of the ordered part, so the tail is searched by identity.
  if (it == ordered || !same(*it)) it = std::find_if(ordered, subkeys_.end(), same);
  if (it == subkeys_.end()) return nullptr;
  // This copy keeps the key alive when RemoveEntry lets go of the vector's own reference.
  std::shared_ptr<Key> key = *it;
  RemoveEntry(subkeys_, subkeysOrdered_, subkeysGone_, static_cast<std::size_t>(it - subkeys_.begin()), GoneKey,
              MarkKeyGone);
  // Needed for the case where the entry was last and simply popped, as it is not marked then.
  key->deleted = true;
  SubkeysChanged();
  return key;
}

void Key::AttachSubkey(std::shared_ptr<Key> key) {
  InsertSubkey(std::move(key));
  SubkeysChanged();
}

// Offsets count from the parent's start, so they are summed up to the root: 30, 100 and 40 give
// 170. This holds once the parser has placed the keys; during the parse offsets count from the
// start of the text, and the parser passes its own pointer instead. Null means there is no text to
// point into.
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

// Drops and sorts before indexing, so i counts live values in folded order. An index past the end
// throws std::out_of_range.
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
    // A slot still backed by text gets its own Value on the first write. The name is read before
    // loose is set, because SlotName turns to loose as soon as it exists. The name does not
    // change, so the slot keeps its place in the order.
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
    // Offset and length stay 0, since a loose slot is read from its Value; the length can still
    // take the gone mark.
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

// Only this key's own lines are outdated. The keys above keep theirs, but their branches contain
// this one and lose their mark.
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

// The key is not attached yet: it knows its parent, but the parent does not hold it until it is
// inserted.
std::shared_ptr<Key> NewKey(std::u16string_view name, Key* parent, HiveText* hive) {
  auto key = std::make_shared<Key>();
  key->SetName(name);
  key->parent = parent;
  key->hive = hive;
  key->modified = NowFileTime();
  if (parent) key->isVolatile = parent->isVolatile;
  return key;
}

// Uses a list instead of recursion, so a deep branch does not use up the stack.
void MarkBranchDeleted(Key& key) {
  std::vector<Key*> pending{&key};
  while (!pending.empty()) {
    Key* k = pending.back();
    pending.pop_back();
    k->deleted = true;
    for (const auto& sub : k->Subkeys()) pending.push_back(sub.get());
  }
}

// Adds without looking for a subkey of that name. The bare pointer is taken before ownership moves
// to the parent.
Key* AddSubkey(Key& parent, std::u16string_view name) {
  auto key = NewKey(name, &parent, parent.hive);
  Key* raw = key.get();
  parent.AttachSubkey(std::move(key));
  return raw;
}

void SetValue(Key& key, std::u16string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
  key.PutValue(name, type, std::move(data));
}

// Empty parts are skipped, so leading, doubled and trailing backslashes do not matter: \A\\B gives
// A and B. An empty path gives no parts, which the parser takes as the root.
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

}  // namespace win::reg
