// The shell-link decoder over any bytes; what it read, saved and read again, is unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/win/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  win::ShellLink first;
  try {
    first = win::DecodeShellLink(std::span(data, size));
  } catch (const win::ShellLinkError&) {
    return 0;
  }
  std::vector<std::uint8_t> saved;
  try {
    saved = win::EncodeShellLink(first);
  } catch (const win::ShellLinkError&) {
    // A text too long for the format is refused, never cut.
    return 0;
  }
  if (!(win::DecodeShellLink(saved) == first)) std::abort();
  return 0;
}
