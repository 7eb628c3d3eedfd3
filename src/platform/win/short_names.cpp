#include "platform/win/short_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <unordered_set>

#include "platform/win/codepage.h"

namespace win {
namespace {

bool IsShortNameChar(unsigned char c) {
  return std::isalnum(c) || c >= 128 || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// The part a mangled short name keeps of a long name: up to six characters of its
// stem and three of its last extension, upper-cased, without spaces or dots.
struct Mangled {
  std::string stem;
  std::string ext;
  bool operator==(const Mangled&) const = default;
};

Mangled MangleParts(std::string_view longName) {
  std::string name = CharUpper(longName);
  name.erase(0, name.find_first_not_of('.'));
  const auto lastDot = name.find_last_of('.');
  const auto clean = [](std::string_view s, std::size_t max) {
    std::string out;
    for (char c : s) {
      if (out.size() == max) break;
      if (c == ' ' || c == '.') continue;
      out += IsShortNameChar(static_cast<unsigned char>(c)) ? c : '_';
    }
    return out;
  };
  Mangled m;
  m.stem = clean(std::string_view(name).substr(0, lastDot), 6);
  if (lastDot != std::string::npos) m.ext = clean(std::string_view(name).substr(lastDot + 1), 3);
  if (m.stem.empty()) m.stem = "_";
  return m;
}

std::string ShortNameFor(const Mangled& m, unsigned n) {
  const std::string number = "~" + std::to_string(n);
  std::string name = m.stem.substr(0, 8 - number.size()) + number;
  if (!m.ext.empty()) name += "." + m.ext;
  return name;
}

// The upper-cased real 8.3 names of a folder: their numbers are not handed out again.
std::unordered_set<std::string> TakenNames(const std::vector<std::string>& entries) {
  std::unordered_set<std::string> taken;
  for (const auto& e : entries)
    if (IsValidShortName(e)) taken.insert(CharUpper(e));
  return taken;
}

// The short names of a group of long names that share the mangled parts m, numbered in
// name order, skipping numbers that a real 8.3 entry holds.
std::vector<std::pair<std::string, std::string>> NumberGroup(std::vector<std::string> group, const Mangled& m,
                                                             const std::unordered_set<std::string>& taken) {
  std::sort(group.begin(), group.end(), [](const std::string& a, const std::string& b) {
    const int c = lstrcmpi(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  std::vector<std::pair<std::string, std::string>> names;
  unsigned n = 0;
  for (auto& e : group) {
    std::string name;
    do {
      name = ShortNameFor(m, ++n);
    } while (taken.count(name) != 0);
    names.emplace_back(std::move(e), std::move(name));
  }
  return names;
}

}  // namespace

bool IsValidShortName(std::string_view name) {
  if (name == "." || name == "..") return true;
  const auto dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.find('.') != std::string_view::npos)) return false;
  const auto valid = [](char c) { return IsShortNameChar(static_cast<unsigned char>(c)); };
  return std::all_of(stem.begin(), stem.end(), valid) && std::all_of(ext.begin(), ext.end(), valid);
}

bool IsNumberedShortName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  const auto tilde = stem.rfind('~');
  if (tilde == std::string_view::npos || tilde == 0 || tilde + 1 == stem.size()) return false;
  const std::string_view number = stem.substr(tilde + 1);
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         IsValidShortName(name);
}

std::string ShortNameIn(const std::vector<std::string>& entries, const std::string& target) {
  const Mangled mine = MangleParts(target);
  std::vector<std::string> group;
  for (const auto& e : entries)
    if (!IsValidShortName(e) && MangleParts(e) == mine) group.push_back(e);
  for (const auto& [name, shortName] : NumberGroup(std::move(group), mine, TakenNames(entries)))
    if (name == target) return shortName;
  return ShortNameFor(mine, 1);
}

std::vector<std::pair<std::string, std::string>> ShortNamesOf(const std::vector<std::string>& entries) {
  // By stem and extension; a stem holds no dot, so "STEM.EXT" tells the groups apart.
  std::map<std::string, std::pair<Mangled, std::vector<std::string>>> groups;
  for (const auto& e : entries) {
    if (IsValidShortName(e)) continue;
    Mangled m = MangleParts(e);
    auto& group = groups[m.stem + "." + m.ext];
    group.first = std::move(m);
    group.second.push_back(e);
  }
  const std::unordered_set<std::string> taken = TakenNames(entries);
  std::vector<std::pair<std::string, std::string>> names;
  for (auto& [key, group] : groups)
    for (auto& named : NumberGroup(std::move(group.second), group.first, taken)) names.push_back(std::move(named));
  return names;
}

std::optional<std::string> LongNameIn(const std::vector<std::string>& entries, const std::string& component) {
  const auto same =
      std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return lstrcmpi(e, component) == 0; });
  if (same != entries.end()) return *same;
  if (!IsNumberedShortName(component)) return std::nullopt;
  for (auto& [name, shortName] : ShortNamesOf(entries))
    if (lstrcmpi(shortName, component) == 0) return std::move(name);
  return std::nullopt;
}

}  // namespace win
