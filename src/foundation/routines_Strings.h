// Text routines the whole engine shares: folder backslashes, delimited token lists, file-name cleaning.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/classes.h"

namespace foundation {

// S with one backslash appended, unless S is empty or already ends with one.
std::string AddBackslash(std::string_view s);
// S without its trailing backslash, when it has one.
std::string RemoveBackslash(std::string_view s);

// Tokens are separated by a one-character delimiter; a trailing delimiter ends the
// last token rather than starting an empty one. Positions count from 1.
int CountTokens(std::string_view s, std::string_view delimiter);
// The n-th token, counted from 1; empty when there is none; n <= 1 gives the first.
std::string GetToken(std::string_view s, int n, std::string_view delimiter);
// Replaces the list's contents with the tokens of S in order.
void SplitString(std::string_view s, std::string_view delimiter, vcl::TStrings& list);

// The text after the first colon; the whole text when there is none.
std::string TextAfterColon(std::string_view s);
// "/" becomes "-"; the characters Windows refuses in a file name are dropped.
std::string MakeValidFileName(std::string_view s);

}  // namespace foundation
