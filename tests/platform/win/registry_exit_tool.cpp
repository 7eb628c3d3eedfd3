// Sets two registry values of the prefix in $WINEPREFIX, writes only the first and ends as a
// program may: the second must reach the prefix all the same. "read" prints both.
//   registry_exit_tool return|exit|guard|read
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/registry.h"

namespace {

constexpr std::string_view kKey = "Software\\Quorvane\\Exit";

void Set(win::HKEY key, std::string_view name, const std::string& text) {
  win::RegSetValueEx(key, name, win::REG_SZ, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "read") {
    for (const char* name : {"First", "Second"})
      std::printf("%s=%s\n", name,
                  win::ReadRegText(win::HKEY_LOCAL_MACHINE, kKey, name).value_or("<missing>").c_str());
    return 0;
  }
  if (mode != "return" && mode != "exit" && mode != "guard") {
    std::fprintf(stderr, "usage: registry_exit_tool return|exit|guard|read\n");
    return 2;
  }
  std::optional<win::RegistryWriteBack> writeBack;
  if (mode == "guard") writeBack.emplace();
  win::HKEY key = 0;
  if (win::RegCreateKeyEx(win::HKEY_LOCAL_MACHINE, kKey, 0, win::KEY_ALL_ACCESS, &key) != win::ERROR_SUCCESS) return 1;
  Set(key, "First", "one");
  if (win::RegFlushKey(key) != win::ERROR_SUCCESS) return 1;
  Set(key, "Second", "two");
  win::RegCloseKey(key);
  if (mode == "exit") std::exit(0);
  return 0;
}
