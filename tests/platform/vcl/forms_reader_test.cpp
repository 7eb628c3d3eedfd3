/*
 * Reads forms written as text into live components and checks the values, the order of the steps
 * and the errors. TRecorder publishes a property of each tested kind and logs to a global journal
 * as the reader creates it, sets it and loads it; TTestRoot is the form that owns the recorders
 * and publishes the methods events can name. The fixture registers TRecorder so that the text can
 * name it, and empties the journal before each test. The tests then compare the journal, the
 * properties or the error message with what the text should give.
 */
#include "platform/vcl/forms_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/embedded_sample.dfm.h"
#include "platform/win/codepage.h"

namespace {

using vcl::TComponent;

// Global because the reader creates the recorders itself, which leaves a test no way to hand them
// a log.
std::vector<std::string> journal;
// Goes up in the constructor of TRecorder and down in its destructor, so zero after a failed read
// shows that the recorders made so far were destroyed.
int liveRecorders = 0;

enum class TReaderColour { clRed, clGreen, clBlue };
// The names stand in the order of the enumerators. "TColour" is the type name that error messages
// quote, not the C++ name.
const vcl::TEnumInfo readerColourInfo{"TColour", {"clRed", "clGreen", "clBlue"}};
using TReaderColours = vcl::TSet<TReaderColour>;

std::string ReadingMark(const TComponent* c) { return c->IsReading() ? " (reading)" : ""; }

// A nested object without a component name of its own; the form text reaches it through a dotted
// path such as Font.Size.
class TFontish : public vcl::TPersistent {
 public:
  VCL_DECLARE_CLASS()
  std::string Name;
  // The same 8 is passed as the last argument for Size in StaticClass; keep the two equal.
  std::int32_t Size = 8;
};

class TEntry : public vcl::TCollectionItem {
 public:
  VCL_DECLARE_CLASS()
  using TCollectionItem::TCollectionItem;
  std::string Key;
  std::int32_t Weight = 0;
};

// Writes every step the reader takes into the journal.
class TRecorder : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TRecorder(TComponent* owner)
      : TComponent(owner), Items([](vcl::TCollection& c) { return std::make_unique<TEntry>(c); }) {
    ++liveRecorders;
    // The journal expects a plain "create" here: while the constructor runs, the component is
    // neither marked as reading nor named yet.
    journal.push_back("create" + ReadingMark(this));
  }
  ~TRecorder() override { --liveRecorders; }

  void SetValue(std::int32_t v) {
    Value = v;
    journal.push_back(Name() + ".Value=" + std::to_string(v) + ReadingMark(this));
  }
  // Marks the target first and then this component. "A.Link=C (reading) (reading)" therefore says
  // that both were still being read when the link was set.
  void SetLink(TRecorder* v) {
    Link = v;
    journal.push_back(Name() + ".Link=" + (v ? v->Name() + ReadingMark(v) : "nil") + ReadingMark(this));
  }
  // Only logs and does not call the base; p must not be null, as its name is read.
  void SetParentComponent(TComponent* p) override { journal.push_back(Name() + " in " + p->Name()); }
  void Loaded() override {
    journal.push_back("loaded " + Name());
    TComponent::Loaded();
  }

  std::int32_t Value = 0;
  // Does not own its target; the recorders in a form belong to the root.
  TRecorder* Link = nullptr;
  bool Enabled = true;
  std::string Caption;
  TReaderColour Colour = TReaderColour::clRed;
  TReaderColours Colours;
  vcl::TStringList Lines;
  TFontish Font;
  vcl::TCollection Items;
  vcl::TPictureData Picture;
  std::vector<std::string> Custom;
  vcl::TNotifyEvent OnPing;
};

class TTestRoot : public vcl::TDataModule {
 public:
  VCL_DECLARE_CLASS()
  explicit TTestRoot(TComponent* owner) : TDataModule(owner) {
    PublishMethod<vcl::TNotifyEvent>("FormCreate", [](vcl::TObject*) { journal.push_back("FormCreate"); });
    // Captures this, so a call shows that the event was bound to the method of this particular
    // root.
    PublishMethod<vcl::TNotifyEvent>("Ping", [this](vcl::TObject* s) { pinged = s; });
    // Published with another signature, so that a form can name a method that exists but does not
    // fit OnPing.
    PublishMethod<std::function<void(int)>>("WrongKind", [](int) {});
  }
  void Loaded() override {
    journal.push_back("loaded " + Name());
    TDataModule::Loaded();
  }
  vcl::TObject* pinged = nullptr;
};

