#include "foundation/cmp_TTranslator.h"

namespace foundation {

// No language tables yet: every engine text stays English.
std::string TranslateEnglishText(const std::string& text) { return text; }

}  // namespace foundation
