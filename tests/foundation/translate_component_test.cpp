/*
 * Checks how a translator walks a component tree and replaces captions, hints, lines and list
 * columns, and how it sets fonts. Fake controls publish properties through hand-built class
 * tables, so the walk finds them by class and property name as it would find real ones. The
 * fixture fills an English and a German table, makes German the target and gives the tests a form
 * to hang controls on. Text is looked up in the source language's table, by its number or its
 * wording, and the target's entry of the same number is written back. The last tests cover the
 * life of the default translator and loading one from a stored form.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/cmp_TTranslateControls.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/system_profile.h"

namespace {

using namespace foundation;

// A stand-in control: publishes what the class library's controls publish, under their
// class names, and records how it looked while its caption was being set.
class TFakeControl : public vcl::TComponent {
 public:
  using vcl::TComponent::TComponent;
  std::string caption, hint;
  bool visible = true, autoSize = true;
  // Both start as true, so a test that finds false here knows that SetCaption really ran while the
  // control was hidden or its automatic sizing was off.
  bool visibleWhileSet = true, autoSizeWhileSet = true;
  bool failOnSet = false;
  TFontData font;
  vcl::TStringList lines;
  // The state is recorded before the failure is raised, and the caption changes only after it, so
  // a refused caption leaves the old text in place.
  void SetCaption(const std::string& v) {
    visibleWhileSet = visible;
    autoSizeWhileSet = autoSize;
    if (failOnSet) throw std::runtime_error("caption refused");
    caption = v;
  }
};

// Class tables: a chain of class-library names ending in the fake's own class.
const vcl::TClassInfo& Chain(std::initializer_list<const char*> names, bool label = false) {
  // The class tables stay on the heap until the program ends. A growing vector moves only the
  // owning pointers, so the parent addresses and the reference returned from here stay valid.
  static std::vector<std::unique_ptr<vcl::TClassInfo>> keep;
  const vcl::TClassInfo* parent = &vcl::TComponent::StaticClass();
  for (const char* n : names) {
    vcl::TClassBuilder<TFakeControl> b(n, parent);
    // Only the first class of a chain publishes the properties; the later ones get them through
    // their parent. "Lines" and "Items" share one list, so the same fake can serve as a memo or as
    // a list box.
    if (parent == &vcl::TComponent::StaticClass()) {
      b.String(
           "Caption", [](const TFakeControl& c) { return c.caption; }, &TFakeControl::SetCaption)
          .String(
              "Hint", [](const TFakeControl& c) { return c.hint; },
              [](TFakeControl& c, const std::string& v) { c.hint = v; })
          .Boolean(
              "Visible", [](const TFakeControl& c) { return c.visible; },
              [](TFakeControl& c, bool v) { c.visible = v; })
          .Persistent("Font", [](TFakeControl& c) -> TFontData& { return c.font; })
          .Strings("Lines", [](TFakeControl& c) -> vcl::TStrings& { return c.lines; })
          .Strings("Items", [](TFakeControl& c) -> vcl::TStrings& { return c.lines; });
      // AutoSize is published for labels alone. The other chains lack the property, so the
      // translator has to cope with controls that do not have it.
      if (label)
        b.Boolean(
            "AutoSize", [](const TFakeControl& c) { return c.autoSize; },
            [](TFakeControl& c, bool v) { c.autoSize = v; });
    }
    keep.push_back(std::make_unique<vcl::TClassInfo>(b.Build()));
    parent = keep.back().get();
  }
  return *parent;
}

// A list view's column: a collection item that publishes its caption.
class TFakeColumn : public vcl::TCollectionItem {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TCollectionItem::TCollectionItem;
  std::string caption;
};

const vcl::TClassInfo& TFakeColumn::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TFakeColumn>("TListColumn", &vcl::TCollectionItem::StaticClass())
          .String(
              "Caption", [](const TFakeColumn& c) { return c.caption; },
              [](TFakeColumn& c, const std::string& v) { c.caption = v; })
          .Build();
  return info;
}

class TFakeListView : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  using vcl::TComponent::TComponent;
  // The collection makes its items through this function, so each Add() yields a TFakeColumn, and
  // the static_cast in Column() relies on that.
  vcl::TCollection columns{[](vcl::TCollection& c) { return std::make_unique<TFakeColumn>(c); }};
  std::string& Column(int i) { return static_cast<TFakeColumn&>(columns.Items(i)).caption; }
};

// Columns is published one level up, at TCustomListView, so a walk starting from TListView finds
// it only if it takes inherited properties into account.
const vcl::TClassInfo& TFakeListView::StaticClass() {
  static const vcl::TClassInfo& custom = []() -> const vcl::TClassInfo& {
    static const vcl::TClassInfo info =
        vcl::TClassBuilder<TFakeListView>("TCustomListView", &vcl::TComponent::StaticClass())
            .Persistent("Columns", [](TFakeListView& v) -> vcl::TCollection& { return v.columns; })
            .Build();
    return info;
  }();
  static const vcl::TClassInfo info = vcl::TClassBuilder<TFakeListView>("TListView", &custom).Build();
  return info;
}

// Each Kind is a type of its own with its own static table. Only the chosen branch of the
// conditional runs, once per type, so Chain builds one set of classes for each fake in use.
template <int Kind>
class TFake : public TFakeControl {
 public:
  using TFakeControl::TFakeControl;
  static const vcl::TClassInfo& StaticClass() {
    static const vcl::TClassInfo& info = Kind == 0   ? Chain({"TControl", "TWinControl", "TCustomForm", "TPageForm"})
                                         : Kind == 1 ? Chain({"TControl", "TCustomLabel", "TLabel"}, true)
                                         : Kind == 2 ? Chain({"TControl", "TWinControl", "TCustomMemo", "TMemo"})
                                         : Kind == 3 ? Chain({"TControl", "TWinControl", "TCustomListBox", "TListBox"})
                                         : Kind == 4 ? Chain({"TControl", "TImage"})
                                                     : Chain({"TControl", "TWinControl", "TPanel"});
    return info;
  }
  const vcl::TClassInfo& ClassType() const override { return StaticClass(); }
};
using TFakeForm = TFake<0>;
using TFakeLabel = TFake<1>;
using TFakeMemo = TFake<2>;
using TFakeListBox = TFake<3>;
using TFakeImage = TFake<4>;
using TFakePanel = TFake<5>;

// The new component belongs to the owner, which frees it; the pointer returned is only for looking
// at it and must not be used after the owner is gone.
template <class T>
T* Make(vcl::TComponent* owner, const std::string& name, const std::string& caption = "") {
  auto* c = new T(owner);
  c->SetName(name);
  // A fake's caption is stored directly, not through SetCaption, so that preparing a control
  // neither records its state nor trips failOnSet.
  if constexpr (std::is_base_of_v<TFakeControl, T>)
    c->caption = caption;
  else
    c->SetCaption(caption);
  return c;
}

class TranslateComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::testing::ResetSystemProfile();
    translator = std::make_unique<TTranslator>(nullptr);
    // An entry is a number, a semicolon and the text. The lines from "#30" to "#" form one text of
    // several lines with the number 30, which is what a memo is matched against.
    translator->FindLanguage(klEnglish)->Strings().Assign(
        {"45;Please insert disk number %d", "6;Cancel", "29;Description", "#30", "First line", "#"});
    translator->FindLanguage(klGerman)->Strings().Assign(
        {"45;Bitte legen Sie Diskette Nummer %d ein", "6;Abbrechen", "29;Beschreibung", "#30", "Erste Zeile", "#"});
    translator->SetTranslateIntoLanguage(klGerman);
    form = std::make_unique<TFakeForm>(nullptr);
    form->caption = "Description";
  }
  void TearDown() override {
    // The form goes before the translator, the reverse of the order in which SetUp made them.
    form.reset();
    translator.reset();
  }

  std::unique_ptr<TTranslator> translator;
  std::unique_ptr<TFakeForm> form;
};

TEST_F(TranslateComponentTest, ByGLIDByEnglishTextAndNotAtAll) {
  auto* byGLID = Make<TTranslateLabel>(form.get(), "DiskLabel", "Insert the disk");
  // The caption "Insert the disk" stands in no table, so only the number 45 can lead to the German
  // text.
  byGLID->SetGLID(45);
  auto* byText = Make<TTranslateLabel>(form.get(), "CancelLabel", "CANCEL");
  auto* untouched = Make<TTranslateLabel>(form.get(), "Kept", "Cancel");
  // A number below zero takes the control out of translation, although its caption would be found
  // by its wording.
  untouched->SetGLID(-1);
  auto* button = Make<TTranslateBitBtn>(form.get(), "CancelBtn", "Abort");
  button->SetGLID(6);
  auto* missing = Make<TTranslateBitBtn>(form.get(), "NoSuchText", "Keep me");
  // Number 99 is in neither table, so the caption has to stay as it is and must not become empty.
  missing->SetGLID(99);
  // The control's name is also a text of the table. Translating it would break lookups by name, so
  // only the caption and the hint may change.
  auto* named = Make<TFakeLabel>(form.get(), "Cancel", "Cancel");
  named->hint = "description";
  // Letter case is ignored when texts are compared, but blanks are not: the leading one keeps this
  // caption from matching.
  auto* padded = Make<TFakeLabel>(form.get(), "Padded", " Cancel");
  auto* memo = Make<TFakeMemo>(form.get(), "Memo1");
  memo->lines.Add("First line");
  auto* list = Make<TFakeListBox>(form.get(), "List1");
  // List items are translated one at a time, so "Other" stays between two translated neighbours.
  // Text() ends the last line with a line break too, which is why the expected value has one more
  // than the input.
  list->lines.SetText("Cancel\r\nOther\r\nDescription");
  auto* inner = Make<TFakeForm>(form.get(), "InnerForm", "Cancel");  // forms translate themselves
  // The columns are collection items, not owned components, so they are reached only through the
  // published Columns property.
  auto* view = new TFakeListView(form.get());
  view->columns.Add();
  view->columns.Add();
  view->Column(0) = "description";
  view->Column(1) = "Size";

  EXPECT_EQ(translator->TranslateComponent(klEnglish, form.get()), klGerman);
  EXPECT_EQ(form->caption, "Beschreibung");
  EXPECT_EQ(byGLID->Caption(), "Bitte legen Sie Diskette Nummer %d ein");
  EXPECT_EQ(byText->Caption(), "Abbrechen");
  EXPECT_EQ(untouched->Caption(), "Cancel");
  EXPECT_EQ(button->Caption(), "Abbrechen");
  EXPECT_EQ(missing->Caption(), "Keep me");
  EXPECT_EQ(named->Name(), "Cancel");
  EXPECT_EQ(named->caption, "Abbrechen");
  EXPECT_EQ(named->hint, "Beschreibung");
  EXPECT_EQ(padded->caption, " Cancel");
  EXPECT_EQ(memo->lines.Text(), "Erste Zeile\r\n");
  EXPECT_EQ(list->lines.Text(), "Abbrechen\r\nOther\r\nBeschreibung\r\n");
  EXPECT_EQ(inner->caption, "Cancel");
  EXPECT_EQ(view->Column(0), "Beschreibung");
  EXPECT_EQ(view->Column(1), "Size");
}

TEST_F(TranslateComponentTest, GLIDBelowZeroLeavesEveryPropertyAlone) {
  auto* label = Make<TTranslateLabel>(form.get(), "L", "Cancel");
  label->SetGLID(-1);
  label->Font().Name = "Cancel";  // sub-objects are not walked anyway
  // The label itself is passed here, not its form, so the number below zero must also hold for the
  // component at which the walk starts.
  translator->TranslateComponent(klEnglish, label);
  EXPECT_EQ(label->Caption(), "Cancel");
}

TEST_F(TranslateComponentTest, EmptyTargetAnswersTheFormerLanguage) {
  auto* label = Make<TFakeLabel>(form.get(), "L", "Cancel");
  // The Hebrew table is empty, so nothing is changed and the answer is klEnglish, the language the
  // texts are still in. The target passed in counts for this call only, and German is back
  // afterwards.
  EXPECT_EQ(translator->TranslateComponentInto(klEnglish, klHebrew, form.get()), klEnglish);
  EXPECT_EQ(label->caption, "Cancel");
  EXPECT_EQ(translator->TranslateIntoLanguage(), klGerman);
  // The form's texts are English already and are not found in the German table, so they stay while
  // the answer still names the target.
  EXPECT_EQ(TranslateFormInto(klGerman, klEnglish, form.get()), klEnglish);
  EXPECT_EQ(form->caption, "Description");
  EXPECT_EQ(label->caption, "Cancel");
  // With no component there is nothing to translate, and the source language comes back.
  EXPECT_EQ(translator->TranslateComponent(klEnglish, nullptr), klEnglish);
}

TEST_F(TranslateComponentTest, ControlsAreHiddenWhileTranslatedAndRestoredAfter) {
  auto* label = Make<TFakeLabel>(form.get(), "L", "Cancel");
  auto* image = Make<TFakeImage>(form.get(), "I", "Cancel");
  auto* hidden = Make<TFakeLabel>(form.get(), "H", "Cancel");
  // A control that starts hidden must stay hidden: the earlier values are put back, not simply
  // true.
  hidden->visible = false;
  hidden->autoSize = false;

  translator->TranslateComponent(klEnglish, form.get());
  // The form and the image keep their visibility while their captions are set; the label is hidden
  // and loses its automatic sizing for that time.
  EXPECT_TRUE(form->visibleWhileSet);
  EXPECT_FALSE(label->visibleWhileSet);
  EXPECT_FALSE(label->autoSizeWhileSet);
  EXPECT_TRUE(image->visibleWhileSet);
  EXPECT_TRUE(label->visible && label->autoSize && image->visible && form->visible);
  EXPECT_FALSE(hidden->visible || hidden->autoSize);
}

TEST_F(TranslateComponentTest, AFailingTranslationRestoresStateAndTarget) {
  auto* label = Make<TFakeLabel>(form.get(), "L", "Cancel");
  // The exception comes from the middle of the walk, when the label is hidden and the temporary
  // target is set. Both have to be undone on the way out, or the window would be left with an
  // invisible control and the wrong language.
  label->failOnSet = true;
  EXPECT_THROW(translator->TranslateComponentInto(klEnglish, klEnglish, form.get()), std::runtime_error);
  EXPECT_TRUE(label->visible);
  EXPECT_TRUE(label->autoSize);
  EXPECT_TRUE(form->visible);
  EXPECT_EQ(translator->TranslateIntoLanguage(), klGerman);
}

// Fonts go to the form and down its parent chain of real controls, not to owned components alone.
TEST_F(TranslateComponentTest, FontsFollowTheTargetLanguage) {
  vcl::TForm window(nullptr);
  auto* panel = new vcl::TPanel(&window);
  panel->SetParent(&window);
  auto* label = new vcl::TLabel(&window);
  label->SetParent(panel);
  label->Font().Size = 12;
  label->Font().Changed();                              // its own font now, no longer the parent's
  translator->ApplyFontInto(klHebrew, &window, false);  // empty table: English settings
  EXPECT_EQ(window.Font(), (TFontData{"Arial", 0, 8}));
  EXPECT_EQ(label->Font(), (TFontData{"Arial", 0, 12}));
  // With true the language's own font settings are used although its table is empty, hence the
  // charset 177 in place of the English 0.
  translator->ApplyFontInto(klHebrew, &window, true);
  EXPECT_EQ(panel->Font().Charset, 177);
  TranslateFormFontInto(klJapanese, &window, true);
  // The face and charset change, but the size stays 12, because the language's minimum only raises
  // smaller sizes.
  EXPECT_EQ(label->Font(), (TFontData{"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", 128, 12}));
  EXPECT_EQ(translator->TranslateIntoLanguage(), klGerman);
  TranslateFormFont(&window, false);
  // The size 9 is left from the Japanese minimum. German asks for at least 8, and a size already
  // above that is not reduced.
  EXPECT_EQ(window.Font(), (TFontData{"MS Sans Serif", 0, 9}));
}

TEST(TranslatorLifecycle, AutoCreatedTranslatorGivesWayToTheNextOne) {
  auto owner = std::make_unique<vcl::TComponent>(nullptr);
  AutoCreatedTranslator = new TTranslator(owner.get());
  EXPECT_EQ(owner->ComponentCount(), 1);
  // Creating any further translator frees the automatically created one, which also takes it off
  // its owner's list. The raw pointer from above must not be used after this line.
  auto real = std::make_unique<TTranslator>(nullptr);
  EXPECT_EQ(AutoCreatedTranslator, nullptr);
  EXPECT_EQ(owner->ComponentCount(), 0);
  EXPECT_EQ(DefaultTranslator, real.get());  // the freed one was the default
}

TEST(TranslatorLifecycle, StoredFormFillsTheTables) {
  // The reader creates components from the class names in the text, so both classes have to be
  // registered before the form is read.
  vcl::RegisterClass(TTranslator::StaticClass());
  vcl::RegisterClass(TTranslateLabel::StaticClass());
  const char* text = R"(object Main: TDataModule
  object MainTranslator: TTranslator
    lgEnglish.Strings = (
      '* common'
      '6;Cancel')
    lgGerman.Strings = (
      '6;Abbrechen')
    lgGerman.FontOverride = True
    lgGerman.Font.Name = 'Tahoma'
    TranslateIntoLanguage = klGerman
  end
  object CancelLabel: TTranslateLabel
    Caption = 'Cancel'
    GLID = 6
  end
end
)";
  vcl::TDataModule root(nullptr);
  vcl::ReadRootComponent(root, {"Main.dfm", text});
  auto* translator = dynamic_cast<TTranslator*>(root.FindComponent("MainTranslator"));
  ASSERT_NE(translator, nullptr);
  // Being loaded is enough to become the default translator, and the free functions below work
  // through that default.
  EXPECT_EQ(DefaultTranslator, translator);
  EXPECT_EQ(translator->TranslateIntoLanguage(), klGerman);
  EXPECT_EQ(translator->FindLanguage(klGerman)->Font().Name, "Tahoma");
  EXPECT_EQ(TranslateEnglishText("cancel"), "Abbrechen");
  EXPECT_EQ(TranslateForm(klEnglish, &root), klGerman);
  EXPECT_EQ(dynamic_cast<TTranslateLabel*>(root.FindComponent("CancelLabel"))->Caption(), "Abbrechen");
}

}  // namespace
