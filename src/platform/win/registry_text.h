// The registry's tree and Wine's text format for it: names folded without regard to case,
// a hive file's text parsed into a tree and a tree written back as that text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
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

struct Hive;  // the store's; each key names the hive it belongs to

struct Value {
  std::u16string name;
  std::uint32_t type = REG_NONE;
  std::vector<std::uint8_t> data;
};

struct Key {
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();  // frees the keys below without recursion, however deep they go

  std::u16string name;
  Key* parent = nullptr;
  Hive* hive = nullptr;
  std::uint64_t modified = 0;
  bool deleted = false;
  bool isVolatile = false;
  bool isLink = false;
  bool isVirtual = false;    // HKEY_USERS: shows the user hives, takes no keys of its own
  bool textValid = false;    // its own lines are as last written (see textOffset)
  bool branchValid = false;  // and so are those of every key below; false for every key above a change
  std::optional<std::u16string> className;
  std::vector<std::string> extraLines;  // Wine's key options we do not use, kept as read

  // Ordered by folded name, as Wine keeps and writes them; the index vectors give
  // enumeration by number and are rebuilt only after a change.
  std::map<std::u16string, std::shared_ptr<Key>> subkeys;
  std::map<std::u16string, Value> values;

  Key* FindSubkey(std::u16string_view n) const;
  Value* FindValue(std::u16string_view n);
  const std::vector<Key*>& SubkeyIndex();
  const std::vector<Value*>& ValueIndex();
  void SubkeysChanged() {
    if (indexes_) indexes_->subkeysValid = false;
    TextChanged();
  }
  void ValuesChanged() {
    if (indexes_) indexes_->valuesValid = false;
    TextChanged();
  }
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
  // Made at the first enumeration by number: most keys are never enumerated.
  struct Indexes {
    std::vector<Key*> subkeys;
    std::vector<Value*> values;
    bool subkeysValid = false;
    bool valuesValid = false;
  };
  std::unique_ptr<Indexes> indexes_;
};

std::shared_ptr<Key> NewKey(std::u16string name, Key* parent, Hive* hive);
// Adds a subkey without any check; the caller knows it is missing.
Key* AddSubkey(Key& parent, std::u16string name);
void SetValue(Key& key, std::u16string name, std::uint32_t type, std::vector<std::uint8_t> data);

// What one .reg file holds.
struct HiveText {
  std::u16string relativeTo;         // the hive's place below \Registry; empty when unnamed
  std::vector<std::string> options;  // header lines such as "#arch=win32"
  std::shared_ptr<Key> root;
  std::string text;  // as last written, which the keys' text positions point into
};

// Parses the text of a hive file held in memory. file only names the file in errors;
// the keys made belong to owner. Throws RegistryFileError with the line at fault,
// also for a key deeper than kMaxKeyDepth.
HiveText ParseHiveText(std::string_view text, const std::filesystem::path& file = {}, Hive* owner = nullptr);
// The hive as Wine writes it: ASCII only, volatile keys left out. Kept in hive.text for
// the next write, which makes again only the lines of keys changed since.
const std::string& WriteHiveText(HiveText& hive);

}  // namespace win::reg