// The class description is a function-local static, built on the first call and shared after that.
// It is not marked creatable, since a TFontish is a member of its recorder and is not made from a
// class name.
const vcl::TClassInfo& TFontish::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TFontish>("TFontish", &vcl::TPersistent::StaticClass())
          .String(
              "Name", [](const TFontish& f) { return f.Name; }, [](TFontish& f, const std::string& v) { f.Name = v; })
          .Integer(
              "Size", [](const TFontish& f) { return f.Size; }, [](TFontish& f, std::int32_t v) { f.Size = v; }, 8)
          .Build();
  return info;
}

// Not creatable by name either: new items come from the factory that the constructor of TRecorder
// gives to Items.
const vcl::TClassInfo& TEntry::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TEntry>("TEntry", &vcl::TCollectionItem::StaticClass())
          .String(
              "Key", [](const TEntry& e) { return e.Key; }, [](TEntry& e, const std::string& v) { e.Key = v; })
          .Integer(
              "Weight", [](const TEntry& e) { return e.Weight; }, [](TEntry& e, std::int32_t v) { e.Weight = v; })
          .Build();
  return info;
}

// Maps the names used in form text to members. Value and Link go through setters so that the
// journal sees them. Lines, Font and Items hand out references, so the reader fills the existing
// objects instead of replacing them. Picture and Custom have only a setter. Creatable lets the
// reader make a TRecorder itself, once the class is registered.
const vcl::TClassInfo& TRecorder::StaticClass() {
  using R = TRecorder;
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<R>("TRecorder", &TComponent::StaticClass())
          .Creatable()
          .Integer(
              "Value", [](const R& r) { return r.Value; }, &R::SetValue)
          .Component<R>(
              "Link", [](const R& r) { return r.Link; }, &R::SetLink)
          .Boolean(
              "Enabled", [](const R& r) { return r.Enabled; }, [](R& r, bool v) { r.Enabled = v; }, true)
          .String(
              "Caption", [](const R& r) { return r.Caption; }, [](R& r, const std::string& v) { r.Caption = v; })
          .Enum(
              "Colour", readerColourInfo, [](const R& r) { return r.Colour; },
              [](R& r, TReaderColour v) { r.Colour = v; })
          .Set(
              "Colours", readerColourInfo, [](const R& r) { return r.Colours; },
              [](R& r, TReaderColours v) { r.Colours = v; })
          .Strings("Lines", [](R& r) -> vcl::TStrings& { return r.Lines; })
          .Persistent("Font", [](R& r) -> vcl::TPersistent& { return r.Font; })
          .Persistent("Items", [](R& r) -> vcl::TPersistent& { return r.Items; })
          .Picture("Picture", [](R& r, const vcl::TPictureData& d) { r.Picture = d; })
          .Custom("Custom",
                  [](R& r, const vcl::TFormValue& v) {
                    for (const auto& item : v.list) r.Custom.push_back(item.text);
                  })
          .Event("OnPing", &R::OnPing)
          .Build();
  return info;
}

// Adds no properties; the Tag and OnCreate used in the forms come from the base classes.
const vcl::TClassInfo& TTestRoot::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TTestRoot>("TTestRoot", &vcl::TDataModule::StaticClass()).Build();
  return info;
}

class FormReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader finds classes by name among the registered ones; TearDown takes this one out
    // again so that it does not outlast the test.
    vcl::RegisterClass(TRecorder::StaticClass());
    journal.clear();
  }
  void TearDown() override { vcl::UnregisterClass(TRecorder::StaticClass()); }

  // The name "test.dfm" appears only in error messages; no such file is opened.
  std::unique_ptr<TTestRoot> Read(std::string_view text) {
    return vcl::CreateRootComponent<TTestRoot>(vcl::TFormText{"test.dfm", text});
  }
};

