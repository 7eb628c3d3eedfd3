/*
 * Translates a page form between languages and checks its texts, its font and the language it
 * reports. SetUp fills one translator with small English, German and Russian tables and then
 * creates the form from its stored description. The tests change the target or the form's
 * settings, call Translate and compare the labels. Order matters in the fixture: the install
 * container unit must be running while the form lives, because the form enters itself in
 * BaseFormList and leaves it when destroyed.
 */
#include "dialogs/cmp_TBaseKestrineForm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogs/PageForm.dfm.h"
#include "foundation/cmp_TTranslateControls.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/system_profile.h"
#include "support/test_form.h"

namespace {

using namespace dialogs;
using namespace foundation;

class TPageForm : public sonabird::test::TTestFormBase<TBaseKestrineForm> {
 public:
  static const vcl::TClassInfo& StaticClass() { return FormClass<TPageForm>("TPageForm"); }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }
  explicit TPageForm(vcl::TComponent* owner) : TTestFormBase(owner) {
    // The stored form refers to its creation handler by name, so the method is published here. The
    // handler keeps the value AutoTranslate has at that moment, before the stored settings take
    // effect.
    PublishMethod<vcl::TNotifyEvent>("FormCreate", [this](vcl::TObject*) { autoTranslateAtCreate = AutoTranslate; });
  }
  // Starts as true, so the false expected later can only come from a handler that ran.
  bool autoTranslateAtCreate = true;
  // The name must belong to a control on the form; any other name gives a null pointer, which is
  // used unchecked.
  std::string Text(const char* name) const { return dynamic_cast<vcl::TControl*>(FindComponent(name))->Caption(); }
};

class BaseKestrineFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetSystemProfile();
    vcl::RegisterControlClasses();
    vcl::RegisterClass(TTranslateLabel::StaticClass());
    vcl::RegisterClass(TTranslateBitBtn::StaticClass());
    engine::StartInstallContainerUnit();
    translator = std::make_unique<TTranslator>(nullptr);
    // Each entry is a number and a text, and the number links the languages: Next is 50 in the
    // English table, and 50 in the German one is Weiter.
    translator->FindLanguage(klEnglish)->Strings().Assign(
        {"6;Cancel", "29;Description", "45;Please insert disk", "50;Next"});
    translator->FindLanguage(klGerman)->Strings().Assign(
        {"6;Abbrechen", "29;Beschreibung", "45;Bitte Diskette einlegen", "50;Weiter"});
    translator->FindLanguage(klRussian)->Strings().Assign({"6;\xCE\xF2\xEC\xE5\xED\xE0",
                                                           "29;\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5",
                                                           "45;\xC2\xF1\xF2\xE0\xE2\xFC\xF2\xE5 "
                                                           "\xE4\xE8\xF1\xEA",
                                                           "50;\xC4\xE0\xEB\xE5\xE5"});
    // This is the shared target, used by a form that does not override it.
    translator->SetTranslateIntoLanguage(klGerman);
    form = vcl::CreateRootComponent<TPageForm>(forms::PageForm);
  }
  void TearDown() override {
    // The form goes first, while the list it must leave still exists.
    form.reset();
    translator.reset();
    engine::StopInstallContainerUnit();
  }
  void ExpectTexts(const char* caption, const char* disk, const char* next, const char* cancel) {
    EXPECT_EQ(form->Caption(), caption);
    EXPECT_EQ(form->Text("Plain"), caption);
    EXPECT_EQ(form->Text("DiskLabel"), disk);
    EXPECT_EQ(form->Text("NextBtn"), next);
    EXPECT_EQ(form->Text("CancelBtn"), cancel);
    // Kept holds a word the tables do know, as entry 6, yet it stays English after every
    // translation, so this control is exempt.
    EXPECT_EQ(form->Text("Kept"), "Cancel");
  }

  std::unique_ptr<TTranslator> translator;
  std::unique_ptr<TPageForm> form;
};

