// The registry's tree and Wine's text format for it: names folded without regard to case,
// a hive file's text parsed into a tree and a tree written back as that text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/registry.h"

namespace win::reg {

// Windows keeps no key deeper than this below a hive's root.
inline constexpr std::size_t kMaxKeyDepth = 512;

// Keys remember their last change as Windows does: 100 ns units since 1601.
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
std::uint64_t NowFileTime();

// Upper case over the letters code page 1252 and the common European scripts have.
std::u16string Fold(std::u16string_view s);
bool IsStringType(std::uint32_t type);
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view s);
std::u16string BytesUtf16(const std::vector<std::uint8_t>& data);
std::vector<std::u16string> SplitPath(std::u16string_view path);

struct HiveText;

// A value as the Reg* calls see it.
struct Value {
  std::u16string name;
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// A name compared without regard to case, wherever it is held: one character a byte
// (ASCII), two bytes a character (little-endian), or UTF-16.
struct NameRef {
  const char* bytes = nullptr;
  const char16_t* wide = nullptr;
  std::size_t size = 0;
  bool pairs = false;  // bytes hold two a character
  char16_t operator[](std::size_t i) const {
    if (wide) return wide[i];
    if (pairs)
      return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return static_cast<unsigned char>(bytes[i]);
  }
};
int CompareFolded(const NameRef& a, const NameRef& b);

// A value held as the lines it was read from or last written as, until it changes:
// most values of a hive are never read.
struct ValueSlot {
  std::uint32_t offset = 0;      // of its lines, from the start of its key's lines
  std::uint32_t length = 0;      // its top bit: taken out, kept in place for a while
  std::unique_ptr<Value> loose;  // set, not yet written; the lines do not count then
};

struct Key {
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();  // frees the keys below without recursion, however deep they go

  Key* parent = nullptr;
  HiveText* hive = nullptr;  // the tree's owner, whose text the key's lines are in
  std::uint64_t modified = 0;
  bool deleted = false;
  bool isVolatile = false;
  bool isLink = false;
  bool isVirtual = false;    // HKEY_USERS: shows the user hives, takes no keys of its own
  bool textValid = false;    // its own lines are as last written (see textOffset)
  bool branchValid = false;  // and so are those of every key below; false for every key above a change

  std::u16string Name() const;
  NameRef NameOf() const;
  std::size_t NameLength() const { return nameWide_ ? name_.size() / 2 : name_.size(); }
  void SetName(std::u16string_view name);

  // Wine's key options: a class name, and those we do not use, kept as read.
  const std::optional<std::u16string>& ClassName() const;
  const std::vector<std::string>& ExtraLines() const;
  void SetClassName(std::optional<std::u16string> name);
  void AddExtraLine(std::string line);

  // Subkeys and values are ordered by folded name, as Wine keeps and writes them; those
  // added out of order wait in a short unordered tail, so that adding many one by one
  // costs no more than O(log n + sqrt n) each.
  Key* FindSubkey(std::u16string_view n) const;
  std::shared_ptr<Key> SubkeyPtr(std::u16string_view n) const;
  const std::vector<std::shared_ptr<Key>>& Subkeys();  // in order, for enumeration by number
  std::size_t SubkeyCount() const { return subkeys_.size() - subkeysGone_; }
  // Takes sub out (marked deleted); null when it is not one of this key's.
  std::shared_ptr<Key> RemoveSubkey(const Key& sub);
  void AttachSubkey(std::shared_ptr<Key> key);  // a key that keeps its own parent and hive

  bool HasValue(std::u16string_view n) const { return FindSlot(n) != nullptr; }
  std::optional<Value> GetValue(std::u16string_view n) const;
  std::size_t ValueCount() const { return values_.size() - valuesGone_; }
  Value ValueAt(std::size_t i);  // in order
  void PutValue(std::u16string_view n, std::uint32_t type, std::vector<std::uint8_t> data);
  bool DeleteValue(std::u16string_view n);

  void SubkeysChanged() { TextChanged(); }
  void ValuesChanged() { TextChanged(); }
  void TextChanged();
  // Where the key's lines stand in its hive's text as last written (HiveText::text): from
  // the start of its parent's lines, its own lines' length, and the length with all keys
  // below. Unchanged keys are copied from there, a whole unchanged branch at once, so
  // that writing a large hive again costs little more than copying it.
  std::size_t textOffset = 0;
  std::size_t textLength = 0;
  std::size_t branchLength = 0;
  std::size_t Depth() const;  // 0 for a hive's root

 private:
  friend class HiveParser;
  friend class HiveWriter;
  struct Options {
    std::optional<std::u16string> className;
    std::vector<std::string> extraLines;
  };
  // lines: where the key's lines start in its hive's text (what value slots count from).
  const char* Lines() const;
  // Where the entry of that name (folded) stands; past the last entry when there is none.
  std::size_t FindSubkeyAt(const NameRef& folded) const;
  std::size_t FindSlotAt(const NameRef& folded, const char* lines) const;
  const ValueSlot* FindSlot(std::u16string_view n) const;
  void InsertSubkey(std::shared_ptr<Key> key);
  void InsertSlot(ValueSlot slot, const char* lines);
  void SortSubkeys();
  void SortValues(const char* lines);
  Value Decode(const ValueSlot& slot, const char* lines) const;

  std::string name_;  // ASCII, or two bytes a character when nameWide_
  bool nameWide_ = false;
  std::uint32_t subkeysOrdered_ = 0;  // those before the unordered tail
  std::uint32_t valuesOrdered_ = 0;
  std::uint32_t subkeysGone_ = 0;  // taken out, still in place
  std::uint32_t valuesGone_ = 0;
  std::unique_ptr<Options> options_;
  std::vector<std::shared_ptr<Key>> subkeys_;
  std::vector<ValueSlot> values_;
};

std::shared_ptr<Key> NewKey(std::u16string_view name, Key* parent, HiveText* hive);
// A key taken out of its tree, and every key below it: handles that hold them find them
// deleted.
void MarkBranchDeleted(Key& key);
// Adds a subkey without any check; the caller knows it is missing.
Key* AddSubkey(Key& parent, std::u16string_view name);
void SetValue(Key& key, std::u16string_view name, std::uint32_t type, std::vector<std::uint8_t> data);

// What one .reg file holds. Its keys point at it: it stays where it was made.
struct HiveText {
  HiveText() = default;
  HiveText(const HiveText&) = delete;
  HiveText& operator=(const HiveText&) = delete;
  std::u16string relativeTo;         // the hive's place below \Registry; empty when unnamed
  std::vector<std::string> options;  // header lines such as "#arch=win32"
  std::shared_ptr<Key> root;
  std::string text;  // as last read or written, which the keys' text positions point into
};

// Parses the text of a hive file into hive, whose keys keep their values as the lines
// they were read from. file only names the file in errors. Throws RegistryFileError
// with the line at fault, also for a key deeper than kMaxKeyDepth.
void ParseHiveText(HiveText& hive, std::string text, const std::filesystem::path& file = {});
// The hive as Wine writes it: ASCII only, volatile keys left out. Kept in hive.text for
// the next write, which makes again only the lines of keys changed since.
const std::string& WriteHiveText(HiveText& hive);

}  // namespace win::reg
