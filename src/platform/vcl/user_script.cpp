/*
 * Turns a script into a queue of steps, expected answers and watched forms, then works through it
 * while the program's own message loop runs. The whole file is read first, so a malformed line
 * throws before any step is tried. After that a 20 ms timer looks at the front step and leaves it
 * queued until its form is on the screen. Clicks and closes are posted to the event queue, and
 * clicking_ holds the timer's steps back until the posted call begins. Beside the queue, an
 * application-wide event filter saves pictures of watched windows. A failure while running ends
 * the process through Fail.
 */
#include "platform/vcl/user_script.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"

namespace vcl::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFailed = 70;

// Ends the process at once with _Exit, which runs no destructors or exit handlers, so it can be
// called from inside a modal loop or an event filter. The message is flushed by hand because _Exit
// need not do it.
[[noreturn]] void Fail(const std::string& Text) {
  std::fprintf(stderr, "user script: %s\n", Text.c_str());
  std::fflush(stderr);
  std::_Exit(kFailed);
}

const std::map<std::string, int>& AnswerNames() {
  static const std::map<std::string, int> names{{"Yes", IDYES},       {"No", IDNO},       {"OK", IDOK},
                                                {"Cancel", IDCANCEL}, {"Abort", IDABORT}, {"Retry", IDRETRY},
                                                {"Ignore", IDIGNORE}, {"All", mrAll}};
  return names;
}

}  // namespace

// The runner's members: named, so that the runner (declared in the header) holds no type of
// this file's anonymous namespace.
namespace script {

// Click and See use control, See alone uses text, and Grab alone uses file. The timeout is copied
// in when the line is read, so a later "timeout" line leaves earlier steps as they were.
struct Step {
  enum class Kind { Click, See, Grab, Wait, Close } kind = Kind::Wait;
  std::string where;  // "file:line", for messages
  std::string line;   // as written
  std::string text;   // the caption a See step expects
  std::string form;
  std::string control;
  fs::path file;
  std::chrono::seconds timeout{120};
};

// Goes from unseen to seen once and stays so. The QPointer turns null when the window is
// destroyed, which ends the repeated saving without any clean-up here.
struct Watch {
  std::string form;
  fs::path file;
  bool seen = false;
  QPointer<QWidget> window;  // once seen
};

}  // namespace script

namespace {

using script::Step;
using script::Watch;

// A form inside another's window (a wizard's page) is seen only while no sibling raised above it
// covers it; a window of its own always is.
bool Uncovered(const QWidget& Form) {
  const QWidget* parent = Form.parentWidget();
  if (Form.isWindow() || !parent) return true;
  const QObjectList& siblings = parent->children();
  // Qt keeps children in stacking order, so the siblings after Form lie above it. The search
  // starts at Form itself, hence the test against &Form. A partial overlap is enough: a visible
  // sibling at (390, 290) covers a page of 400 by 300 at (0, 0).
  for (auto it = std::find(siblings.begin(), siblings.end(), &Form); it != siblings.end(); ++it)
    if (auto* above = qobject_cast<const QWidget*>(*it);
        above && above != &Form && above->isVisible() && above->geometry().intersects(Form.geometry()))
      return false;
  return true;
}

// The form as the user sees it; nullptr while it is not on the screen or lies under another.
TCustomForm* ShownForm(const std::string& Name) {
  for (TCustomForm* form : ShownForms())
    if (form->Name() == Name && Uncovered(*form->Widget())) return form;
  return nullptr;
}

// Uses the same rule as ShownForm, so the timeout message leaves out a covered page just as the
// step did.
std::string ShownFormNames() {
  std::string names;
  for (TCustomForm* form : ShownForms())
    if (Uncovered(*form->Widget())) names += (names.empty() ? "" : ", ") + form->Name();
  return names.empty() ? "none" : names;
}

// What the control shows, as Unicode: its caption without accelerator marks.
QString CaptionShown(TControl& Control) {
  return qt::WithoutAccelerators(Control.Caption(), Control.Font().CodePage());
}

// Draws the widget itself instead of copying the screen, so other windows in front do not show in
// the picture. A folder that cannot be made throws; a picture that cannot be written gives false.
bool SaveWindow(QWidget& Window, const fs::path& File) {
  fs::create_directories(File.parent_path());
  return Window.grab().save(QString::fromStdString(File.string()), "PNG");
}

// Goes up to the top-level window, so a wizard's page is saved together with the wizard around it.
bool SaveWindowOf(TCustomForm& Form, const fs::path& File) { return SaveWindow(*Form.Widget()->window(), File); }

}  // namespace

