// The export-table reader over any bytes.
#include <cstdint>
#include <vector>

#include "platform/win/programs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)win::PeExportNames(std::vector<std::uint8_t>(data, data + size));
  return 0;
}
