// The 8.3 names of a folder's entries: the one rule by which GetShortPathName hands them
// out and every path resolution takes them back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace win {

// A name that is its own short name ("README.TXT", "progra~1").
bool IsValidShortName(std::string_view name);
// A name in the form short names are handed out in ("PROGRA~1", "VERYL~10.TXT"): only such a
// name can stand for another entry.
bool IsNumberedShortName(std::string_view name);
// The short name of target, one of entries (the names of its folder).
std::string ShortNameIn(const std::vector<std::string>& entries, const std::string& target);
// Each long name among entries (a name that is no short name itself) with its short name.
std::vector<std::pair<std::string, std::string>> ShortNamesOf(const std::vector<std::string>& entries);
// The entry of a folder that a path component names: itself in any case, or the long name
// whose short name it is.
std::optional<std::string> LongNameIn(const std::vector<std::string>& entries, const std::string& component);

}  // namespace win
