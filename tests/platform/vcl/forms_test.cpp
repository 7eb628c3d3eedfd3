#include "platform/vcl/forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"

namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { vcl::testing::ResetApplication(); }
  void TearDown() override { vcl::testing::ResetApplication(); }
};

TEST_F(ApplicationTest, ParamStrCountsFromTheProgramFile) {
  vcl::Application().SetCommandLine("C:\\Setup\\SETUP.EXE", {"-sC:\\Dist", "-c"});
  EXPECT_EQ(vcl::Application().ParamCount(), 2);
  struct Case {
    int index;
    const char* expected;
  };
  for (const Case& c :
       {Case{0, "C:\\Setup\\SETUP.EXE"}, Case{1, "-sC:\\Dist"}, Case{2, "-c"}, Case{3, ""}, Case{-1, ""}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(vcl::Application().ParamStr(c.index), c.expected);
  }
}

TEST_F(ApplicationTest, MainArgumentsBecomeAnsiTextAndNeverAShellLine) {
  const char* argv[] = {"/opt/setup", "-sC:\\Program Files\\Caf\xC3\xA9", "-e\"x\"; rm -rf y"};
  vcl::Application().SetCommandLineFromMain(3, argv);
  EXPECT_EQ(vcl::Application().ParamStr(1), "-sC:\\Program Files\\Caf\xE9");
  EXPECT_EQ(vcl::Application().ParamStr(2), "-e\"x\"; rm -rf y");
  EXPECT_FALSE(vcl::Application().ParamStr(0).empty());
}

TEST_F(ApplicationTest, ExceptionsGoToTheHandlerWhenThereIsOne) {
  std::vector<std::string> seen;
  vcl::Application().OnException = [&](vcl::TObject*, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      seen.push_back(x.what());
    }
  };
  vcl::Application().HandleException(nullptr, std::make_exception_ptr(std::runtime_error("disk full")));
  EXPECT_EQ(seen, std::vector<std::string>{"disk full"});
}

// Whether a failure before any window can be shown in a box; each case needs a process that has
// made no QApplication yet (ctest runs each test alone).
TEST(DisplayAvailable, ANamedServerOrAPlatformThatNeedsNone) {
  if (vcl::qt::ApplicationExists()) GTEST_SKIP() << "needs a process without windows yet";
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool available;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},       {"", "", "", false},
      {":0", nullptr, nullptr, true},           {nullptr, "wayland-0", nullptr, true},
      {nullptr, nullptr, "offscreen", true},    {nullptr, nullptr, "xcb", false},
      {nullptr, nullptr, "wayland;xcb", false}, {":0", nullptr, "xcb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-") + " " +
                 (c.platform ? c.platform : "-"));
    const sonabird::test::ScopedEnv display("DISPLAY", c.display);
    const sonabird::test::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    const sonabird::test::ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    EXPECT_EQ(vcl::qt::DisplayAvailable(), c.available);
  }
}

// What the Qt box showed, seen from inside the application as it is made.
struct SeenBox {
  bool shown = false;
  std::string title, text;
};
SeenBox& TheSeenBox() {
  static SeenBox seen;
  return seen;
}

// Answers the first modal box with OK once it is up, after keeping its picture as an artifact.
void AnswerTheBox() {
  QTimer::singleShot(50, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return AnswerTheBox();
    SeenBox& seen = TheSeenBox();
    seen.shown = true;
    seen.title = box->windowTitle().toStdString();
    seen.text = box->text().toStdString();
    const std::filesystem::path dir = std::filesystem::path(SONABIRD_BINARY_DIR) / "artifacts" / "startup";
    std::filesystem::create_directories(dir);
    box->grab().save(QString::fromStdString((dir / "startup_failure_box.png").string()), "PNG");
    box->accept();
  });
}

