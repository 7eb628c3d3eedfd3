// The Program Manager's command parser over any text.
#include <cstdint>
#include <string_view>

#include "platform/win/progman_dde.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto commands = win::ParseProgmanMacro(std::string_view(reinterpret_cast<const char*>(data), size));
  if (commands) {
    for (const auto& c : *commands) {
      // The parser promises one quoted entry for each argument, so lists of different lengths
      // trap, which ends the run as a crash.
      if (c.args.size() != c.quoted.size()) __builtin_trap();
    }
  }
  return 0;
}
