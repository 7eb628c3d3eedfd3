// File-system routines of the dialogs: the nearest existing folder of a path.
#pragma once

#include <string>
#include <string_view>

namespace dialogs {

// The path itself when it is an existing folder, else the answer for the text before its last
// backslash; empty for an empty (or blank) path and when no backslash is left.
std::string GetExistingFolder(std::string_view Path);

}  // namespace dialogs