// A failure before the program's main window exists (a refusal at its start): seen in the
// program's error box, the application made for it where none is yet, and on the error output.
TEST_F(ApplicationTest, AStartupFailureIsShownInABoxWhereThereIsADisplay) {
  vcl::SetQuestionService(nullptr);
  vcl::Application().Title = "Setup For Sonabird";
  if (vcl::qt::ApplicationExists())
    AnswerTheBox();
  else
    qAddPreRoutine(AnswerTheBox);
  const std::string message = "Another installation is running in the Windows prefix Z:\\tmp\\pfx.";
  ::testing::internal::CaptureStderr();
  vcl::Application().ShowStartupException(std::make_exception_ptr(std::runtime_error(message)));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(TheSeenBox().shown);
  EXPECT_EQ(TheSeenBox().title, "Setup For Sonabird");
  EXPECT_EQ(TheSeenBox().text, message);
  // Qt may add notes of its own there.
  EXPECT_NE(err.find(message + "\n"), std::string::npos) << err;
}

// Without a display only the error output can tell; no application is made (it would end the
// program).
TEST_F(ApplicationTest, AStartupFailureWithoutADisplayGoesToTheErrorOutputOnly) {
  if (vcl::qt::ApplicationExists()) GTEST_SKIP() << "needs a process without windows yet";
  vcl::SetQuestionService(nullptr);
  const sonabird::test::ScopedEnv display("DISPLAY", nullptr);
  const sonabird::test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const sonabird::test::ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
  ::testing::internal::CaptureStderr();
  vcl::Application().ShowStartupException(std::make_exception_ptr(std::runtime_error("The prefix is held.")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "The prefix is held.\n");
  EXPECT_FALSE(vcl::qt::ApplicationExists());
}

// A program told to end (a signal, its main form closed) waits for no answer: an open question
// ends unanswered, and no new one is shown.
TEST_F(ApplicationTest, TerminateEndsAnOpenQuestionAndAsksNoMore) {
  vcl::SetQuestionService(nullptr);
  vcl::qt::EnsureApplication();
  bool shown = false;
  QTimer::singleShot(0, [&shown] {
    shown = QApplication::activeModalWidget() != nullptr;
    vcl::Application().Terminate();
  });
  // Should the box stay open, it is answered, so that the test ends and says so.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "the question stayed open";
      dialog->accept();
    }
  });
  watchdog.start(10000);
  EXPECT_EQ(vcl::MessageBox("Continue?", "Setup", vcl::MB_YESNO), vcl::IDCANCEL);
  EXPECT_TRUE(shown);
  EXPECT_EQ(vcl::MessageBox("Another?", "Setup", vcl::MB_YESNO), vcl::IDCANCEL);
}

TEST(CustomForm, ActivationFiresTheHandler) {
  vcl::TCustomForm form(nullptr);
  int fired = 0;
  form.Activate();
  form.OnActivate = [&](vcl::TObject* sender) { fired += sender == &form ? 1 : 100; };
  form.Activate();
  EXPECT_EQ(fired, 1);
  form.SetBounds(1, 2, 3, 4);
  EXPECT_EQ(form.Left() + form.Top() + form.Width() + form.Height(), 10);
}

}  // namespace

namespace {

// Records when it goes; held by a handler so that the handler's end is seen.
struct Marker {
  std::vector<std::string>* trail;
  std::string name;
  ~Marker() { trail->push_back(name); }
};

class Child : public vcl::TComponent {
 public:
  Child(vcl::TCustomForm* form, std::vector<std::string>* trail) : TComponent(form), form_(form), trail_(trail) {}
  // A component that took the form's handler may still touch it here.
  ~Child() override { trail_->push_back(form_->OnActivate ? "child" : "child without handler"); }

