// The version-resource reader over any bytes: the PE walk, the language choice and
// every lookup the engine makes in the block it finds.
#include <cstdint>
#include <cstdio>
#include <span>

#include "fuzz_support.h"
#include "platform/win/version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ScratchPrefix();  // the user's language, which picks the resource, is read there
  const auto block = win::FindVersionBlock(std::span(data, size));
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo",
                           "\\StringFileInfo\\040904E4\\CompanyName", "\\StringFileInfo\\040904B0\\FileVersion"}) {
    if (const auto value = win::VerQueryValue(block, path); value && !value->isText)
      (void)win::VS_FIXEDFILEINFO::Load(value->data);
  }
  for (const auto& t : win::VerQueryTranslations(block)) {
    char path[64];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04X%04X\\ProductVersion", t.language, t.codePage);
    (void)win::VerQueryValue(block, path);
  }
  return 0;
}
