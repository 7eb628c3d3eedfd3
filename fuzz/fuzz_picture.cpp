// Pictures as stored forms hold them: BMP and JPEG data, with or without the class-name prefix.
#include <cstdint>
#include <span>

#include "platform/vcl/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const vcl::TBitmapImage image = vcl::DecodePicture(std::span<const std::uint8_t>(data, size));
    if (image.Pixels.size() != static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height))
      __builtin_trap();
  } catch (const vcl::EInvalidGraphic&) {
  }
  return 0;
}