 private:
  vcl::TCustomForm* form_;
  std::vector<std::string>* trail_;
};

TEST(CustomForm, AFormWithAParentIsAFramelessChildOfItsWindow) {
  vcl::TForm outer(nullptr);
  outer.SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
  auto* inner = new vcl::TForm(&outer);
  inner->SetBorderStyle(vcl::TFormBorderStyle::bsNone);
  inner->SetParent(&outer);
  inner->SetBounds(0, 0, 100, 50);
  inner->Show();
  EXPECT_TRUE(outer.Widget()->isWindow());
  EXPECT_FALSE(inner->Widget()->isWindow());
  EXPECT_EQ(inner->Widget()->parentWidget(), outer.Widget());
  EXPECT_EQ(inner->Widget()->geometry(), QRect(0, 0, 100, 50));
  outer.Show();
  EXPECT_TRUE(inner->Showing());
}

TEST(TabControl, OnlyATabTheUserPicksAsksAndTellsOfTheChange) {
  vcl::TTabControl tabs(nullptr);
  for (const char* t : {"a", "b", "c"}) tabs.Tabs().Add(t);
  std::vector<std::string> trail;
  bool allow = true;
  tabs.OnChanging = [&](vcl::TObject*, bool& AllowChange) {
    trail.push_back("changing from " + std::to_string(tabs.TabIndex()));
    AllowChange = allow;
  };
  tabs.OnChange = [&](vcl::TObject*) { trail.push_back("changed to " + std::to_string(tabs.TabIndex())); };
  tabs.SetTabIndex(1);
  tabs.SetTabIndex(7);  // no such tab
  EXPECT_EQ(tabs.TabIndex(), 1);
  tabs.SelectTab(2);
  allow = false;
  tabs.SelectTab(0);
  EXPECT_EQ(tabs.TabIndex(), 2);
  EXPECT_EQ(trail, (std::vector<std::string>{"changing from 1", "changed to 2", "changing from 2"}));
  tabs.Tabs().Delete(2);
  EXPECT_EQ(tabs.TabIndex(), 1);
}

TEST(CustomForm, OwnedComponentsGoWhileTheHandlersStillLive) {
  std::vector<std::string> trail;
  auto form = std::make_unique<vcl::TCustomForm>(nullptr);
  new Child(form.get(), &trail);
  std::shared_ptr<Marker> marker(new Marker{&trail, "handler"});
  form->OnActivate = [marker](vcl::TObject*) {};
  marker.reset();
  form.reset();
  EXPECT_EQ(trail, (std::vector<std::string>{"child", "handler"}));
}

}  // namespace

namespace {

// Tells when it goes.
class FreedForm : public vcl::TForm {
 public:
  FreedForm(vcl::TComponent* owner, bool* freed) : TForm(owner), freed_(freed) {}
  ~FreedForm() override { *freed_ = true; }

 private:
  bool* freed_;
};

TEST(CustomForm, TheFreeCloseActionFreesTheFormOnceTheMessageIsDone) {
  vcl::testing::ResetApplication();
  // Closed by itself: hidden at once, freed once messages run again.
  const vcl::TCloseEvent freeOnClose = [](vcl::TObject*, vcl::TCloseAction& action) {
    action = vcl::TCloseAction::caFree;
  };
  bool freed = false;
  auto* form = new FreedForm(nullptr, &freed);
  form->OnClose = freeOnClose;
  form->Show();
  form->Close();
  EXPECT_FALSE(freed);
  EXPECT_FALSE(form->Visible());
  vcl::Application().ProcessMessages();
  EXPECT_TRUE(freed);

  // Freed by its owner before then: freed once only.
  bool ownedFreed = false;
  {
    vcl::TComponent owner(nullptr);
    auto* owned = new FreedForm(&owner, &ownedFreed);
    owned->OnClose = freeOnClose;
    owned->Show();
    owned->Close();
  }
  EXPECT_TRUE(ownedFreed);
  vcl::Application().ProcessMessages();
}

}  // namespace

