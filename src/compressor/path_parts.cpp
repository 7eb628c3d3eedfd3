/*
 * Cuts text at a semicolon, and turns down names that are empty, dot entries or hold separators or
 * colons.
 */
#include "compressor/path_parts.h"

#include "foundation/routines_Strings.h"

namespace compressor {

std::string TextBeforeSemicolon(std::string_view s) { return foundation::GetToken(s, 1, ";"); }

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace compressor
