# Turns a text form file into a header that holds it (cmake -P, with INPUT and OUTPUT).
file(READ "${INPUT}" content)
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