namespace {

TEST(MessageTexts, AreInTheCodePageOfTheActiveFormsFont) {
  vcl::testing::ResetApplication();
  std::vector<vcl::TQuestion> asked;
  auto script = std::make_unique<vcl::testing::TScriptedQuestions>([](const std::string& q) { ADD_FAILURE() << q; });
  auto* questions = script.get();
  vcl::SetQuestionService(std::move(script));
  struct Case {
    int charset;  // of the active form's font; -1 for no form
    const char* text;
    QString shown;
  } const cases[] = {
      {vcl::RUSSIAN_CHARSET, "\xCF\xF0\xE8\xE2\xE5\xF2",
       QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")},
      {vcl::SHIFTJIS_CHARSET, "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
       QString::fromUtf8("\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF")},
      {-1, "Gr\xFC\xDF", QString::fromUtf8("Gr\xC3\xBC\xC3\x9F")},
  };
  for (const Case& c : cases) {
    std::unique_ptr<vcl::TForm> form;
    if (c.charset >= 0) {
      form = std::make_unique<vcl::TForm>(nullptr);
      form->Font().Charset = c.charset;
      form->Show();
      QApplication::setActiveWindow(form->Widget());  // what the window manager does on a click
      ASSERT_EQ(vcl::ActiveForm(), form.get());
    }
    const auto check = [&](const vcl::TQuestion& q) {
      EXPECT_EQ(vcl::qt::ToQString(q.text, q.codePage), c.shown);
      EXPECT_EQ(vcl::qt::ToQString(q.caption, q.codePage), c.shown);
    };
    questions->Expect(c.text, {vcl::IDOK, {}}, check).Expect(c.text, {vcl::IDOK, c.text}, check);
    vcl::MessageBox(c.text, c.text, vcl::MB_OK);
    std::string value;
    EXPECT_TRUE(vcl::InputQuery(c.text, c.text, value));
  }
  EXPECT_TRUE(questions->Pending().empty());
  vcl::SetQuestionService(nullptr);
  vcl::testing::ResetApplication();
}

}  // namespace

namespace {

// The frame offers only the buttons the border icons ask for: a window without a system menu
// has no close box, so no close command either.
TEST(CustomForm, TheFrameShowsOnlyTheButtonsOfItsBorderIcons) {
  using vcl::TBorderIcon, vcl::TFormBorderStyle;
  struct Case {
    const char* name;
    TFormBorderStyle style;
    vcl::TBorderIcons icons;
    bool close, minimize, maximize;
  } const cases[] = {
      {"no icons on a dialog border (the wizard's window)", TFormBorderStyle::bsDialog, {}, false, false, false},
      {"all icons on a dialog border",
       TFormBorderStyle::bsDialog,
       {TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize},
       true,
       false,
       false},
      {"all icons on a sizeable border",
       TFormBorderStyle::bsSizeable,
       {TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize},
       true,
       true,
       true},
      {"minimise without the system menu", TFormBorderStyle::bsSingle, {TBorderIcon::biMinimize}, false, false, false},
      {"system menu and minimise",
       TFormBorderStyle::bsSingle,
       {TBorderIcon::biSystemMenu, TBorderIcon::biMinimize},
       true,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vcl::TForm form(nullptr);
    form.SetBorderStyle(c.style);
    form.SetBorderIcons(c.icons);
    form.Show();
    const Qt::WindowFlags flags = form.Widget()->windowFlags();
    EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.close);
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimize);
    EXPECT_EQ(flags.testFlag(Qt::WindowMaximizeButtonHint), c.maximize);
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    // Icons changed on a window on the screen change its frame.
    form.SetBorderIcons({});
    EXPECT_FALSE(form.Widget()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(form.Widget()->isVisible());
  }
}

// The system draws a title: in the machine's code page, or in the form font's own character set.
TEST(CustomForm, TheTitleReadsInTheCodePageOfItsText) {
  struct Case {
    const char* name;
    std::uint16_t locale;
    int charset;
    const char* caption;
    QString shown;
  } const cases[] = {
      {"Japanese machine, a form in the ANSI set (the wizard's window)", 0x0411, vcl::ANSI_CHARSET,
       "\x82\xE6\x82\xA4\x82\xB1\x82\xBB", QString::fromUtf8("ようこそ")},
      {"Western machine, a form in the Japanese set", 0x0409, vcl::SHIFTJIS_CHARSET, "\x82\xE6\x82\xA4\x82\xB1\x82\xBB",
       QString::fromUtf8("ようこそ")},
      {"Russian machine, the default set", 0x0419, vcl::DEFAULT_CHARSET, "\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE0",
       QString::fromUtf8("Установка")},
      {"German machine", 0x0407, vcl::ANSI_CHARSET,
       "Zur\xFC"
       "ck",
       QString::fromUtf8("Zurück")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    win::testing::SetUserDefaultLangID(c.locale);
    vcl::TForm form(nullptr);
    form.Font().Charset = c.charset;
    form.Font().Changed();
    form.SetCaption(c.caption);
    form.Show();
    EXPECT_EQ(form.Widget()->windowTitle(), c.shown);
  }
  win::testing::ResetSystemProfile();
}

}  // namespace
