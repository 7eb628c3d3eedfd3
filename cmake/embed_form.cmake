# Turns a text form file into a header that holds it (cmake -P, with INPUT and OUTPUT).
# With PICTURES (a folder), each "{ picture <class> <file> }" in the form becomes that
# file's bytes as the stored forms keep a picture: binary data in a { hex } block, the
# graphic's class name as a short string, the size (32 bits, little-endian), the bytes.
file(READ "${INPUT}" content)

# Two-digit groups, lowest byte first, of number (below 2^(4*digits)).
function(hex_le number digits out)
  math(EXPR bound "1 << (4 * ${digits})")
  math(EXPR padded "${number} + ${bound}" OUTPUT_FORMAT HEXADECIMAL)  # "0x1" and the digits
  string(SUBSTRING "${padded}" 3 ${digits} hex)
  set(le "")
  math(EXPR last "${digits} - 2")
  foreach(at RANGE 0 ${last} 2)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(PREPEND le "${byte}")
  endforeach()
  set(${out} "${le}" PARENT_SCOPE)
endfunction()

function(picture_block class file out)
  if(NOT EXISTS "${PICTURES}/${file}")
    message(FATAL_ERROR "${INPUT}: the picture ${PICTURES}/${file} is missing")
  endif()
  string(LENGTH "${class}" class_length)
  hex_le(${class_length} 2 class_length_hex)
  string(HEX "${class}" class_hex)
  file(SIZE "${PICTURES}/${file}" size)
  hex_le(${size} 8 size_hex)
  file(READ "${PICTURES}/${file}" bytes HEX)
  string(TOUPPER "${class_length_hex}${class_hex}${size_hex}${bytes}" hex)
  # Lines of 64 digits, as the stored forms write them.
  string(REPEAT "[0-9A-F]" 64 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
  set(${out} "{\n    ${hex}}" PARENT_SCOPE)
endfunction()

if(DEFINED PICTURES)
  string(REGEX MATCHALL "{ picture [A-Za-z]+ [^ }]+ }" markers "${content}")
  list(REMOVE_DUPLICATES markers)
  foreach(marker IN LISTS markers)
    string(REGEX REPLACE "^{ picture ([A-Za-z]+) ([^ }]+) }$" "\\1;\\2" parts "${marker}")
    list(GET parts 0 class)
    list(GET parts 1 file)
    picture_block(${class} ${file} block)
    string(REPLACE "${marker}" "${block}" content "${content}")
  endforeach()
endif()

set(delim "sonabird_dfm")
string(FIND "${content}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the text )${delim}\" and cannot be embedded")
endif()
get_filename_component(file_name "${INPUT}" NAME)
get_filename_component(stem "${INPUT}" NAME_WE)
string(MAKE_C_IDENTIFIER "${stem}" ident)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${file_name} at build time; edit that file instead.
#pragma once

#include \"platform/vcl/forms_reader.h\"

namespace forms {
inline constexpr vcl::TFormText ${ident}{\"${file_name}\", R\"${delim}(${content})${delim}\"};
}  // namespace forms
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