class TUserScript::TRunner : public QObject {
 public:
  TRunner(const std::string& FileName, TScriptedQuestions& Questions) : questions_(Questions) {
    // Reading comes first: if it throws, no filter is installed and no timer runs.
    Read(FileName);
    qt::EnsureApplication();
    qApp->installEventFilter(this);
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
    // The first step's time starts here, not at the first tick, so start-up before the message
    // loop counts towards its timeout.
    started_ = Clock::now();
  }
  // Unfinished steps and unseen forms are only reported here; the program's exit code stays its
  // own. The application object may already be gone, hence the test of qApp.
  ~TRunner() override {
    if (qApp) qApp->removeEventFilter(this);
    for (const Watch& w : watches_)
      if (!w.seen) std::fprintf(stderr, "user script: %s was never shown\n", w.form.c_str());
    if (!steps_.empty())
      std::fprintf(stderr, "user script: %s: the program ended before '%s'\n", steps_.front().where.c_str(),
                   steps_.front().line.c_str());
  }

 protected:
  // Sees the events of every object in the application and answers false so that each still
  // reaches its receiver. The unseen_ count spares the search through the forms once all watched
  // ones have been shown.
  bool eventFilter(QObject* Object, QEvent* Event) override {
    if (Event->type() == QEvent::Show && unseen_ > 0) GrabWatched(Object);
    if (Event->type() == QEvent::UpdateRequest) SaveChanged(Object);
    return false;
  }

