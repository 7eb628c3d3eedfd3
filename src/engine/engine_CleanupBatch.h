// The install engine's clean-up batch: the lines it writes, and how a batch left with nothing
// to do but erase itself is told. Standard C++ only: the uninstall program's Windows build
// reads it too.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace cleanup_batch {

// How the command interpreter removes a folder with all it holds: the NT family's has no
// DELTREE; its RMDIR removes a whole tree. Quiet: without asking (the clean-up batch).
inline const char* RemoveTreeVerb(bool family95, bool quiet) {
  if (family95) return quiet ? "DELTREE /Y " : "DELTREE ";
  return quiet ? "RMDIR /S /Q " : "RMDIR /S ";
}

// A clean-up batch is a few lines of paths; anything larger is none.
inline constexpr std::size_t kMaxSize = 8 * 1024;

namespace detail {

inline std::string Quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

inline std::string WithExtension(std::string_view path, std::string_view ext) {
  const auto dot = path.find_last_of(".\\:");
  if (dot == std::string_view::npos || path[dot] != '.') return std::string(path) + std::string(ext);
  return std::string(path.substr(0, dot)) + std::string(ext);
}

inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The path in double quotes after command, when line is that.
inline std::optional<std::string> QuotedAfter(std::string_view line, std::string_view command) {
  if (!line.starts_with(command)) return std::nullopt;
  line.remove_prefix(command.size());
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  return std::string(line.substr(1, line.size() - 2));
}

}  // namespace detail

// The batch's text: erase the program, remove its folder, erase the batch's ".PIF" and itself.
inline std::string Text(const std::string& program, const std::string& removeTree, const std::string& folder,
                        const std::string& batch) {
  return "ERASE " + detail::Quoted(program) + "\r\n" + removeTree + detail::Quoted(folder) + "\r\nERASE " +
         detail::Quoted(detail::WithExtension(batch, ".PIF")) + "\r\nERASE " + detail::Quoted(batch) + "\r\n";
}

// What a batch removes: the setup program's copy and its folder.
struct Targets {
  std::string program;
  std::string folder;
};

// The targets of the batch at path batch when text is a clean-up batch as the setup program
// writes it (letter case aside); nothing for any other text.
inline std::optional<Targets> Parse(const std::string& batch, std::string_view text) {
  const auto first = text.find("\r\n");
  const auto second = first == std::string_view::npos ? first : text.find("\r\n", first + 2);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> program = detail::QuotedAfter(text.substr(0, first), "ERASE ");
  const std::string_view line2 = text.substr(first + 2, second - first - 2);
  for (const char* removeTree : {RemoveTreeVerb(false, true), RemoveTreeVerb(true, true)}) {
    const std::optional<std::string> folder = detail::QuotedAfter(line2, removeTree);
    if (program && folder && detail::SameText(text, Text(*program, removeTree, *folder, batch)))
      return Targets{*program, *folder};
  }
  return std::nullopt;
}

// A clean-up batch's name as the setup program makes it: "bat" and ".bat", letter case aside.
inline bool IsBatchName(std::string_view name) {
  return name.size() > 7 && detail::SameText(name.substr(0, 3), "bat") &&
         detail::SameText(name.substr(name.size() - 4), ".bat");
}

}  // namespace cleanup_batch
