// Prints what LoadString gives for each id of a library file ("id hex-bytes", nothing after the
// id for no string), for the outside check with pefile. The user's language is US English.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/modules.h"
#include "platform/win/prefix.h"
#include "platform/win/system_profile.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pe_strings_tool FILE ID...\n");
    return 2;
  }
  // A prefix of its own, so that no prefix of the user's is touched; the file is seen through Z:.
  std::string scratch = (std::filesystem::temp_directory_path() / "pe-strings-XXXXXX").string();
  if (!mkdtemp(scratch.data())) return 2;
  win::SetCurrentPrefix(std::filesystem::path(scratch) / "prefix");
  win::testing::SetUserDefaultLangID(0x0409);
  int status = 0;
  if (const win::HMODULE m = win::LoadLibrary(win::ToWindowsPath(std::filesystem::absolute(argv[1])))) {
    std::vector<char> buffer(4096);
    for (int i = 2; i < argc; ++i) {
      const int n = win::LoadString(m, static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)), buffer);
      std::printf("%s", argv[i]);
      if (n > 0) std::printf(" ");
      for (int k = 0; k < n; ++k) std::printf("%02x", static_cast<unsigned char>(buffer[static_cast<std::size_t>(k)]));
      std::printf("\n");
    }
    win::FreeLibrary(m);
  } else {
    std::fprintf(stderr, "%s: cannot be loaded (error %u)\n", argv[1], win::GetLastError());
    status = 1;
  }
  win::ResetCurrentPrefix();
  std::filesystem::remove_all(scratch);
  return status;
}
