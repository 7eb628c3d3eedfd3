// Prints what the engine reads from a file's version resource, for the outside check
// against python3-pefile. Text values are printed as hexadecimal ANSI bytes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/cmp_TVersion.h"
#include "platform/win/prefix.h"
#include "platform/win/version_resource.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[3];
  // The bytes are read as unsigned, because a negative char would be widened and print as "ff" in
  // place of its value; 0xE9 has to give "e9".
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 is kept for a call without a file. A file with no version resource prints "none"
  // and ends with 0, so the caller has to read the output.
  if (argc < 2) {
    std::fprintf(stderr, "usage: version_dump FILE [SUB-BLOCK...]\n");
    return 2;
  }
  const std::string file = win::ToWindowsPath(std::filesystem::absolute(argv[1]));
  foundation::TVersionResource reader;
  reader.SetFileName(file);
  std::printf("file_version %s\n", reader.VersionInfo().FileVersion.c_str());

  // A size of zero makes an empty block, which is how a missing resource shows before anything is
  // read.
  std::vector<std::uint8_t> block(win::GetFileVersionInfoSize(file));
  if (block.empty() || !win::GetFileVersionInfo(file, block)) {
    std::printf("none\n");
    return 0;
  }
  if (const auto root = win::VerQueryValue(block, "\\")) {
    if (const auto f = win::VS_FIXEDFILEINFO::Load(root->data))
      std::printf("fixed %08x %08x %08x %08x\n", f->dwFileVersionMS, f->dwFileVersionLS, f->dwProductVersionMS,
                  f->dwProductVersionLS);
  }
  for (const auto& t : win::VerQueryTranslations(block)) std::printf("translation %04x %04x\n", t.language, t.codePage);
  for (int i = 2; i < argc; ++i) {
    const auto value = win::VerQueryValue(block, argv[i]);
    // A value that exists but is not text is reported as missing too, since only text is printed.
    if (value && value->isText)
      std::printf("value %s %s\n", argv[i], Hex(value->text).c_str());
    else
      std::printf("value %s missing\n", argv[i]);
  }
  return 0;
}
