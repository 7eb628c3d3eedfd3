// A language table over any text, each of its texts then used as the engine uses them:
// as a Format pattern with the arguments a message gives.
#include <cstdint>
#include <limits>
#include <string_view>

#include "foundation/cmp_TTranslator.h"

namespace {
// Widths from arguments reach the ends of the range through "%1:*s" and "%5:*d".
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  foundation::TLanguage language(nullptr, foundation::klEnglish, "fuzz.txt", "BM_FUZZ");
  try {
    language.Strings().SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const vcl::Exception&) {
    return 0;
  }
  for (int i = 0; i < language.StringCount(); ++i) {
    try {
      (void)vcl::Format(language.StringElement(i).Text, "C:\\Program Files", kIntMin, "x", 42, 3.25, kIntMax, 100000);
    } catch (const vcl::EConvertError&) {
    }
  }
  return 0;
}