 private:
  // Answers go straight to the question service in script order and never become steps, so an
  // answer is not tied to the clicks written around it. "shown" lines likewise become watches that
  // are active from the start.
  void Read(const std::string& FileName) {
    std::ifstream in(FileName);
    if (!in) throw std::runtime_error("Cannot read the user script \"" + FileName + "\"");
    const fs::path folder = fs::absolute(FileName).parent_path();
    std::chrono::seconds timeout{120};
    std::string line;
    // Blank lines and comments are counted too, so the number in a message is the line's number in
    // the file.
    for (int number = 1; std::getline(in, line); ++number) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::istringstream words(line);
      std::string verb;
      if (!(words >> verb) || verb[0] == '#') continue;
      std::string rest;
      std::getline(words >> std::ws, rest);
      const std::string where = FileName + ":" + std::to_string(number);
      const auto bad = [&](const std::string& why) {
        return std::runtime_error("user script " + where + ": " + why + ": " + line);
      };
      // Cuts at the first separator and wants text on both sides: "Yes Save changes?" gives "Yes"
      // and "Save changes?", so only the second part may hold spaces.
      const auto split = [&](char at) {
        const auto cut = rest.find(at);
        if (cut == std::string::npos || cut == 0 || cut + 1 == rest.size()) throw bad("expected two parts");
        return std::pair{rest.substr(0, cut), rest.substr(cut + 1)};
      };
      Step step{Step::Kind::Wait, where, line, {}, {}, {}, {}, timeout};
      if (verb == "answer") {
        const auto [answer, text] = split(' ');
        const auto found = AnswerNames().find(answer);
        if (found == AnswerNames().end()) throw bad("unknown answer " + answer);
        questions_.Expect(text, TAnswer{found->second, {}});
        continue;
      } else if (verb == "click") {
        std::tie(step.form, step.control) = split('.');
        step.kind = Step::Kind::Click;
      } else if (verb == "see") {
        const auto [control, text] = split(' ');
        // split reads rest by reference, so narrowing rest lets it cut again: "Main.Status Ready
        // now" gives "Main.Status" and "Ready now", then "Main" and "Status".
        rest = control;
        std::tie(step.form, step.control) = split('.');
        step.text = text;
        step.kind = Step::Kind::See;
      } else if (verb == "grab" || verb == "shown") {
        const auto [form, file] = split(' ');
        if (verb == "shown") {
          // Joining with an absolute file name yields that name alone; a relative one lands in the
          // script's folder.
          watches_.push_back({form, folder / file});
          ++unseen_;
          continue;
        }
        step.kind = Step::Kind::Grab;
        step.form = form;
        step.file = folder / file;
      } else if (verb == "wait" || verb == "close") {
        if (rest.empty()) throw bad("expected a form");
        step.form = rest;
        if (verb == "close") step.kind = Step::Kind::Close;
      } else if (verb == "timeout") {
        try {
          timeout = std::chrono::seconds(std::stoi(rest));
        } catch (const std::exception&) {
          throw bad("expected seconds");
        }
        continue;
      } else {
        throw bad("unknown step " + verb);
      }
      steps_.push_back(std::move(step));
    }
  }

  // One step a tick, once it can be done; a click runs from the event queue, so this timer keeps
  // ticking while the click's handler waits in a modal window.
  void Tick() {
    if (clicking_) return;
    if (steps_.empty()) return timer_.stop();
    const Step& step = steps_.front();
    // Measured from the end of the previous step, so each step has its full time to itself.
    if (Clock::now() - started_ > step.timeout)
      Fail(step.where + ": '" + step.line + "' could not be done in " + std::to_string(step.timeout.count()) +
           " s; forms on the screen: " + ShownFormNames());
    TCustomForm* form = ShownForm(step.form);
    if (!form) return;
    switch (step.kind) {
      case Step::Kind::Wait:
        break;
      case Step::Kind::Grab:
        if (!SaveWindowOf(*form, step.file)) Fail(step.where + ": cannot write " + step.file.string());
        break;
      case Step::Kind::Close:
        CloseBox(form);
        break;
      case Step::Kind::Click:
      case Step::Kind::See: {
        auto* control = dynamic_cast<TControl*>(form->FindComponent(step.control));
        // A missing control fails at once, while a hidden or disabled one is waited for.
        if (!control) Fail(step.where + ": " + step.form + " has no control " + step.control);
        QWidget* widget = control->Widget();
        if (!widget->isVisible() || !widget->isEnabled()) return;
        if (step.kind == Step::Kind::Click) {
          Click(control, widget);
        } else if (!CaptionShown(*control).contains(QString::fromStdString(step.text))) {
          Fail(step.where + ": " + step.form + "." + step.control + " says \"" + CaptionShown(*control).toStdString() +
               "\"");
        }
        break;
      }
    }
    // Ends the life of what step refers to. A click has only been posted by now, so its handler,
    // when it runs, finds the next step at the front.
    steps_.pop_front();
    started_ = Clock::now();
  }

  void Click(TControl* Control, QWidget* Widget) {
    clicking_ = true;
    QMetaObject::invokeMethod(
        qApp,
        [this, Control, widget = QPointer<QWidget>(Widget)] {
          // Cleared before the click, not after it: the handler may sit in a modal window, and the
          // steps that work that window need the ticks. If the widget died while the call was
          // queued, Control is not touched.
          clicking_ = false;
          if (!widget) return;
          // A button is pressed as the mouse presses it; other controls get their click.
          if (auto* button = qobject_cast<QAbstractButton*>(widget.data()))
            button->click();
          else
            CallHandler(Control, [Control] { Control->Click(); });
        },
        Qt::QueuedConnection);
  }

  // As the window's close box closes it: from the event queue, as a click.
  void CloseBox(TCustomForm* Form) {
    clicking_ = true;
    QMetaObject::invokeMethod(
        qApp,
        [this, Form, widget = QPointer<QWidget>(Form->Widget())] {
          clicking_ = false;
          if (widget) CallHandler(Form, [Form] { Form->Close(); });
        },
        Qt::QueuedConnection);
  }

  // A Show event may come from any widget, so forms are matched by their top-level window; an
  // embedded page is caught when something in its window appears. HandleAllocated is asked before
  // Widget(), so a form without a window is passed over.
  void GrabWatched(QObject* Object) {
    auto* widget = qobject_cast<QWidget*>(Object);
    if (!widget) return;
    for (Watch& w : watches_) {
      if (w.seen) continue;
      TCustomForm* form = nullptr;
      for (TCustomForm* f : ShownForms())
        if (f->Name() == w.form && f->HandleAllocated() && f->Widget()->window() == widget->window()) form = f;
      if (!form) continue;
      // Marked before saving, so a further Show event raised while the picture is drawn would find
      // this watch done.
      w.seen = true;
      --unseen_;
      w.window = form->Widget()->window();
      if (!SaveWindowOf(*form, w.file)) Fail("cannot write " + w.file.string());
    }
  }

  // A watched window repainted shows what its first save, made before its texts came in,
  // could not: the picture kept is the last the user saw, however short the window stayed.
  void SaveChanged(QObject* Object) {
    for (Watch& w : watches_)
      if (w.window && w.window.data() == Object && w.window->isVisible()) SaveWindow(*w.window, w.file);
  }

  TScriptedQuestions& questions_;
  std::deque<Step> steps_;
  std::vector<Watch> watches_;
  int unseen_ = 0;  // watched forms not shown yet
  QTimer timer_;
  Clock::time_point started_;
  // True from the posting of a click or close until the posted call begins.
  bool clicking_ = false;
};

TUserScript::TUserScript(const std::string& FileName) {
  auto questions = std::make_unique<TScriptedQuestions>(
      [](const std::string& Text) { Fail("the script does not answer: " + Text); });
  // The runner keeps a reference to the service. Moving the unique_ptr below hands over ownership
  // but leaves the object in place, so the reference stays good. The service is installed last, so
  // a script that cannot be read leaves the previous one working.
  TScriptedQuestions& ref = *questions;
  runner_ = std::make_unique<TRunner>(FileName, ref);
  SetQuestionService(std::move(questions));
}

TUserScript::~TUserScript() = default;

std::unique_ptr<TUserScript> TUserScript::FromEnvironment() {
  const char* file = std::getenv("SONABIRD_USER_SCRIPT");
  if (!file || !*file) return nullptr;
  return std::make_unique<TUserScript>(file);
}

}  // namespace vcl::testing
