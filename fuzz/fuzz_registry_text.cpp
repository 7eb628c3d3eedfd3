// A registry file in the prefix's text format: parsed from memory, written back, and the
// written text must parse again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/win/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  win::reg::HiveText hive;
  try {
    hive = win::reg::ParseHiveText(text, "fuzz.reg");
  } catch (const win::RegistryFileError&) {
    return 0;
  }
  const std::string written = win::reg::WriteHiveText(hive);
  // What the writer makes is read back whole, or the next load of the prefix fails.
  win::reg::HiveText read = win::reg::ParseHiveText(written, "written.reg");
  const std::string again = win::reg::WriteHiveText(read);
  if (again != written) std::abort();
  return 0;
}
