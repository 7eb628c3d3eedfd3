# Turns a text file into a header that holds its bytes unchanged, whatever their code
# page (cmake -P, with INPUT and OUTPUT).
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
get_filename_component(file_name "${INPUT}" NAME)
get_filename_component(stem "${INPUT}" NAME_WE)
string(MAKE_C_IDENTIFIER "${stem}" ident)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${file_name} at build time; edit that file instead.
#pragma once

#include <string_view>

namespace texts {
inline constexpr std::string_view ${ident}{\"${escaped}\", ${size}};
}  // namespace texts
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
