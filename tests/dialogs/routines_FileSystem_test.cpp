/*
 * Exercises the folder lookup, the dialog's texts and the modal folder browser. Since Execute
 * blocks until the browser closes, the fixture's Run drives it from a timer: each tick finds the
 * open browser's windows and hands them to the next step, which types, clicks and checks. The last
 * step has to close the browser, or Run closes it and reports a failure. The fixture's tests share
 * a prefix holding C:\Data\Old, system libraries with known strings and a scripted question
 * service that records any question no test expected. The last test calls the system's browse
 * function directly, with a timer of its own.
 */
#include "dialogs/routines_FileSystem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/file_errors.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "support/temp_prefix.h"

namespace fs = std::filesystem;

namespace {

using namespace dialogs;
using namespace vcl;

TEST(GetExistingFolder, AnswersTheNearestExistingFolder) {
  sonabird::test::TempPrefix prefix;
  // The closing backslash matters: text after the last backslash counts as a file name and would
  // not become a folder.
  ASSERT_TRUE(win::MakeSureDirectoryPathExists("C:\\Program Files\\Quorvane\\"));
  // Missing parts are dropped from the end until a folder exists, and the caller's spelling is
  // kept: "c:\program files\NotThere" gives "c:\program files", not the name as stored on disk. A
  // missing drive, blanks or a name without a backslash give an empty string.
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"C:\\Program Files\\Quorvane", "C:\\Program Files\\Quorvane"},
      {"C:\\Program Files\\Quorvane\\Missing\\Deeper", "C:\\Program Files\\Quorvane"},
      {"c:\\program files\\NotThere", "c:\\program files"},
      {"C:", "C:"},
      {"Q:\\Nowhere", ""},
      {"   ", ""},
      {"", ""},
      {"NoBackslash", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogs::GetExistingFolder(c.path), c.expected) << c.path;
}

fs::path StringsFixture() { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "strings" / "texts32.dll"; }

// A library without a string table, as Wine's own libraries lack the dialog's strings.
fs::path NoStringsFixture() { return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "version" / "noresource32.exe"; }

void PutSystemLibrary(const sonabird::test::TempPrefix& prefix, const char* name,
                      const fs::path& library = StringsFixture()) {
  const fs::path system = prefix.driveC() / "windows" / "system32";
  fs::create_directories(system);
  // Overwriting lets a test replace a library that the fixture's SetUp has already put there.
  fs::copy_file(library, system / name, fs::copy_options::overwrite_existing);
}

// Each block has a prefix of its own, gone before the next is made, so no library carries over.
TEST(FolderDialogTexts, SystemTextsOrOurWordingWhereTheLibrariesAreMissing) {
  {
    sonabird::test::TempPrefix prefix;
    PutSystemLibrary(prefix, "comdlg32.dll");
    PutSystemLibrary(prefix, "shell32.dll");
    const auto texts = TOFDResourceStrings::Load();
    EXPECT_EQ(texts.CreateFolder, "Make New Folder");
    EXPECT_EQ(texts.NewFolderPrompt, "Type the name of the new folder:");
    EXPECT_EQ(texts.BrowseTitle, "Browse for Folder%s");
    EXPECT_EQ(LoadModuleString("shell32.dll", 17), "");  // no such string
  }
  {
    sonabird::test::TempPrefix prefix;
    PutSystemLibrary(prefix, "comdlg32.dll", NoStringsFixture());
    PutSystemLibrary(prefix, "shell32.dll", NoStringsFixture());
    EXPECT_EQ(LoadModuleString("shell32.dll", 9248), "");
    const auto texts = TOFDResourceStrings::Load();
    EXPECT_EQ(texts.CreateFolder, "Make New Folder");
    EXPECT_EQ(texts.NewFolderPrompt, "Type the name of the new folder:");
    // This is the text that tells the two sources apart: the other two read the same in the first
    // block.
    EXPECT_EQ(texts.BrowseTitle, "Choose a folder%s");
  }
  {
    sonabird::test::TempPrefix prefix;
    EXPECT_EQ(LoadModuleString("comdlg32.dll", 703), "");
    const auto texts = TOFDResourceStrings::Load();
    EXPECT_FALSE(texts.CreateFolder.empty());
    EXPECT_FALSE(texts.NewFolderPrompt.empty());
    // The title carries a "%s" that Format has to use up; a percent sign left over would be seen
    // by the user.
    EXPECT_EQ(Format(texts.BrowseTitle, "").find('%'), std::string::npos);
  }
}

