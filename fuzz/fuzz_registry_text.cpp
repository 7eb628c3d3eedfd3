// A registry file in the prefix's text format, loaded and walked key by key.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/win/registry.h"

namespace {

// Reads every value and subkey below key, a few levels deep.
void Walk(win::HKEY key, int depth) {
  std::string name;
  for (std::uint32_t i = 0; i < 256 && win::RegEnumValue(key, i, name, nullptr, nullptr, nullptr) == 0; ++i) {
    std::uint32_t type = 0, bytes = 0;
    if (win::RegQueryValueEx(key, name, &type, nullptr, &bytes) != 0) continue;
    std::string data(bytes, '\0');
    (void)win::RegQueryValueEx(key, name, &type, data.data(), &bytes);
  }
  if (depth == 0) return;
  for (std::uint32_t i = 0; i < 256 && win::RegEnumKeyEx(key, i, name) == 0; ++i) {
    win::HKEY sub = 0;
    if (win::RegOpenKeyEx(key, name, 0, win::KEY_READ, &sub) != 0) continue;
    Walk(sub, depth - 1);
    win::RegCloseKey(sub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto hive = fuzz::ScratchPrefix() / "prefix" / "user.reg";
  std::ofstream(hive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    Walk(win::HKEY_CURRENT_USER, 6);
  } catch (const win::RegistryFileError&) {
  }
  // The next input is read fresh; what this one wrote back is overwritten then.
  win::ResetRegistry();
  return 0;
}
