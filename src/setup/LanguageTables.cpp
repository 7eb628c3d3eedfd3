/*
 * Connects each language identifier to a text table built into the program and fills a
 * translator's languages from these tables. The lookup returns a view of the text, and the loader
 * passes it to the language's string list, skipping languages that have none.
 */
#include "setup/LanguageTables.h"

#include "platform/vcl/sysutils.h"
#include "setup/languages/kvniChineseSimplified.txt.h"
#include "setup/languages/kvniCzech.txt.h"
#include "setup/languages/kvniDanish.txt.h"
#include "setup/languages/kvniEnglish.txt.h"
#include "setup/languages/kvniFrench.txt.h"
#include "setup/languages/kvniGerman.txt.h"
#include "setup/languages/kvniGreek.txt.h"
#include "setup/languages/kvniItalian.txt.h"
#include "setup/languages/kvniJapanese.txt.h"
#include "setup/languages/kvniKorean.txt.h"
#include "setup/languages/kvniPolish.txt.h"
#include "setup/languages/kvniPortugese.txt.h"
#include "setup/languages/kvniRussian.txt.h"
#include "setup/languages/kvniSpanish.txt.h"
#include "setup/languages/kvniVietnamese.txt.h"

namespace setup {

using namespace foundation;

// An empty result means that no table is built in; the loader relies on this.
std::string_view LanguageTableText(TKtrnLanguage Language) {
  switch (Language) {
    case klChineseSimplified:
      return texts::kvniChineseSimplified;
    case klCzech:
      return texts::kvniCzech;
    case klDanish:
      return texts::kvniDanish;
    case klEnglish:
      return texts::kvniEnglish;
    case klFrench:
      return texts::kvniFrench;
    case klGerman:
      return texts::kvniGerman;
    case klGreek:
      return texts::kvniGreek;
    case klItalian:
      return texts::kvniItalian;
    case klJapanese:
      return texts::kvniJapanese;
    case klKorean:
      return texts::kvniKorean;
    case klPolish:
      return texts::kvniPolish;
    case klPortugese:
      return texts::kvniPortugese;
    case klRussian:
      return texts::kvniRussian;
    case klSpanish:
      return texts::kvniSpanish;
    case klVietnamese:
      return texts::kvniVietnamese;
    // Listed although they have no table, so that the switch names them openly; they leave it for
    // the empty result below, as does a value not listed.
    case klHebrew:
    case klUser:
      break;
  }
  return {};
}

void LoadLanguageTables(TTranslator& Translator) {
  for (const auto& language : Translator.Languages()) {
    const std::string_view text = LanguageTableText(language->LanguageIdent());
    // The language's strings stay as they were.
    if (text.empty()) continue;
    try {
      language->Strings().SetText(text);
    } catch (const vcl::Exception& e) {
      // Raised again with the language's file name in front, to tell which table failed. The loop
      // ends there: languages before it keep their new strings, later ones are not loaded.
      throw vcl::Exception(language->LanguageFile() + ": " + e.Message());
    }
  }
}

}  // namespace setup