TEST_F(BaseKestrineFormTest, SettingsStartAfterTheCreationHandlerAndTheFormJoinsTheList) {
  EXPECT_FALSE(form->autoTranslateAtCreate);
  EXPECT_TRUE(form->AutoSetFont && form->AutoTranslate);
  EXPECT_EQ(form->CurrentLanguage, klEnglish);
  EXPECT_EQ(form->TranslateIntoLanguage, klUser);
  EXPECT_EQ(form->Font().Charset, vcl::ANSI_CHARSET);
  auto& list = engine::InstallContainerUnit().BaseFormList;
  // Counted rather than searched, so a form entered twice would fail.
  EXPECT_EQ(std::count(list.begin(), list.end(), form.get()), 1);
  form.reset();
  EXPECT_TRUE(engine::InstallContainerUnit().BaseFormList.empty());
}

// In the second round the form is already German. Its texts must be left alone, not looked up
// again as if they were English.
TEST_F(BaseKestrineFormTest, TranslatedTwiceIntoOneTargetKeepsItsTexts) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    form->Translate();
    EXPECT_EQ(form->CurrentLanguage, klGerman);
    ExpectTexts("Beschreibung", "Bitte Diskette einlegen", "Weiter", "Abbrechen");
  }
}

TEST_F(BaseKestrineFormTest, FontsOnlyLeaveTheTextsEnglish) {
  translator->SetTranslateIntoLanguage(klRussian);
  // AutoSetFont stays on, so only the font follows the Russian target. CurrentLanguage describes
  // the texts and therefore remains English.
  form->AutoTranslate = false;
  form->Translate();
  ExpectTexts("Description", "Please insert disk", "Next", "Cancel");
  EXPECT_EQ(form->CurrentLanguage, klEnglish);
  EXPECT_EQ(form->Font().Charset, CharsetOfLanguage(klRussian));
  EXPECT_EQ(dynamic_cast<vcl::TControl*>(form->FindComponent("DiskLabel"))->Font().Charset, 204);
}

TEST_F(BaseKestrineFormTest, OverrideTranslatesIntoItsOwnLanguageAndLeavesTheDefaultAlone) {
  translator->SetTranslateIntoLanguage(klRussian);
  form->OverrideMainTranslator = true;
  form->TranslateIntoLanguage = klGerman;
  form->Translate();
  EXPECT_EQ(form->CurrentLanguage, klGerman);
  ExpectTexts("Beschreibung", "Bitte Diskette einlegen", "Weiter", "Abbrechen");
  // The form's own target must not leak into the shared translator, or other forms would change
  // language too.
  EXPECT_EQ(translator->TranslateIntoLanguage(), klRussian);

  // The same form on into Russian, from German texts, shown in Cyrillic.
  form->TranslateIntoLanguage = klRussian;
  // The lookup now starts from the German table: Abbrechen is entry 6 there, and entry 6 of the
  // Russian table is the text expected.
  form->Translate();
  EXPECT_EQ(form->Text("CancelBtn"), "\xCE\xF2\xEC\xE5\xED\xE0");
  form->Show();
  form->GrabToPng(std::string(SONABIRD_BINARY_DIR) + "/artifacts/page_russian.png");
}

TEST_F(BaseKestrineFormTest, AnEmptyTargetTableChangesNoTextAndGivesTheEnglishFont) {
  translator->SetTranslateIntoLanguage(klHebrew);
  // A face name that belongs to no language makes it visible that Translate sets the font even
  // when it changes no text.
  form->Font().Name = "Other";
  form->Translate();
  EXPECT_EQ(form->CurrentLanguage, klEnglish);
  ExpectTexts("Description", "Please insert disk", "Next", "Cancel");
  EXPECT_EQ(form->Font().Name, FaceNameOfLanguage(klEnglish));
  EXPECT_EQ(form->Font().Charset, CharsetOfLanguage(klEnglish));
}

}  // namespace