// The browser's windows as the dialog finds them, through the window calls.
struct BrowserWindows {
  // A handle stays null when no such window exists, which is how a test sees that the create
  // button or path edit was not added.
  HWND title = nullptr, tree = nullptr, ok = nullptr, cancel = nullptr, create = nullptr, edit = nullptr;
};

BrowserWindows FindWindows(HWND browser) {
  BrowserWindows w;
  EnumChildWindows(browser, [&](HWND child) {
    std::string name;
    GetClassNameA(child, name, 256);
    // Only the first static text counts as the title; later ones are passed over.
    if (name == "Static" && !w.title) w.title = child;
    if (name == "SysTreeView32") w.tree = child;
    // The plain buttons are told apart by order alone: the first found is OK and a later one
    // Cancel. The added create button has its own class name and so cannot upset this.
    if (name == "Button") (w.ok ? w.cancel : w.ok) = child;
    if (name == "TOFDCreateButton") w.create = child;
    if (name == "TOFDPathEdit") w.edit = child;
    return true;
  });
  return w;
}

// A child's rectangle relative to the browser window.
RECT Relative(HWND browser, HWND child) {
  // Both rectangles are in screen coordinates and the outer one includes the frame, so the result
  // counts from the window's outer edge, not from its client area.
  RECT outer, r;
  GetWindowRect(browser, outer);
  GetWindowRect(child, r);
  return {r.left - outer.left, r.top - outer.top, r.right - outer.left, r.bottom - outer.top};
}