// Value is set as its object is read, but A links to C, which comes later in the text, so links
// wait until all objects exist. Loaded then runs from the root inwards, and OnCreate fires last,
// when the form is complete. "Link = a" finds A because names ignore case.
TEST_F(FormReader, CreatesSetsResolvesAndLoadsInTheOrderTheEngineReliesOn) {
  auto root = Read(R"(object Root: TTestRoot
  Tag = 7
  OnCreate = FormCreate
  object A: TRecorder
    Value = 1
    Link = C
    object B: TRecorder
      Value = 2
      Link = a
    end
  end
  object C: TRecorder
    Value = 3
  end
end)");
  EXPECT_EQ(journal, (std::vector<std::string>{"create", "A in Root", "A.Value=1 (reading)",  //
                                               "create", "B in A", "B.Value=2 (reading)",     //
                                               "create", "C in Root", "C.Value=3 (reading)",  //
                                               "A.Link=C (reading) (reading)", "B.Link=A (reading) (reading)",
                                               "loaded Root", "loaded A", "loaded B", "loaded C",  //
                                               "FormCreate"}));
  EXPECT_EQ(root->Name(), "Root");
  EXPECT_EQ(root->Tag, 7);
  // B lies inside A in the text but counts here too: its parent is A, while its owner is the root.
  ASSERT_EQ(root->ComponentCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(root->Components(i)->IsReading());
  EXPECT_FALSE(root->IsReading());
}

TEST_F(FormReader, ASecondFormOfOneOwnerTakesTheNextFreeName) {
  vcl::TComponent owner(nullptr);
  constexpr std::string_view text = "object Root: TTestRoot\nend\n";
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // The owner deletes these forms when it goes out of scope, so there is no delete here.
    auto* root = new TTestRoot(&owner);
    vcl::ReadRootComponent(*root, vcl::TFormText{"test.dfm", text});
    names.push_back(root->Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Root", "Root_1", "Root_2"}));
}

TEST_F(FormReader, ReadsEveryKindOfValue) {
  auto root = Read(R"(object Root: TTestRoot
  object A: TRecorder
    Value = -$1F
    Enabled = false
    Caption = 'It''s '#$E9't'#233 +
      ' über'#8364
    Colour = CLBLUE
    Colours = [clRed, clBlue]
    Lines.Strings = (
      'one'
      'two')
    Font.Name = 'MS Sans Serif'
    Font.Size = 13
    Items = <
      item
        Key = 'x'
        Weight = 2
      end
      item
        Key = 'y'
      end>
    Picture = {0aFF 10}
    Custom = ('p' 'q')
    OnPing = Ping
  end
  object B: TRecorder
    Colours = []
    Lines = ()
    Picture = 'logo.jpg'
  end
end)");
  auto* a = static_cast<TRecorder*>(root->FindComponent("A"));
  EXPECT_EQ(a->Value, -31);
  EXPECT_FALSE(a->Enabled);
  // A doubled quote stands for one quote, #$E9 and #233 are the same character in hex and decimal,
  // and #8364, the euro sign, becomes byte 80 in code page 1252. The literal is split after \xFC
  // because the b and e that follow would be read as more hex digits.
  EXPECT_EQ(a->Caption,
            "It's \xE9t\xE9 \xFC"
            "ber\x80");
  EXPECT_EQ(a->Colour, TReaderColour::clBlue);
  EXPECT_EQ(a->Colours, (TReaderColours{TReaderColour::clRed, TReaderColour::clBlue}));
  // Each line ends in CR LF, the last one included.
  EXPECT_EQ(a->Lines.Text(), "one\r\ntwo\r\n");
  EXPECT_EQ(a->Font.Name, "MS Sans Serif");
  EXPECT_EQ(a->Font.Size, 13);
  ASSERT_EQ(a->Items.Count(), 2);
  EXPECT_EQ(static_cast<TEntry&>(a->Items.Items(0)).Weight, 2);
  EXPECT_EQ(static_cast<TEntry&>(a->Items.Items(1)).Key, "y");
  // Two hex digits make a byte, and the space between groups does not count: "0aFF 10" gives 0A,
  // FF, 10.
  EXPECT_EQ(a->Picture.bytes, (std::vector<std::uint8_t>{0x0A, 0xFF, 0x10}));
  EXPECT_EQ(a->Custom, (std::vector<std::string>{"p", "q"}));
  // Calling an empty handler would throw, so the test stops here if the event was not bound.
  ASSERT_TRUE(a->OnPing);
  a->OnPing(a);
  EXPECT_EQ(root->pinged, a);
  auto* b = static_cast<TRecorder*>(root->FindComponent("B"));
  EXPECT_TRUE(b->Colours.Empty());
  // A quoted string in place of hex data is kept as a file name.
  EXPECT_EQ(b->Picture.fileName, "logo.jpg");
}

TEST_F(FormReader, EmbeddedFormFileIsCompiledIn) {
  auto root = vcl::CreateRootComponent<TTestRoot>(forms::embedded_sample);
  EXPECT_EQ(root->Tag, 42);
  auto* rec = static_cast<TRecorder*>(root->FindComponent("Embedded"));
  ASSERT_NE(rec, nullptr);
  // The caption is held in the ANSI code page while this source is UTF-8, so it is converted
  // before the comparison.
  EXPECT_EQ(win::AnsiToUtf8(rec->Caption), "Grüße\r\naus der Datei");
}

// Builds the deeply nested inputs; a count of zero or less gives an empty string.
std::string Repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(FormReader, BadInputNamesFormLineAndComponentAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"unknown class", "object Root: TTestRoot\n  object A: TRecorder\n  end\n  object B: TNoSuch\n  end\nend",
       "Error reading form \"test.dfm\", line 4, component B: Class TNoSuch not found"},
      {"unknown property",
       "object Root: TTestRoot\n  object A: TRecorder\n    Colour = clRed\n    Size = 3\n  end\nend",
       "Error reading form \"test.dfm\", line 4, component A: Property Size does not exist"},
      {"unknown nested property", "object Root: TTestRoot\n  object A: TRecorder\n    Font.Style = 3\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Property Font.Style does not exist"},
      {"unknown enum name", "object Root: TTestRoot\n  object A: TRecorder\n    Colour = clPink\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: clPink is not a value of TColour (property Colour)"},
      {"unknown set member", "object Root: TTestRoot\n  object A: TRecorder\n    Colours = [clRed, clTeal]\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: clTeal is not a value of TColour (property Colours)"},
      {"string for integer", "object Root: TTestRoot\n  object A: TRecorder\n    Value = '12'\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Invalid value for property Value"},
      {"integer out of range", "object Root: TTestRoot\n  object A: TRecorder\n    Value = 4294967296\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Invalid value for property Value"},
      {"bad boolean", "object Root: TTestRoot\n  object A: TRecorder\n    Enabled = Yes\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Invalid value for property Enabled"},
      {"dangling reference", "object Root: TTestRoot\n  object A: TRecorder\n    Link = Nobody\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Property Link names Nobody, which is not on the form"},
      {"reference of the wrong class", "object Root: TTestRoot\n  object A: TRecorder\n    Link = Root\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Property Link needs a TRecorder, and Root is a "
       "TTestRoot"},
      {"duplicate name", "object Root: TTestRoot\n  object A: TRecorder\n  end\n  object a: TRecorder\n  end\nend",
       "Error reading form \"test.dfm\", line 4, component a: A component named a already exists"},
      {"missing method", "object Root: TTestRoot\n  object A: TRecorder\n    OnPing = Pong\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Method Pong of property OnPing does not exist"},
      {"method of another kind", "object Root: TTestRoot\n  object A: TRecorder\n    OnPing = WrongKind\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: The handler does not fit the event OnPing"},
      {"unterminated string", "object Root: TTestRoot\n  object A: TRecorder\n    Caption = 'abc\n  end\nend",
       "Error reading form \"test.dfm\", line 3, component A: Unterminated string"},
      {"missing end", "object Root: TTestRoot\n  object A: TRecorder\n    Value = 1\n",
       "Error reading form \"test.dfm\", line 4, component A: \"end\" expected"},
      {"wrong root class", "object Root: TRecorder\nend",
       "Error reading form \"test.dfm\", line 1, component Root: The form holds a TRecorder, not a TTestRoot"},
      {"lists nested deeply", "object Root: TTestRoot\n  object A: TRecorder\n    Lines = " + Repeat("(", 30000),
       "Error reading form \"test.dfm\", line 3, component A: Nested too deeply"},
      {"objects nested deeply", "object Root: TTestRoot\n" + Repeat("object B: TRecorder\n", 30000),
       "Error reading form \"test.dfm\", line 129, component B: Nested too deeply"},
      {"collections nested deeply",
       "object Root: TTestRoot\n  object A: TRecorder\n    Items = " + Repeat("< item X = ", 30000),
       "Error reading form \"test.dfm\", line 3, component A: Nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made here instead of through Read, so that the root is still there to be examined after the
    // exception.
    TTestRoot root(nullptr);
    try {
      vcl::ReadRootComponent(root, vcl::TFormText{"test.dfm", c.text});
      // Reached only if the read succeeds, which none of these texts should allow.
      ADD_FAILURE() << "no error";
    } catch (const vcl::EReadError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Several texts fail after a valid A, so this checks that components already added to the root
    // are taken out again and that the root leaves its reading state.
    EXPECT_EQ(root.ComponentCount(), 0);
    EXPECT_EQ(liveRecorders, 0);
    EXPECT_FALSE(root.IsReading());
  }
}

}  // namespace
