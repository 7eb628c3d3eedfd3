// The few path checks the compressor makes on Windows paths held as ANSI text.
#pragma once

#include <string>
#include <string_view>

namespace compressor {

// The text before the first ";" (the whole text without one).
std::string TextBeforeSemicolon(std::string_view s);
// True for a bare file name that stays inside the folder it is joined to.
bool IsPlainFileName(std::string_view name);

}  // namespace compressor