// The events are sent, not posted, so the widget has handled the key by the time this returns and
// the caller can check the effect at once.
void SendKey(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

// Types over the path edit's text key by key; an empty text is a Backspace over all of it.
void Type(HWND edit, const std::string& text) {
  auto* line = qobject_cast<QLineEdit*>(WidgetOf(edit));
  // A failed assertion here leaves only this helper; the calling step goes on.
  ASSERT_NE(line, nullptr);
  line->selectAll();
  // With no characters to send, the loop below would leave the old text standing, merely selected.
  if (text.empty()) SendKey(line, Qt::Key_Backspace);
  // Qt names letter keys by their capitals while the text keeps the case typed: 'a' is sent as key
  // 'A' with the text "a". The edit sees every partial path on the way to the full one.
  for (char c : text) SendKey(line, QChar(c).toUpper().unicode(), QString(QChar(c)));
}

// The click is handled before this returns and may close the browser, so the steps make it their
// last act and do not use the found handles afterwards.
void ClickButton(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

class FolderDialogTest : public ::testing::Test {
 protected:
  using Step = std::function<void(TOpenFolderDialog&, const BrowserWindows&)>;

  void SetUp() override {
    vcl::testing::ResetApplication();
    // An unexpected question is noted here and fails the test in TearDown, so it does not stop the
    // run inside a modal loop.
    auto script =
        std::make_unique<vcl::testing::TScriptedQuestions>([this](const std::string& q) { unexpected.push_back(q); });
    // The plain pointer is taken before ownership moves to the question service and is good only
    // while that service is installed.
    questions = script.get();
    SetQuestionService(std::move(script));
    PutSystemLibrary(prefix_, "comdlg32.dll");
    PutSystemLibrary(prefix_, "shell32.dll");
    ASSERT_TRUE(win::MakeSureDirectoryPathExists("C:\\Data\\Old\\"));
  }
  void TearDown() override {
    EXPECT_EQ(unexpected, std::vector<std::string>{});
    // Has to come before the service is taken away, as it reads through the borrowed pointer.
    // Answers still pending mean that an expected question was never asked.
    EXPECT_TRUE(questions->Pending().empty());
    SetQuestionService(nullptr);
    vcl::testing::ResetApplication();
  }

  // Runs Execute and takes one step on each showing of the browser that is open when the
  // timer fires; a browser still open when the steps are done is closed as a failure.
  bool Run(TOpenFolderDialog& dialog, std::vector<Step> steps) {
    TTimer timer(nullptr);
    timer.SetInterval(5);
    std::size_t next = 0;
    int idle = 0;
    // The record covers one Run, so a test that calls Run for several cases counts each one's
    // browsers afresh.
    showings.clear();
    timer.OnTimer = [&](TObject*) {
      const HWND browser = dialog.BrowserWindow();
      // No browser is open before the first showing or between two showings; such a tick uses up
      // no step.
      if (!browser) return;
      // A browser seen on several ticks is entered once; a reopened one has a new handle and adds
      // an entry.
      if (showings.empty() || showings.back() != browser) showings.push_back(browser);
      if (next < steps.size()) {
        // The index moves on before the step runs, so a tick arriving while the step is still at
        // work cannot start the same step again.
        steps[next++](dialog, FindWindows(browser));
      } else if (++idle > 50) {
        ADD_FAILURE() << "the browser stayed open";
        SendMessageA(browser, WM_CLOSE, 0, 0);
      }
    };
    timer.SetEnabled(true);
    // The ticks arrive from the browser's own message loop inside this call. An exception from
    // Execute passes straight through to the test, skipping the check for steps left.
    const bool result = dialog.Execute();
    timer.SetEnabled(false);
    EXPECT_EQ(next, steps.size()) << "steps left when the browser closed";
    return result;
  }

  sonabird::test::TempPrefix prefix_;
  vcl::testing::TScriptedQuestions* questions = nullptr;
  std::vector<std::string> unexpected;
  std::vector<HWND> showings;
};

TEST_F(FolderDialogTest, WithoutAddedControlsTheResultIsThePreselectedFolder) {
  // The tree answers with the stored spelling, so "c:\data\OLD\" becomes "C:\Data\Old", and the
  // bare drive "c:" becomes "C:\", where GetExistingFolder leaves a bare drive as it is.
  struct Case {
    const char* start;
    const char* selected;  // the nearest existing folder, or a bare drive's root
  } const cases[] = {
      {"C:\\Data\\Old\\Missing\\Deeper", "C:\\Data\\Old"},
      {"c:\\data\\OLD\\", "C:\\Data\\Old"},
      {"c:", "C:\\"},
  };
  TOpenFolderDialog dialog;
  dialog.ShowCreateButton = dialog.ShowPathEdit = false;
  for (const Case& c : cases) {
    dialog.Directory = c.start;
    ASSERT_TRUE(Run(dialog, {[&](TOpenFolderDialog& d, const BrowserWindows& w) {
                      EXPECT_EQ(w.create, nullptr);
                      EXPECT_EQ(w.edit, nullptr);
                      const RECT tree = Relative(d.BrowserWindow(), w.tree);
                      // The full height of the tree; with the added controls it is 60 less.
                      EXPECT_EQ(tree.bottom - tree.top, 240);
                      EXPECT_EQ(d.CurrentPath(), c.selected);
                      ClickButton(w.ok);
                    }}))
        << c.start;
    EXPECT_EQ(dialog.Directory, c.selected) << c.start;
  }
}

TEST_F(FolderDialogTest, ATypedPathIsTheResultAndIsCreatedOnOk) {
  TOpenFolderDialog dialog;
  dialog.Directory = "C:\\Data";
  ASSERT_TRUE(Run(
      dialog, {[&](TOpenFolderDialog& d, const BrowserWindows& w) {
        const HWND browser = d.BrowserWindow();
        // A failed assertion leaves only this step, with the browser still open; Run's idle limit
        // then closes it.
        ASSERT_TRUE(w.tree && w.ok && w.cancel && w.create && w.edit);
        EXPECT_EQ(qobject_cast<QLabel*>(WidgetOf(w.title))->text(), "Browse for Folder");
        EXPECT_EQ(d.CreateButton()->Caption(), "Make New Folder");
        EXPECT_EQ(d.PathEdit()->Text(), "C:\\Data");
        // The create button one button step left of OK and lifted; the edit under the shortened tree.
        const RECT tree = Relative(browser, w.tree), ok = Relative(browser, w.ok), cancel = Relative(browser, w.cancel);
        // One button's width plus the gap between two. With OK from 200 to 280 and Cancel starting
        // at 290 the step is 90, so the create button ends at 190.
        const int step = cancel.left - ok.left;
        // Rectangles are taken relative to the browser's outer edge and used inside its frame, as the
        // system's browser is handled: the controls (the moved tree too) sit one frame width further in.
        const RECT edit = Relative(browser, w.edit);
        // The edit's place from the outer edge, less its own Left and Top, leaves the frame: 15
        // from the edge with a Left of 12 means a frame of 3.
        const int frameX = edit.left - d.PathEdit()->Left(), frameY = edit.top - d.PathEdit()->Top();
        const TRect recordedTree{tree.left - frameX, tree.top - frameY, tree.right - frameX, tree.bottom - frameY};
        // The tree gives up 60 of its height, and the path edit goes into that room, 15 below the
        // tree's new bottom.
        EXPECT_EQ(recordedTree.Height(), 240 - 60);
        EXPECT_EQ(d.CreateButton()->BoundsRect(),
                  (TRect{recordedTree.Left, ok.top - 22, ok.right - step, ok.bottom - 22}));
        EXPECT_EQ(d.PathEdit()->BoundsRect(), (TRect{recordedTree.Left, recordedTree.Bottom + 15, recordedTree.Right,
                                                     recordedTree.Bottom + 15 + d.PathEdit()->Height()}));
        EXPECT_EQ(GetWindowLongA(w.tree, GWL_STYLE) & 0x20, 0x20);
        const fs::path artifacts = fs::path(SONABIRD_BINARY_DIR) / "artifacts" / "dialogs";
        fs::create_directories(artifacts);
        EXPECT_TRUE(
            WidgetOf(browser)->grab().save(QString::fromStdString((artifacts / "folder_browser.png").string())));

        // Neither New nor Deeper exists yet. The typed text already counts as the current path,
        // but the folders are made only by OK.
        Type(w.edit, "C:\\Data\\New\\Deeper");
        EXPECT_EQ(d.CurrentPath(), "C:\\Data\\New\\Deeper");
        ClickButton(w.ok);
      }}));
  EXPECT_EQ(dialog.Directory, "C:\\Data\\New\\Deeper");
  EXPECT_TRUE(DirectoryExists("C:\\Data\\New\\Deeper"));
  // OK creates the folders and finishes in the same browser, whereas the create button makes the
  // dialog open a second one.
  EXPECT_EQ(showings.size(), 1u);
}

TEST_F(FolderDialogTest, TheCreateButtonMakesATypedPathAtOnceAndReopensOnIt) {
  TOpenFolderDialog dialog;
  dialog.Directory = "C:\\Data";
  ASSERT_TRUE(Run(dialog, {[&](TOpenFolderDialog&, const BrowserWindows& w) {
                             // Two levels are missing, and one click on the create button has to
                             // make both.
                             Type(w.edit, "C:\\Data\\Typed\\Sub");
                             ClickButton(w.create);  // no question: the scripted service has none
                           },
                           [&](TOpenFolderDialog& d, const BrowserWindows& w) {
                             // This step runs in the reopened browser, where both the selection
                             // and the edit have to show the new folder.
                             EXPECT_EQ(d.CurrentPath(), "C:\\Data\\Typed\\Sub");
                             EXPECT_EQ(d.PathEdit()->Text(), "C:\\Data\\Typed\\Sub");
                             ClickButton(w.ok);
                           }}));
  EXPECT_EQ(dialog.Directory, "C:\\Data\\Typed\\Sub");
  EXPECT_TRUE(DirectoryExists("C:\\Data\\Typed\\Sub"));
  EXPECT_EQ(showings.size(), 2u);
}

TEST_F(FolderDialogTest, TheCreateButtonOnAnExistingFolderAsksForAName) {
  // Runs when the question is asked, inside the create button's click, and checks that the name
  // field starts empty.
  const auto checkQuestion = [](const TQuestion& q) {
    EXPECT_EQ(q.kind, TQuestion::Kind::InputQuery);
    EXPECT_EQ(q.caption, "Make New Folder");
    EXPECT_EQ(q.value, "");
  };
  // Named: made inside the selected folder, and the browser reopens on it; cancelled: nothing is
  // made and the same browser stays open.
  struct Case {
    TAnswer answer;
    const char* selectedAfter;
    bool confirmed;  // OK in the browser showing after the question, else Cancel
    std::size_t showings;
    int foldersInData;  // Old, and what the cases made so far
  } const cases[] = {{{IDOK, "Fresh"}, "C:\\Data\\Fresh", true, 2, 2}, {{IDCANCEL, {}}, "C:\\Data", false, 1, 2}};
  for (const Case& c : cases) {
    questions->Expect("Type the name of the new folder:", c.answer, checkQuestion);
    TOpenFolderDialog dialog;
    dialog.Directory = "C:\\Data";
    // The scripted answer comes back within the click, so the next step already sees the outcome:
    // a new browser on Fresh, or the same one unchanged.
    EXPECT_EQ(Run(dialog, {[&](TOpenFolderDialog&, const BrowserWindows& w) { ClickButton(w.create); },
                           [&](TOpenFolderDialog& d, const BrowserWindows& w) {
                             EXPECT_EQ(d.CurrentPath(), c.selectedAfter);
                             ClickButton(c.confirmed ? w.ok : w.cancel);
                           }}),
              c.confirmed);
    // After Cancel the folder is still the one set before Run, which in that case is also the
    // selected one.
    EXPECT_EQ(dialog.Directory, c.selectedAfter);
    EXPECT_EQ(showings.size(), c.showings);
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix_.driveC() / "Data"), fs::directory_iterator()),
              c.foldersInData);
  }
}

