/*
 * Checks the controls through a stored gallery form, through forms built in code or read from
 * short texts, and through the Qt widgets and pixels that result. The fixture registers the
 * control classes, resets the application and installs a question service that fails the test when
 * an unscripted question is asked; a test that expects questions puts its own script in its place.
 * Tests that grab an image first show the form and process the pending events. Typing is imitated
 * by setting the widget's text and emitting its signal.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/vcl/ControlGallery.dfm.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "support/test_form.h"

namespace {

using namespace vcl;

class TGalleryForm : public sonabird::test::TTestFormBase<TForm> {
 public:
  static const TClassInfo& StaticClass() { return FormClass<TGalleryForm>("TGalleryForm"); }
  const TClassInfo& ClassType() const override { return StaticClass(); }
  explicit TGalleryForm(TComponent* owner) : TTestFormBase(owner) {
    PublishMethod<TNotifyEvent>("FormCreate", [this](TObject*) {
      created = true;
      // A tree with check images, as a page fills it.
      TTreeNodes& nodes = Get<TTreeView>("Tree")->Items();
      // The root and its two children make the three nodes that the painting test counts.
      TTreeNode* root = nodes.AddChild(nullptr, "Program files");
      nodes.AddChild(root, "Help files")->SetStateIndex(2);
      nodes.AddChild(root, "Samples")->SetStateIndex(1);
      root->SetStateIndex(3);
      // Children of a closed node have no row on screen, and the painting test asks for the
      // rectangle of the second child.
      root->Expand(false);
    });
    // Throws on purpose: the exception test clicks this button and expects the message to arrive
    // at the application's handler.
    PublishMethod<TNotifyEvent>("HelpButtonClick", [](TObject*) { throw Exception("Help is not installed"); });
  }
  bool created = false;
};

std::string ArtifactPath(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(SONABIRD_BINARY_DIR) / "artifacts" / "controls";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The colour of a pixel as the class library writes colours.
TColor At(const TBitmapImage& image, int x, int y) {
  // The pixel holds red in bits 16 to 23, while RGB puts red in the lowest byte. A pixel of
  // 0xFF0000 therefore becomes RGB(255, 0, 0), which is 0x0000FF or clRed; comparing the raw pixel
  // would swap red and blue.
  const std::uint32_t p = image.Pixel(x, y);
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterControlClasses();
    vcl::testing::ResetApplication();
    SetQuestionService(std::make_unique<vcl::testing::TScriptedQuestions>(
        [](const std::string& question) { ADD_FAILURE() << question; }));
  }
  void TearDown() override {
    SetQuestionService(nullptr);
    vcl::testing::ResetApplication();
  }
  std::unique_ptr<TGalleryForm> ReadGallery() { return CreateRootComponent<TGalleryForm>(forms::ControlGallery); }
};

TEST_F(ControlsTest, GalleryFormIsReadWithParentsPicturesAndTexts) {
  auto form = ReadGallery();
  EXPECT_TRUE(form->created);
  auto* top = form->Get<TPanel>("TopPanel");
  auto* logo = form->Get<TImage>("Logo");
  ASSERT_TRUE(top && logo);
  // Parent and owner differ: the parent is the panel the logo sits in, the owner is the form that
  // was read.
  EXPECT_EQ(logo->Parent(), top);
  EXPECT_EQ(logo->Owner(), form.get());
  EXPECT_EQ(form->Get<TListBox>("Folders")->Parent(), form->Get<TGroupBox>("Options"));
  EXPECT_EQ(form->Get<TButton>("OKBtn")->Parent(), form->Get<TPanel>("BottomPanel"));
  EXPECT_EQ(logo->Picture().Width(), 8);
  EXPECT_EQ(At(logo->Picture().Graphic(), 0, 0), clRed);
  EXPECT_EQ(At(logo->Picture().Graphic(), 0, 7), clBlue);
  EXPECT_EQ(top->Font().Name, "Arial");
  EXPECT_TRUE(top->Font().Style.Contains(TFontStyle::fsBold));
  EXPECT_EQ(top->Font().Color, clWhite);
  EXPECT_EQ(form->Get<TLabel>("NameLabel")->FocusControl(), form->Get<TEdit>("NameEdit"));
  // ShownText gives ANSI bytes, \xE9 being an e with acute accent, and CR LF line ends. The
  // widget's own text, checked in the painting test, is Unicode with a plain LF.
  EXPECT_EQ(form->Get<TRichEdit>("Licence")->ShownText(), "Licence terms\r\nSecond \xE9t\xE9");
  auto* ok = form->Get<TBitBtn>("OKBtn");
  EXPECT_EQ(ok->Caption(), "OK");
  EXPECT_EQ(ok->ModalResult(), mrOk);
  EXPECT_TRUE(ok->Default());
  EXPECT_TRUE(form->Get<TBitBtn>("CancelBtn")->Cancel());
  auto* choice = form->Get<TRadioGroup>("Choice");
  EXPECT_EQ(choice->ItemIndex(), 0);
  EXPECT_TRUE(choice->Buttons(0)->Checked());
  auto* space = form->Get<TListView>("Space");
  ASSERT_EQ(space->Columns().Count(), 3);
  EXPECT_EQ(space->Column(1).Caption, "Space Required:");
  ASSERT_NE(space->SmallImages(), nullptr);
  EXPECT_EQ(space->SmallImages()->Count(), 2);
  EXPECT_TRUE(form->Get<TCheckBox>("Agree")->Checked());
  EXPECT_EQ(form->Get<TGauge>("Gauge")->PercentDone(), 40);
}

// Aligned panels share the client area top, bottom, left; anchored controls follow a resize.
TEST_F(ControlsTest, AlignAndAnchorsLayOutTheForm) {
  auto form = ReadGallery();
  EXPECT_EQ(form->ClientWidth(), 480);
  // Rectangles are left, top, right, bottom. Top and bottom panels take the full width and 41
  // pixels of height each, so the left panel gets what remains between them, from 41 to 319.
  EXPECT_EQ(form->Get<TPanel>("TopPanel")->BoundsRect(), (TRect{0, 0, 480, 41}));
  EXPECT_EQ(form->Get<TPanel>("BottomPanel")->BoundsRect(), (TRect{0, 319, 480, 360}));
  EXPECT_EQ(form->Get<TPanel>("LeftPanel")->BoundsRect(), (TRect{0, 41, 120, 319}));

  form->SetClientWidth(520);
  form->SetClientHeight(400);
  // The form grew by 40 in both directions. The bottom panel keeps its height of 41 and moves with
  // the lower edge: 400 - 41 = 359.
  EXPECT_EQ(form->Get<TPanel>("BottomPanel")->BoundsRect(), (TRect{0, 359, 520, 400}));
  EXPECT_EQ(form->Get<TButton>("HelpButton")->Left(), 440);
  EXPECT_EQ(form->Get<TButton>("OKBtn")->Left(), 232);
  // 400 less the two panels of 41 leaves 318, where it was 278 before the resize.
  EXPECT_EQ(form->Get<TPanel>("LeftPanel")->Height(), 318);

  // A hidden aligned control gives its space back.
  form->Get<TPanel>("TopPanel")->SetVisible(false);
  EXPECT_EQ(form->Get<TPanel>("LeftPanel")->BoundsRect(), (TRect{0, 0, 120, 359}));
}

TEST_F(ControlsTest, GalleryShownOffscreenPaintsWhatItHolds) {
  auto form = ReadGallery();
  form->Show();
  // Showing a form only queues part of the work in Qt; layout and paint events have to run before
  // the grab.
  Application().ProcessMessages();
  ASSERT_TRUE(form->GrabToPng(ArtifactPath("gallery.png")));
  const TBitmapImage shot = form->GrabImage();
  ASSERT_EQ(shot.Width, 480);
  ASSERT_EQ(shot.Height, 360);
  EXPECT_EQ(At(shot, 470, 20), clNavy);       // the top panel
  // At four screen pixels for each picture pixel, the offsets 4 and 28 fall in picture rows 1 and
  // 7, one in the red part and one in the blue.
  EXPECT_EQ(At(shot, 8 + 16, 4 + 4), clRed);  // the logo, stretched fourfold
  EXPECT_EQ(At(shot, 8 + 16, 4 + 28), clBlue);
  EXPECT_EQ(At(shot, 4 + 10, 41 + 160 + 10), clBlue);  // the gauge's first 40 percent
  EXPECT_EQ(At(shot, 4 + 100, 41 + 160 + 3), clWhite);
  // The cast is unchecked, so it relies on the edit being backed by a QLineEdit; another widget
  // class here would be undefined behaviour.
  auto* edit = static_cast<QLineEdit*>(form->Get<TEdit>("NameEdit")->Widget());
  EXPECT_EQ(edit->text(), QString("Sonabird"));
  EXPECT_EQ(static_cast<QPlainTextEdit*>(form->Get<TMemo>("Notes")->Widget())->toPlainText(),
            QString("First line\nSecond line"));
  EXPECT_EQ(static_cast<QTextEdit*>(form->Get<TRichEdit>("Licence")->Widget())->toPlainText(),
            QString::fromUtf8("Licence terms\nSecond été"));
  EXPECT_EQ(form->Get<TTreeView>("Tree")->Items().Count(), 3);
  // Item(1) is the second child, which lies below its parent's row, so its top must be greater
  // than 0.
  EXPECT_GT(form->Get<TTreeView>("Tree")->Items().GetFirstNode()->Item(1)->DisplayRect().Top, 0);
  EXPECT_TRUE(form->Get<TButton>("HelpButton")->Showing());
}

// Texts are ANSI in the code page of their font's character set.
TEST_F(ControlsTest, JapaneseAndRussianTextsShowTheirCharacters) {
  struct Case {
    const char* name;
    int charset;
    std::string caption, button;
    QString expectedCaption, expectedButton;
  };
  // Japanese characters take two bytes here, so the 12 bytes of the caption give six characters,
  // and many second bytes are ASCII letters when read alone. Russian takes one byte for each
  // letter: \xC4 is a Cyrillic letter in this set but an accented Latin one in the Western set.
  // The same bytes thus need the right character set to be shown correctly.
  const Case cases[] = {
      {"japanese", SHIFTJIS_CHARSET, "\x83\x5A\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76", "\x8E\x9F\x82\xD6",
       QString::fromUtf8("セットアップ"), QString::fromUtf8("次へ")},
      {"russian", RUSSIAN_CHARSET, "\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0", "\xC4\xE0\xEB\xE5\xE5",
       QString::fromUtf8("Установка"), QString::fromUtf8("Далее")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    form.SetClientWidth(240);
    form.SetClientHeight(100);
    // The character set is settled on the form before any text is set, and the children made below
    // are given none of their own.
    form.Font().Charset = c.charset;
    form.Font().Size = 10;
    form.Font().Changed();
    form.SetCaption(c.caption);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetBounds(8, 8, 200, 20);
    label->SetCaption(c.caption);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetBounds(8, 40, 100, 28);
    button->SetCaption(c.button);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(120, 40, 110, 24);
    edit->SetText(c.button);
    form.Show();
    Application().ProcessMessages();
    EXPECT_EQ(form.Widget()->windowTitle(), c.expectedCaption);
    EXPECT_EQ(static_cast<QPushButton*>(button->Widget())->text(), c.expectedButton);
    EXPECT_EQ(static_cast<QLineEdit*>(edit->Widget())->text(), c.expectedButton);
    EXPECT_EQ(button->Font().Charset, c.charset);  // the parent's font
    // Typing in the widget comes back in the same code page.
    static_cast<QLineEdit*>(edit->Widget())->setText(c.expectedCaption);
    // QLineEdit does not send this signal for setText, so without it the control would not be told
    // of any typing.
    emit static_cast<QLineEdit*>(edit->Widget())->textEdited(c.expectedCaption);
    // The Unicode text must come back as exactly the bytes the caption started from, so the
    // conversion has to work both ways.
    EXPECT_EQ(edit->Text(), c.caption);
    ASSERT_TRUE(form.GrabToPng(ArtifactPath(std::string(c.name) + ".png")));
  }
}

TEST_F(ControlsTest, ModalFormEndsWithTheButtonsModalResult) {
  TForm form(nullptr);
  form.SetClientWidth(200);
  form.SetClientHeight(80);
  auto* yes = new TButton(&form);
  yes->SetParent(&form);
  yes->SetModalResult(mrYes);
  int refusals = 0;
  // The first query raises the count to 1, and 1 > 1 refuses the close; the second raises it to 2
  // and allows it.
  form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++refusals > 1; };
  std::vector<std::string> trail;
  form.OnClose = [&](TObject*, TCloseAction& action) {
    trail.push_back("close");
    EXPECT_EQ(action, TCloseAction::caHide);
  };
  auto* timer = new TTimer(&form);
  timer->SetInterval(5);
  timer->OnTimer = [&](TObject*) { yes->Click(); };  // twice: the first close is refused
  // ShowModal does not return until the form closes, so the clicks must come from a timer that is
  // already running when it is called.
  timer->SetEnabled(true);
  EXPECT_EQ(form.ShowModal(), mrYes);
  EXPECT_EQ(refusals, 2);
  // OnClose runs once although two closes were tried: a refused query stops the close before that
  // event.
  EXPECT_EQ(trail, std::vector<std::string>{"close"});
  EXPECT_FALSE(form.Visible());
  timer->SetEnabled(false);
  form.Show();
  // The form is already visible from the Show above, and a visible form cannot be shown modally.
  EXPECT_THROW(form.ShowModal(), EInvalidOperation);
}

TEST_F(ControlsTest, AnExceptionInAClickHandlerReachesTheApplicationsHandler) {
  auto form = ReadGallery();
  form->Show();
  std::vector<std::string> seen;
  Application().OnException = [&](TObject* sender, std::exception_ptr e) {
    // An exception_ptr gives no access to what it holds; rethrowing it is the way to read the
    // message.
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      seen.push_back(std::string(x.what()) + " from " + dynamic_cast<TComponent*>(sender)->Name());
    }
  };
  // The click runs the handler inside Qt's signal dispatch, which does not support exceptions
  // passing through it. The exception must be caught on the library's side and handed over
  // together with the control that raised it.
  static_cast<QPushButton*>(form->Get<TButton>("HelpButton")->Widget())->click();
  EXPECT_EQ(seen, std::vector<std::string>{"Help is not installed from HelpButton"});
}

// Change events fire for changes by code as well as by the user, never while the form is read.
TEST_F(ControlsTest, ChangeEventsFireForChangesByCode) {
  auto form = ReadGallery();
  int edits = 0, clicks = 0, choices = 0;
  form->Get<TEdit>("NameEdit")->OnChange = [&](TObject*) { ++edits; };
  form->Get<TCheckBox>("Agree")->OnClick = [&](TObject*) { ++clicks; };
  form->Get<TRadioGroup>("Choice")->OnClick = [&](TObject*) { ++choices; };
  form->Get<TEdit>("NameEdit")->SetText("Other");
  form->Get<TCheckBox>("Agree")->SetChecked(false);
  // The box is already unchecked, so this second call changes nothing and the count stays at 1.
  form->Get<TCheckBox>("Agree")->SetChecked(false);
  // Moving from item 0 to item 2 switches one button off and another on, yet the group reports a
  // single click.
  form->Get<TRadioGroup>("Choice")->SetItemIndex(2);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(choices, 1);
  EXPECT_FALSE(form->Get<TRadioGroup>("Choice")->Buttons(0)->Checked());
}

// A picture that cannot be decoded is an error naming the form and the property.
TEST_F(ControlsTest, UndecodablePicturesAreErrorsThatNameFormAndProperty) {
  struct Case {
    const char* what;
    const char* data;
  };
  const Case cases[] = {
      {"cut bitmap", "07544269746D6170F6000000424DF6000000"},
      {"bitmap claiming more pixels than it holds",
       "424D460000000000000036000000280000000010000000100000010018000000000010000000130B0000130B00000000000000000000"
       "FF00FF00"},
      {"damaged JPEG", "FFD8FFE000104A464946000101"},
      {"unknown data", "0102030405"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The surrounding form text is well formed, so the picture data is what makes the reading
    // fail.
    const std::string text =
        std::string("object Broken: TForm\n  object Pic: TImage\n    Picture.Data = {") + c.data + "}\n  end\nend\n";
    TForm form(nullptr);
    try {
      ReadRootComponent(form, {"Broken.dfm", text});
      ADD_FAILURE() << "read without error";
    } catch (const EReadError& e) {
      // Form() gives the name of the source that was read, not the name of the object inside it,
      // which is Broken.
      EXPECT_EQ(e.Form(), "Broken.dfm");
      EXPECT_EQ(e.Component(), "Pic");
      EXPECT_NE(std::string(e.what()).find("Picture.Data"), std::string::npos) << e.what();
    }
    // A failed read must not leave a half-read Pic behind in the form.
    EXPECT_EQ(form.ComponentCount(), 0);
  }
}

TEST_F(ControlsTest, JpegPicturesDecodeThroughLibjpeg) {
  QImage source(16, 8, QImage::Format_RGB32);
  source.fill(QColor(0, 128, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Asserted, because the steps below would have no picture to decode if Qt could not write one.
  ASSERT_TRUE(source.save(&buffer, "JPG", 95));
  const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  const TBitmapImage image = DecodePicture(data);
  EXPECT_EQ(image.Width, 16);
  EXPECT_EQ(image.Height, 8);
  const TColor c = At(image, 8, 4);
  // JPEG is lossy even for a plain colour at quality 95, hence a tolerance of 4 on each channel.
  EXPECT_NEAR(GetRValue(c), 0, 4);
  EXPECT_NEAR(GetGValue(c), 128, 4);
  EXPECT_NEAR(GetBValue(c), 255, 4);
  // One cut leaves just the two-byte start marker, the other ends in the middle of the data. By
  // default libjpeg only warns about an early end and fills in the rest, so the second cut shows
  // that such a picture is refused and not returned half grey.
  for (std::size_t cut : {std::size_t{2}, data.size() / 2}) {
    const std::vector<std::uint8_t> part(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(DecodeJpeg(part), EInvalidGraphic);
  }
}

TEST_F(ControlsTest, QuestionsGoThroughTheScript) {
  std::vector<std::string> unexpected;
  auto script =
      std::make_unique<vcl::testing::TScriptedQuestions>([&](const std::string& q) { unexpected.push_back(q); });
  // Each entry holds a piece of the question, not its whole text, then the button to answer with
  // and the text to type. "Folder name" matches the prompt "Folder name:".
  script->Expect("Replace the file", {IDNO, {}}).Expect("Folder name", {IDOK, "New Folder"});
  SetQuestionService(std::move(script));
  EXPECT_EQ(MessageBox("Replace the file setup.ini?", "Setup", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Starts with another text, so that the check below shows the script's answer replacing it.
  std::string value = "x";
  EXPECT_TRUE(InputQuery("Create", "Folder name:", value));
  EXPECT_EQ(value, "New Folder");
  // Nothing in the script matches, so the question goes to the callback with its type written in
  // front, and the answer is IDCANCEL even though OK is the one button offered.
  EXPECT_EQ(MessageDlg("Out of disk space", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, 0), IDCANCEL);
  EXPECT_EQ(unexpected, std::vector<std::string>{"Unexpected question: Error: Out of disk space"});
}

TEST_F(ControlsTest, AnImageListGivesTheListViewItsPictures) {
  // Two 4 x 4 cells in one stored picture: red, then blue.
  constexpr std::string_view text = R"(object Pictures: TForm
  object Drives: TListView
    SmallImages = Icons
    StateImages = Icons
    ViewStyle = vsReport
  end
  object Icons: TImageList
    Width = 4
    Height = 4
    Bitmap = {
      424D960000000000000036000000280000000800000004000000010018000000
      000060000000130B0000130B000000000000000000000000FF0000FF0000FF00
      00FFFF0000FF0000FF0000FF00000000FF0000FF0000FF0000FFFF0000FF0000
      FF0000FF00000000FF0000FF0000FF0000FFFF0000FF0000FF0000FF00000000
      FF0000FF0000FF0000FFFF0000FF0000FF0000FF0000}
  end
end
)";
  // The list view names Icons before the text has declared it, so such references can be resolved
  // only once the later component exists.
  auto form = CreateRootComponent<TForm>({"Pictures.dfm", text});
  auto* icons = dynamic_cast<TImageList*>(form->FindComponent("Icons"));
  auto* drives = dynamic_cast<TListView*>(form->FindComponent("Drives"));
  ASSERT_TRUE(icons && drives);
  ASSERT_EQ(icons->Count(), 2);
  // These are the last pixel of the first cell and the first of the second, so a cut that is off
  // by a column or row would show.
  EXPECT_EQ(At(icons->Images(0), 3, 3), clRed);
  EXPECT_EQ(At(icons->Images(1), 0, 0), clBlue);
  EXPECT_EQ(drives->SmallImages(), icons);

  // An index of -1 means no picture. The first two rows use the image or the state alone. In the
  // third, image 0 is red and state 1 would be blue, so red shows that the image wins. In the
  // fourth, index 7 is beyond the two pictures and must give no icon.
  struct Case {
    int imageIndex, stateIndex;
    std::optional<TColor> shown;
  } const cases[] = {{1, -1, clBlue}, {-1, 0, clRed}, {0, 1, clRed}, {7, -1, std::nullopt}};
  for (const Case& c : cases) {
    TListItem& item = drives->AddItem();
    item.ImageIndex = c.imageIndex;
    item.StateIndex = c.stateIndex;
  }
  form->Show();
  // The indexes were written after AddItem had returned, so the rows are shown again to pick them
  // up.
  drives->ShowItems();
  auto* tree = qobject_cast<QTreeWidget*>(drives->Widget());
  ASSERT_NE(tree, nullptr);
  for (int i = 0; i < 4; ++i) {
    const QIcon icon = tree->topLevelItem(i)->icon(0);
    EXPECT_EQ(icon.isNull(), !cases[i].shown) << i;
    if (cases[i].shown) {
      const QRgb p = icon.pixmap(4, 4).toImage().pixel(1, 1);
      EXPECT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), *cases[i].shown) << i;
    }
  }

  // A new size drops the pictures; a list that goes is no longer referred to.
  icons->SetWidth(8);
  EXPECT_EQ(icons->Count(), 0);
  // The form owns the list, so deleting it here also has to take it out of the form, or it would
  // be destroyed twice.
  delete icons;
  EXPECT_EQ(drives->SmallImages(), nullptr);
  EXPECT_EQ(drives->StateImages(), nullptr);
  // No check follows: the call must simply get through without touching the deleted list.
  drives->ShowItems();
}

// A disabled control is drawn as disabled: its text grey, nothing in its font's colour.
TEST_F(ControlsTest, DisabledControlsAreDrawnDisabled) {
  struct Case {
    const char* name;
    std::function<TControl*(TForm&)> make;
  };
  // Works on the concrete class and returns it; the function type in Case turns the result into a
  // TControl pointer. The form owns the control through its constructor argument.
  const auto made = [](auto* control, TForm& form) {
    control->SetParent(&form);
    control->SetBounds(8, 8, 120, 30);
    control->SetCaption("&Setup");
    return control;
  };
  const Case cases[] = {
      {"button", [&](TForm& f) { return made(new TButton(&f), f); }},
      {"bit button", [&](TForm& f) { return made(new TBitBtn(&f), f); }},
      {"check box", [&](TForm& f) { return made(new TCheckBox(&f), f); }},
      {"radio button", [&](TForm& f) { return made(new TRadioButton(&f), f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TForm form(nullptr);
    form.SetClientWidth(140);
    form.SetClientHeight(50);
    TControl* control = c.make(form);
    const auto inFontColour = [&] {
      Application().ProcessMessages();
      // Grabbed after the pending events, so that a change of the enabled state has been painted.
      // ColorToRGB is needed because a font colour may be a system colour constant, which would
      // match no pixel.
      const TBitmapImage shot = control->GrabImage();
      int n = 0;
      for (int y = 0; y < shot.Height; ++y)
        for (int x = 0; x < shot.Width; ++x) n += At(shot, x, y) == ColorToRGB(control->Font().Color);
      return n;
    };
    form.Show();
    // Without this first count, the zero expected below would also pass for a control that draws
    // no text at all.
    EXPECT_GT(inFontColour(), 0);
    control->SetEnabled(false);
    EXPECT_EQ(inFontColour(), 0);
  }
}

}  // namespace
