// The shell-link decoder over any bytes, and the encoder over what it read.
#include <cstdint>
#include <span>

#include "platform/win/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)win::EncodeShellLink(win::DecodeShellLink(std::span(data, size)));
  } catch (const win::ShellLinkError&) {
  }
  return 0;
}