TEST_F(FolderDialogTest, TheCreateButtonIsHiddenWhileOkIsDisabled) {
  TOpenFolderDialog dialog;
  dialog.Directory = "C:\\Data";
  EXPECT_FALSE(Run(dialog, {[&](TOpenFolderDialog& d, const BrowserWindows& w) {
                     ASSERT_TRUE(IsWindowEnabled(w.ok));
                     EXPECT_TRUE(d.CreateButton()->Visible());
                     // Home moves the selection to the top of the tree. OK is disabled there, and
                     // the create button has to go with it, as there is no folder to create in.
                     SendKey(WidgetOf(w.tree), Qt::Key_Home);  // "My Computer": no file-system folder
                     EXPECT_FALSE(IsWindowEnabled(w.ok));
                     EXPECT_FALSE(d.CreateButton()->Visible());
                     // Checks the widget on screen as well as the control's own property, as the
                     // two could drift apart.
                     EXPECT_FALSE(WidgetOf(w.create)->isVisible());
                     Type(w.edit, "C:\\Data\\Old");  // an existing folder moves the selection back
                     EXPECT_TRUE(IsWindowEnabled(w.ok));
                     EXPECT_TRUE(WidgetOf(w.create)->isVisible());
                     ClickButton(w.cancel);
                   }}));
  // Cancel drops the selection of C:\Data\Old made in the step.
  EXPECT_EQ(dialog.Directory, "C:\\Data");
}

