// The 8.3 names of a folder's entries: the one rule by which GetShortPathName hands them
// out and every path resolution takes them back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace win {

// A name that is its own short name ("README.TXT", "progra~1"): Wine gives it no other.
bool IsValidShortName(std::string_view name);
// The short name Wine hands out for a name that is no valid short name: up to four of its
// first characters, tildes, three characters of a hash of the whole name and up to three
// of its extension ("Program Files" -> "PROG~FBU"). It depends on the name alone, so it
// never moves to another file as the folder changes.
std::string HashedShortName(std::string_view name);
// The form a component must have to stand for another entry: a valid short name with a
// tilde in its stem (the hashed form, or the numbered "STEM~N" form of Windows).
bool MayBeShortName(std::string_view name);
// A name in the numbered form of Windows ("PROGRA~1", "VERYL~10.TXT").
bool IsNumberedShortName(std::string_view name);

// The short names of one folder's entries, made once and asked many times.
class ShortNameIndex {
 public:
  explicit ShortNameIndex(const std::vector<std::string>& entries);

  // The entry that a short name stands for, in any case: the one entry whose hashed short
  // name it is, else the one entry that fits its numbered form (same mangled stem and
  // extension). Nothing when none or more than one entry does: a short name never names a
  // file other than the one it was handed out for. A real entry of that name is the
  // caller's to find first.
  std::optional<std::string> Find(std::string_view shortName) const;
  // The short name to hand out for entry, one of the folder's: its hashed name while that
  // names it alone, else the entry itself (Windows too gives a name its long form when it
  // has no short one).
  std::string ShortNameOf(const std::string& entry) const;

 private:
  // An upper-cased key with the entry it leads to; a key that more than one entry has leads
  // nowhere.
  struct Hit {
    std::string entry;
    bool ambiguous = false;
  };
  using Table = std::unordered_map<std::string, Hit>;
  static void Add(Table& table, std::string key, const std::string& entry);
  static std::optional<std::string> Unique(const Table& table, const std::string& key);

  Table hashed_;    // hashed short name -> long name
  Table exact_;     // Windows mangled "STEM.EXT" -> long name
  Table prefixes_;  // each leading part of a mangled stem, with the extension -> long name
  Table names_;     // the entries themselves, upper-cased
};

// The entry of a folder that a path component names: itself in any case, or the long name
// whose short name it is.
std::optional<std::string> LongNameIn(const std::vector<std::string>& entries, const std::string& component);

}  // namespace win
