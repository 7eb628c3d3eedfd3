/*
 * Checks the language tables built into the setup program against their source files, against each
 * other and against the fonts that draw them. The fixture loads the tables into a translator of
 * its own for each test, and most checks walk that translator's languages. The last test goes the
 * whole way instead: it sets the user's language of the simulated Windows and compares the
 * translated bytes.
 */
#include "setup/LanguageTables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"

namespace {

using namespace foundation;

class LanguageTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user's language belongs to the simulated system, not to the fixture, so it is put back
    // before and after each test.
    win::testing::ResetSystemProfile();
    setup::LoadLanguageTables(translator);
  }
  void TearDown() override { win::testing::ResetSystemProfile(); }

  TTranslator translator{nullptr};
};

TEST_F(LanguageTablesTest, TheBuildKeepsEveryTableByteForByte) {
  for (const auto& language : translator.Languages()) {
    SCOPED_TRACE(language->LanguageFile());
    const std::string file = sonabird::test::ReadAll(std::filesystem::path(SONABIRD_SOURCE_DIR) /
                                                     "src/setup/languages" / language->LanguageFile());
    EXPECT_EQ(setup::LanguageTableText(language->LanguageIdent()), file);
  }
}

TEST_F(LanguageTablesTest, EveryTableButHebrewParsesToTheEnglishTexts) {
  const TLanguage& english = *translator.FindLanguage(klEnglish);
  // Without this floor an empty English table would let the loop below pass without comparing a
  // single text.
  ASSERT_GT(english.StringCount(), 60);
  for (const auto& language : translator.Languages()) {
    SCOPED_TRACE(language->LanguageFile());
    if (language->LanguageIdent() == klHebrew) {
      // Hebrew is listed as a language but has no strings, so the count and lookup checks below
      // would fail for it.
      EXPECT_EQ(language->Strings().Count(), 0);
      continue;
    }
    EXPECT_EQ(language->StringCount(), english.StringCount());
    EXPECT_EQ(language->MemoCount(), 0);
    for (int i = 0; i < english.StringCount(); ++i) {
      // Looked up by GLID and not by position, so a table may hold its texts in another order.
      const TLanguageString* text = language->FindStringByGLID(english.StringElement(i).GLID);
      ASSERT_NE(text, nullptr) << "GLID " << english.StringElement(i).GLID;
    }
  }
}

// A table shows right only when its language's font character set has the table's code page.
TEST_F(LanguageTablesTest, EachLanguagesFontShowsItsTablesCodePage) {
  const struct {
    TKtrnLanguage language;
    unsigned codePage;
  } cases[] = {{klChineseSimplified, 936}, {klCzech, 1250},   {klDanish, 1252},    {klEnglish, 1252},
               {klFrench, 1252},           {klGerman, 1252},  {klGreek, 1253},     {klItalian, 1252},
               {klJapanese, 932},          {klKorean, 949},   {klPolish, 1250},    {klPortugese, 1252},
               {klRussian, 1251},          {klSpanish, 1252}, {klVietnamese, 1258}};
  for (const auto& c : cases)
    EXPECT_EQ(win::CodePageOfCharset(CharsetOfLanguage(c.language)), c.codePage)
        << translator.FindLanguage(c.language)->LanguageFile();
}

// The engine's own English texts reach the user in the language of the prefix.
TEST_F(LanguageTablesTest, EngineTextsComeOutInTheUsersLanguage) {
  // TranslateEnglishText takes no translator, so the default one must be the one loaded here.
  ASSERT_EQ(DefaultTranslator, &translator);
  struct Case {
    std::uint16_t langId;
    std::string next;
    std::string disk;
  } cases[] = {
      {0x0407, "Weiter >", "Bitte legen Sie Diskette Nummer 3 ein"},
      {0x040C, "Suivant >", "Veuillez ins\xE9rer la disquette num\xE9ro 3"},
      {0x0419, "\xC4\xE0\xEB\xE5\xE5 >", "\xC2\xF1\xF2\xE0\xE2\xFC\xF2\xE5 \xE4\xE8\xF1\xEA \xED\xEE\xEC\xE5\xF0 3"},
      {0x0411, "\x8E\x9F\x82\xD6 >",
       "\x83\x66\x83\x42\x83\x58\x83\x4E 3 \x82\xF0\x91\x7D\x93\xFC\x82\xB5\x82\xC4\x82\xAD"
       "\x82\xBE\x82\xB3\x82\xA2"},
      {0x040D, "Next >", "Please insert disk number 3"},  // Hebrew: its empty table leaves English
      {0x0413, "Next >", "Please insert disk number 3"},  // a language without a table: English
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.langId);
    win::testing::SetUserDefaultLangID(c.langId);
    EXPECT_EQ(TranslateEnglishText("Next >"), c.next);
    // The pattern is translated with its %d still in it and filled in afterwards; German gives
    // "Nummer 3" that way.
    EXPECT_EQ(vcl::Format(TranslateEnglishText("Please insert disk number %d"), 3), c.disk);
  }
}

}  // namespace
