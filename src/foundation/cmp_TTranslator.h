// The translator's entry point for engine texts, and the component exception base that
// passes its message through it.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/sysutils.h"

namespace foundation {

// The text in the chosen language; the English text itself when there is no translation.
std::string TranslateEnglishText(const std::string& text);

// Base of every component exception: the English text (or format string) is
// translated first, then formatted. Subclasses take these constructors with
// `using IException::IException;`.
class IException : public vcl::Exception {
 public:
  explicit IException(std::string_view msg) : vcl::Exception(TranslateEnglishText(std::string(msg))) {}
  template <typename... A>
    requires(sizeof...(A) > 0)
  IException(std::string_view fmt, const A&... args)
      : vcl::Exception(vcl::Format(TranslateEnglishText(std::string(fmt)), args...)) {}
};

}  // namespace foundation
