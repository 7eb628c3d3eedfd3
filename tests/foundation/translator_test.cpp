/*
 * Checks the language tables of a translator and the texts that come out of them, above all for
 * exceptions, whose messages are translated while they are constructed. The fixture builds one
 * translator, which becomes the default that exceptions and free functions consult, and gives it
 * small tables with deliberate gaps. Tests then pick a target language, or leave it to the user's
 * Windows setting, and compare the bytes that come out. The tests at the end need no translator:
 * they cover the font rules of each language and the mapping from Windows language identifiers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/cmp_TTranslator.h"
#include "platform/win/system_profile.h"

namespace {

using namespace foundation;

class IEInstall : public IException {
 public:
  using IException::IException;
};

const std::string kJapaneseDisk =  // "ディスク %d を挿入してください" in code page 932
    "\x83\x66\x83\x42\x83\x58\x83\x4e\x20\x25\x64\x20\x82\xf0\x91\x7d\x93\xfc\x82\xb5\x82\xc4\x82\xad\x82"
    "\xbe\x82\xb3\x82\xa2";

// A translator with small English, German and Japanese tables for a few engine texts.
class TranslatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetSystemProfile();
    translator = std::make_unique<TTranslator>(nullptr);
    // The tables differ on purpose: number 46 takes a string in English but an integer in German,
    // 47 exists only in English, and the Japanese table has neither 46 nor the memo 30.
    Table(klEnglish).Assign({"* change disk", "45;Please insert disk number %d", "6;Cancel", "46;Component %s failed",
                             "47;Only in English", "#30", "First line", "Second line", "#"});
    Table(klGerman).Assign({"* change disk", "45;Bitte legen Sie Diskette Nummer %d ein", "6;Abbrechen",
                            "46;Komponente %d fehlgeschlagen", "#30", "Erste Zeile", "Zweite Zeile", "#"});
    Table(klJapanese).Assign({"45;" + kJapaneseDisk, "6;\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b"});
  }
  void TearDown() override {
    translator.reset();
    // Tests change the user's language in the simulated system profile, so it is reset again for
    // whatever runs next.
    win::testing::ResetSystemProfile();
  }
  TLangFormatStrings& Table(TKtrnLanguage l) { return translator->FindLanguage(l)->Strings(); }

  std::unique_ptr<TTranslator> translator;
};

// klUser is the target of a new translator but has no table, as it only stands for the language
// the system reports.
TEST_F(TranslatorTest, CreatesSixteenLanguagesInOrder) {
  const auto& langs = translator->Languages();
  ASSERT_EQ(langs.size(), 16u);
  EXPECT_EQ(langs.front()->LanguageIdent(), klChineseSimplified);
  EXPECT_EQ(langs.front()->BitmapName(), "BM_LANG_SIMPCHINESE");
  EXPECT_EQ(langs.back()->LanguageIdent(), klVietnamese);
  EXPECT_EQ(langs.back()->LanguageFile(), "kvniVietnamese.txt");
  EXPECT_EQ(translator->FindLanguage(klUser), nullptr);
  EXPECT_EQ(translator->TranslateIntoLanguage(), klUser);
  for (const auto& l : langs) EXPECT_EQ(l->Translator(), translator.get());
}

TEST_F(TranslatorTest, ExceptionMessageComesOutInTheChosenLanguage) {
  const std::string japaneseCancel = "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b";
  const std::string japaneseDisk2 =
      "\x83\x66\x83\x42\x83\x58\x83\x4e\x20\x32\x20\x82\xf0\x91\x7d\x93\xfc\x82\xb5\x82\xc4\x82"
      "\xad\x82\xbe\x82\xb3\x82\xa2";
  // The messages are raised with letter case that differs from the English table.
  struct Case {
    TKtrnLanguage into;
    std::string cancel, disk;
  } cases[] = {
      {klGerman, "Abbrechen", "Bitte legen Sie Diskette Nummer 2 ein"},
      {klJapanese, japaneseCancel, japaneseDisk2},
      {klHebrew, "CANCEL", "please insert disk number 2"},   // no table: as raised
      {klEnglish, "Cancel", "Please insert disk number 2"},  // the table's own wording
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.into);
    translator->SetTranslateIntoLanguage(c.into);
    EXPECT_EQ(IEInstall("CANCEL").Message(), c.cancel);
    EXPECT_EQ(IEInstall("please insert disk number %d", 2).Message(), c.disk);
    EXPECT_EQ(IEInstall("Not in any table %s", "x").Message(), "Not in any table x");
    // Thrown and caught through a base class, the exception must still carry the translated
    // message with its argument filled in.
    try {
      throw IEInstall("please insert disk number %d", 2);
    } catch (const ECustomKestrineAbnormal& e) {
      EXPECT_EQ(e.Message(), c.disk);
    }
  }
}

TEST_F(TranslatorTest, FormatThatDoesNotFitFallsBackToEnglish) {
  translator->SetTranslateIntoLanguage(klGerman);
  // The German text wants an integer and gets a string, so the English wording is used. With the
  // argument 3 in the next line the German text fits and is kept.
  EXPECT_EQ(IEInstall("Component %s failed", "Install1").Message(), "Component Install1 failed");
  EXPECT_EQ(IEInstall("Component %s failed", 3).Message(), "Komponente 3 fehlgeschlagen");
  translator->SetTranslateIntoLanguage(klEnglish);
  EXPECT_THROW(IEInstall("Component %s failed", 3), vcl::EConvertError);  // the engine's own fault
}

TEST_F(TranslatorTest, NoDefaultTranslatorLeavesTextsUnchanged) {
  translator->SetTranslateIntoLanguage(klGerman);
  // A second translator does not take over while a default exists, nor when the first one is
  // destroyed: the default becomes null although the second is still alive.
  auto second = std::make_unique<TTranslator>(nullptr);
  EXPECT_EQ(DefaultTranslator, translator.get());
  translator.reset();
  EXPECT_EQ(DefaultTranslator, nullptr);
  EXPECT_EQ(TranslateEnglishText("Cancel"), "Cancel");
  EXPECT_EQ(IEInstall("Please insert disk number %d", 3).Message(), "Please insert disk number 3");
}

TEST_F(TranslatorTest, TextByGLIDAndTranslateText) {
  translator->SetTranslateIntoLanguage(klGerman);
  EXPECT_EQ(translator->TextByGLID(6, "dflt"), "Abbrechen");
  // Number 47 is missing in the German table, so the caller's default text is returned, not the
  // English entry.
  EXPECT_EQ(translator->TextByGLID(47, "dflt"), "dflt");
  EXPECT_EQ(translator->TranslateText(klEnglish, "Only in English"), "Only in English");
  // Source and target are the same language here, which still replaces the wording by the table's
  // own spelling.
  EXPECT_EQ(translator->TranslateText(klGerman, "abbrechen"), "Abbrechen");
  EXPECT_EQ(translator->TranslateText(klFrench, "Cancel"), "Cancel");  // empty source table
  translator->SetTranslateIntoLanguage(klJapanese);
  // The way from German to Japanese goes through the shared number 6; the English table plays no
  // part.
  EXPECT_EQ(translator->TranslateText(klGerman, "Abbrechen"), "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b");
}

TEST_F(TranslatorTest, TranslateLinesMatchesWholeMemos) {
  translator->SetTranslateIntoLanguage(klGerman);
  vcl::TStringList dest{"old"};
  translator->TranslateLines(klEnglish, vcl::TStringList{"First line", "Second line"}, dest);
  EXPECT_EQ(dest.Text(), "Erste Zeile\r\nZweite Zeile\r\n");
  // A memo has to match in letter case as well, unlike a single text. When it does not, the source
  // lines are copied, which also replaces the result of the call before.
  translator->TranslateLines(klEnglish, vcl::TStringList{"first line", "Second line"}, dest);
  EXPECT_EQ(dest.Text(), "first line\r\nSecond line\r\n");
  translator->SetTranslateIntoLanguage(klJapanese);  // no memo 30 there
  vcl::TStringList same{"First line", "Second line"};
  // The same list is source and destination, so the lines must not be cleared before they have
  // been read.
  translator->TranslateLines(klEnglish, same, same);
  EXPECT_EQ(same.Text(), "First line\r\nSecond line\r\n");
}

// No target is set, so it stays klUser and the language is worked out anew at each translation.
// Only the low ten bits of the identifier count: 0x0C07 and 0x0407 both give 0x07, German.
// Languages without a table of their own get English.
TEST_F(TranslatorTest, UserLanguageFollowsThePrimaryLanguage) {
  Table(klDanish).Assign({"6;Annuller"});
  Table(klChineseSimplified).Assign({"6;\xC8\xA1\xCF\xFB"});
  struct Case {
    std::uint16_t langId;
    std::string cancel;
  } cases[] = {
      {0x0406, "Annuller"},          // Danish
      {0x0407, "Abbrechen"},         // German (Germany)
      {0x0C07, "Abbrechen"},         // German (Austria)
      {0x0413, "Cancel"},            // Dutch: English
      {0x040B, "Cancel"},            // Finnish: English
      {0x0404, "\xC8\xA1\xCF\xFB"},  // Chinese (Taiwan): simplified Chinese
      {0x0411, "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.langId);
    win::testing::SetUserDefaultLangID(c.langId);
    EXPECT_EQ(TranslateEnglishText("Cancel"), c.cancel);
  }
}

TEST_F(TranslatorTest, ChangeHookSeesTheNewTarget) {
  TKtrnLanguage seen = klUser;
  // The hook runs after the new target is stored, so reading it from inside the hook gives
  // klKorean and not the former value.
  translator->OnChange = [&](TTranslator& t) { seen = t.TranslateIntoLanguage(); };
  translator->SetTranslateIntoLanguage(klKorean);
  EXPECT_EQ(seen, klKorean);
}

TEST(FontRules, CharsetFaceAndMinimumSize) {
  struct Case {
    TKtrnLanguage lang;
    int charset;
    std::string face;
    int minSize;
  } cases[] = {
      {klChineseSimplified, 134, "\xCB\xCE\xCC\xE5", 9},
      {klCzech, 238, "Arial", 8},
      {klGerman, 0, "MS Sans Serif", 8},
      {klGreek, 161, "Arial", 8},
      {klHebrew, 177, "Arial", 8},
      {klJapanese, 128, "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", 9},
      {klKorean, 129, "\xB9\xD9\xC5\xC1", 9},
      {klRussian, 204, "Arial", 8},
      {klVietnamese, 163, "Arial", 8},
      {klPortugese, 0, "Arial", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(CharsetOfLanguage(c.lang), c.charset);
    EXPECT_EQ(FaceNameOfLanguage(c.lang), c.face);
    TLanguage lang(nullptr, c.lang, "", "");
    // One font lies below each minimum and one above: for Japanese 6 is raised to 9, while 14 is
    // kept. Face and charset are replaced in both.
    TFontData small{"Other", 0, 6}, large{"Other", 0, 14};
    ApplyLanguageFontData(small, lang);
    ApplyLanguageFontData(large, lang);
    EXPECT_EQ(small, (TFontData{c.face, c.charset, c.minSize}));
    EXPECT_EQ(large, (TFontData{c.face, c.charset, 14}));
  }
  EXPECT_THROW(CharsetOfLanguage(klUser), vcl::Exception);
  EXPECT_THROW(FaceNameOfLanguage(static_cast<TKtrnLanguage>(40)), vcl::Exception);
}

// With the override on, the font is copied as it stands. Even the size 5 survives, although the
// rules for Japanese would raise it to 9.
TEST(FontRules, OverrideCopiesTheLanguagesFont) {
  TLanguage lang(nullptr, klJapanese, "", "");
  lang.SetFont({"Own Face", 128, 5});
  lang.SetFontOverride(true);
  TFontData font{"Other", 0, 12};
  ApplyLanguageFontData(font, lang);
  EXPECT_EQ(font, (TFontData{"Own Face", 128, 5}));
}

// The primary language is the low ten bits: 0xFC2A & 0x3FF is 0x2A. Identifiers with no match,
// zero among them, fall back to English.
TEST(LanguageIdentifiers, PrimaryLanguageMapping) {
  EXPECT_EQ(PrimaryLangID(0x0C07), 0x07);
  EXPECT_EQ(PrimaryLangID(0xFC2A), 0x2A);
  EXPECT_EQ(LanguageOfLangID(0x2A), klVietnamese);
  EXPECT_EQ(LanguageOfLangID(0x16), klPortugese);
  EXPECT_EQ(LanguageOfLangID(0x13), klEnglish);
  EXPECT_EQ(LanguageOfLangID(0), klEnglish);
}

}  // namespace
