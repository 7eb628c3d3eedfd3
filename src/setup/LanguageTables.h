// The product's language tables: the texts of every dialog in fifteen languages.
#pragma once

#include <string_view>

#include "foundation/cmp_TTranslator.h"

namespace setup {

// The stored lines of a language's table, in that language's code page; empty for a
// language the product has no table for (Hebrew, and klUser, which is no language).
std::string_view LanguageTableText(foundation::TKtrnLanguage Language);

// Gives every language of Translator the product's table (a language without one is
// left as it is). A table that does not parse raises, naming the language's file.
void LoadLanguageTables(foundation::TTranslator& Translator);

}  // namespace setup