TEST_F(FolderDialogTest, AFolderThatCannotBeCreatedReachesTheCaller) {
  struct Case {
    const char* typed;
    const char* message;
  } const cases[] = {
      {"Q:\\Nowhere\\New", "Unable to create directory Q:\\Nowhere\\New"},
      {"", "Unable to create directory"},
  };
  for (const Case& c : cases) {
    TOpenFolderDialog dialog;
    dialog.Directory = "C:\\Data";
    try {
      // The error leaves through Execute and Run, so the line after this call is reached only when
      // no error came.
      Run(dialog, {[&](TOpenFolderDialog&, const BrowserWindows& w) {
            Type(w.edit, c.typed);
            ClickButton(w.ok);
          }});
      ADD_FAILURE() << "no error for " << c.typed;
    } catch (const EInOutError& e) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix and leaves open the reason that may follow the path.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    // The folder is taken over only on success; a failed creation leaves the one set before.
    EXPECT_EQ(dialog.Directory, "C:\\Data");
  }
}

// Raised in the create button's click, the error goes where every click handler's does: to the
// application's handler, with the browser left open.
TEST_F(FolderDialogTest, TheCreateButtonsFolderErrorGoesToTheApplicationsHandler) {
  std::vector<std::string> errors;
  // The handler writes into a local list, so it must not outlive this test; TearDown resets the
  // application. An error of another class is not caught here and would leave the handler.
  Application().OnException = [&](TObject*, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const EInOutError& x) {
      errors.push_back(x.what());
    }
  };
  TOpenFolderDialog dialog;
  dialog.Directory = "C:\\Data";
  EXPECT_FALSE(Run(dialog, {[&](TOpenFolderDialog&, const BrowserWindows& w) {
                              Type(w.edit, "Q:\\Nowhere");
                              // The error ends in the handler during this click, so Execute keeps
                              // running and the second step finds the same browser to cancel.
                              ClickButton(w.create);
                            },
                            [&](TOpenFolderDialog&, const BrowserWindows& w) { ClickButton(w.cancel); }}));
  EXPECT_EQ(errors, std::vector<std::string>{
                        "Unable to create directory Q:\\Nowhere: The system cannot find the path specified"});
  // A single showing means that the failed creation did not reopen the browser.
  EXPECT_EQ(showings.size(), 1u);
  EXPECT_EQ(dialog.Directory, "C:\\Data");
}

