// The few path pieces the compressor takes apart, on Windows paths held as ANSI text.
#pragma once

#include <string>
#include <string_view>

#include "foundation/routines_Strings.h"

namespace compressor {

using foundation::AddBackslash;
using foundation::RemoveBackslash;

// The text before the first ";" (the whole text without one).
std::string TextBeforeSemicolon(std::string_view s);
// The part after the last "\" or ":"; the folder part keeps its trailing backslash.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);
// Replaces the extension of the name part (or adds one); ext carries its dot.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// True for a bare file name that stays inside the folder it is joined to.
bool IsPlainFileName(std::string_view name);

}  // namespace compressor
