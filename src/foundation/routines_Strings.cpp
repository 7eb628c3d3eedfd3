/*
 * Helpers for path endings, delimited lists and file names. Tokens are numbered from 1, and a
 * delimiter at the end of the text opens no further token. CountTokens fixes how many entries
 * SplitString puts into the caller's list, which it empties first.
 */
#include "foundation/routines_Strings.h"

namespace foundation {

std::string AddBackslash(std::string_view s) {
  std::string result(s);
  if (!result.empty() && result.back() != '\\') result += '\\';
  return result;
}

std::string RemoveBackslash(std::string_view s) {
  // Takes off one backslash at most; "C:\" becomes "C:".
  if (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  return std::string(s);
}

int CountTokens(std::string_view s, std::string_view delimiter) {
  // Each character is compared as a one-character text, so a longer delimiter
  // matches no position.
  const auto isDelimiter = [&](char c) { return delimiter.size() == 1 && c == delimiter[0]; };
  int count = 0;
  for (char c : s) {
    if (isDelimiter(c)) ++count;
  }
  // The last token has no delimiter after it to be counted: "a;b" and "a;b;" both give 2, an empty
  // text 0.
  if (!s.empty() && !isDelimiter(s.back())) ++count;
  return count;
}

std::string GetToken(std::string_view s, int n, std::string_view delimiter) {
  // An empty delimiter is found nowhere.
  const auto find = [&](std::string_view text) {
    return delimiter.empty() ? std::string_view::npos : text.find(delimiter);
  };
  // Each round drops one token with its delimiter; for "a;b;c" and n = 2 that leaves "b;c", hence
  // "b". Too large an n gives an empty text.
  for (int i = 1; i < n; ++i) {
    const auto at = find(s);
    if (at == std::string_view::npos) return {};
    s.remove_prefix(at + delimiter.size());
  }
  return std::string(s.substr(0, find(s)));
}

void SplitString(std::string_view s, std::string_view delimiter, vcl::TStrings& list) {
  list.Clear();
  const int count = CountTokens(s, delimiter);
  if (delimiter.size() != 1) {
    // For such a delimiter the count is 1 for any non-empty text and 0 for an empty one.
    if (count == 1) list.Add(GetToken(s, 1, delimiter));
    return;
  }
  // One pass gives what GetToken gives for 1 .. count, without rescanning the text.
  std::string_view rest = s;
  for (int i = 0; i < count; ++i) {
    const auto at = rest.find(delimiter[0]);
    list.Add(std::string(rest.substr(0, at)));
    rest.remove_prefix(at == std::string_view::npos ? rest.size() : at + 1);
  }
}

std::string TextAfterColon(std::string_view s) {
  const auto colon = s.find(':');
  return std::string(colon == std::string_view::npos ? s : s.substr(colon + 1));
}

std::string MakeValidFileName(std::string_view s) {
  std::string result;
  result.reserve(s.size());
  for (char c : s) {
    // A slash becomes a dash while the other forbidden characters vanish: "a/b:c?" gives "a-bc".
    if (c == '/') {
      result += '-';
    } else if (std::string_view("\"*:;<>?\\|").find(c) == std::string_view::npos) {
      result += c;
    }
  }
  return result;
}

}  // namespace foundation