// Libraries of another make (Wine's) lack the dialog's strings: our wording shows, no blank
// strip and no blank button.
TEST_F(FolderDialogTest, LibrariesWithoutTheTextsGiveOurWording) {
  // Replaces the libraries from SetUp, which do hold the texts; the check after it makes sure the
  // replacement took effect.
  PutSystemLibrary(prefix_, "comdlg32.dll", NoStringsFixture());
  PutSystemLibrary(prefix_, "shell32.dll", NoStringsFixture());
  EXPECT_EQ(LoadModuleString("comdlg32.dll", 703), "");
  TOpenFolderDialog dialog;
  dialog.Directory = "C:\\Data";
  EXPECT_FALSE(Run(dialog, {[&](TOpenFolderDialog& d, const BrowserWindows& w) {
                     auto* title = qobject_cast<QLabel*>(WidgetOf(w.title));
                     ASSERT_NE(title, nullptr);
                     // The "%s" of "Choose a folder%s" has been filled with nothing, so no trace
                     // of it may show.
                     EXPECT_EQ(title->text(), "Choose a folder");
                     EXPECT_TRUE(title->isVisible());
                     EXPECT_EQ(d.CreateButton()->Caption(), "Make New Folder");
                     EXPECT_TRUE(d.CreateButton()->Visible());
                     const fs::path artifacts = fs::path(SONABIRD_BINARY_DIR) / "artifacts" / "dialogs";
                     fs::create_directories(artifacts);
                     EXPECT_TRUE(
                         WidgetOf(d.BrowserWindow())
                             ->grab()
                             .save(QString::fromStdString((artifacts / "folder_browser_own_wording.png").string())));
                     ClickButton(w.cancel);
                   }}));
}

// A browser given no prompt shows no empty strip above its tree: the tree takes its place.
TEST_F(FolderDialogTest, ABrowserWithoutAPromptHasNoEmptyStrip) {
  struct Seen {
    bool titleShown = false;
    RECT tree{};
  };
  // What each browser showed is kept by its prompt, since the comparison needs both runs and each
  // browser is gone by then.
  std::map<std::string, Seen> seen;
  for (const std::string prompt : {"Choose a folder", ""}) {
    HWND browser = nullptr;
    BROWSEINFOA info;
    info.lpszTitle = prompt;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // The callback is a plain function and can capture nothing, so the address of the local handle
    // travels in lParam. The handle is set once the browser reports that it is initialised, and
    // until then the timer does nothing.
    info.lpfn = [](HWND window, unsigned msg, LPARAM, LPARAM data) {
      if (msg == BFFM_INITIALIZED) *reinterpret_cast<HWND*>(data) = window;
      return 0;
    };
    info.lParam = reinterpret_cast<LPARAM>(&browser);
    TTimer timer(nullptr);
    timer.SetInterval(5);
    timer.OnTimer = [&](TObject*) {
      if (!browser) return;
      const BrowserWindows w = FindWindows(browser);
      // Measured before the click, because Cancel closes the windows.
      seen[prompt] = {w.title && WidgetOf(w.title)->isVisible(), Relative(browser, w.tree)};
      ClickButton(w.cancel);
      // Clearing the handle keeps a later tick from using the closed window.
      browser = nullptr;
    };
    timer.SetEnabled(true);
    // Cancel gives a null result, so there is no item list to free.
    EXPECT_EQ(SHBrowseForFolderA(&info), nullptr);
  }
  EXPECT_TRUE(seen["Choose a folder"].titleShown);
  EXPECT_FALSE(seen[""].titleShown);
  // Heights count downwards, so a smaller top with the same bottom means that the tree has grown
  // into the title's place and has not merely moved up.
  EXPECT_LT(seen[""].tree.top, seen["Choose a folder"].tree.top);
  EXPECT_EQ(seen[""].tree.bottom, seen["Choose a folder"].tree.bottom);
}

}  // namespace
