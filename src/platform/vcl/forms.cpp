/*
 * Implements forms as Qt windows, and the application object that runs them. A form keeps its own
 * state (border, position, window state, modal result) and pushes it to its FormWidget once that
 * exists, while the widget passes close requests, keys and activation back to the form. Modal
 * forms run a nested event loop inside the one in TApplication::Run, and both loops watch the
 * application's terminated flag. Closing goes through CloseQuery and DoClose, called by Close for
 * an ordinary form and by the ShowModal loop for a modal one. The rest covers exception display,
 * the command line and the registration of control classes.
 */
#include "platform/vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "platform/vcl/dialogs.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/modules.h"
#include "platform/win/programs.h"
#include "platform/win/restart.h"
#include "platform/win/system_profile.h"

namespace vcl {

const TEnumInfo TWindowStateInfo{"TWindowState", {"wsNormal", "wsMinimized", "wsMaximized"}};
const TEnumInfo TFormBorderStyleInfo{"TFormBorderStyle",
                                     {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};
const TEnumInfo TPositionInfo{"TPosition",
                              {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                               "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"}};
const TEnumInfo TFormStyleInfo{"TFormStyle", {"fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop"}};
const TEnumInfo TBorderIconInfo{"TBorderIcon", {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"}};

// The window of a form: its close box asks the form, Enter and Escape press its default and cancel buttons.
class FormWidget : public QWidget {
 public:
  FormWidget(TCustomForm& form, QWidget* parent) : QWidget(parent), form_(form) {}

 protected:
  // The window never closes by itself: the event is refused first, and the form then decides
  // whether to hide, minimise, free or stay. Only while EndModal has closing_ set does the event
  // pass without asking the form.
  void closeEvent(QCloseEvent* event) override {
    if (closing_) return event->accept();
    event->ignore();
    CallHandler(&form_, [&] { form_.Close(); });
  }
  // Qt hands a key to the window when the focused control has not accepted it, so a control that
  // uses Enter itself keeps it. Without a matching button the key takes Qt's normal way.
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if (!enter && !escape) return QWidget::keyPressEvent(event);
    if (TButton* b = FindButton(form_, enter)) {
      CallHandler(b, [&] { b->Click(); });
      return event->accept();
    }
    QWidget::keyPressEvent(event);
  }
  void changeEvent(QEvent* event) override {
    // Qt sends ActivationChange on gaining and on losing activation; the isActiveWindow test keeps
    // only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) CallHandler(&form_, [&] { form_.Activate(); });
    QWidget::changeEvent(event);
  }

 public:
  TCustomForm& Form() const { return form_; }
  bool closing_ = false;

 private:
  // Searches depth first in control order and returns the first visible, enabled button with the
  // wanted flag, so a button inside an earlier panel wins over a later one directly on the form.
  static TButton* FindButton(TWinControl& parent, bool isDefault) {
    for (int i = 0; i < parent.ControlCount(); ++i) {
      TControl* c = parent.Controls(i);
      if (auto* b = dynamic_cast<TButton*>(c))
        if (b->Visible() && b->Enabled() && (isDefault ? b->Default() : b->Cancel())) return b;
      if (auto* w = dynamic_cast<TWinControl*>(c))
        if (TButton* found = FindButton(*w, isDefault)) return found;
    }
    return nullptr;
  }

  TCustomForm& form_;
};

// Built once, on the first call. The enum defaults are positions in the name tables above:
// BorderStyle's 2 is bsSizeable. BorderIcons' 7 is a set of bits, 1 + 2 + 4 for the first three
// icons. PixelsPerInch, TextHeight, Scaled and OldCreateOrder have setters that drop the value, so
// a stored form that names them can still be read.
const TClassInfo& TCustomForm::StaticClass() {
  static const TClassInfo info =
      TClassBuilder<TCustomForm>("TCustomForm", &TWinControl::StaticClass())
          .String("Caption", &TCustomForm::Caption, &TCustomForm::SetCaption, "")
          .Integer("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth)
          .NotStored()
          .Integer("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight)
          .NotStored()
          .Enum("BorderStyle", TFormBorderStyleInfo, &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle, 2)
          .Set("BorderIcons", TBorderIconInfo, &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons, 7)
          .Enum("Position", TPositionInfo, &TCustomForm::Position, &TCustomForm::SetPosition, 0)
          .Enum("WindowState", TWindowStateInfo, &TCustomForm::WindowState, &TCustomForm::SetWindowState, 0)
          .Enum("FormStyle", TFormStyleInfo, &TCustomForm::FormStyle, &TCustomForm::SetFormStyle, 0)
          .Component<TWinControl>("ActiveControl", &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl)
          .Boolean(
              "KeyPreview", [](const TCustomForm& f) { return f.KeyPreview; },
              [](TCustomForm& f, bool v) { f.KeyPreview = v; }, false)
          // Kept by the designer for scaling, which stored pixels make needless.
          .Integer(
              "PixelsPerInch", [](const TCustomForm&) { return 96; }, [](TCustomForm&, int) {})
          .NotStored()
          .Integer(
              "TextHeight", [](const TCustomForm&) { return 13; }, [](TCustomForm&, int) {})
          .NotStored()
          .Boolean(
              "Scaled", [](const TCustomForm&) { return false; }, [](TCustomForm&, bool) {})
          .NotStored()
          .Boolean(
              "OldCreateOrder", [](const TCustomForm&) { return false; }, [](TCustomForm&, bool) {})
          .NotStored()
          .Event("OnCreate", &TCustomForm::OnCreate)
          .Event("OnDestroy", &TCustomForm::OnDestroy)
          .Event("OnShow", &TCustomForm::OnShow)
          .Event("OnHide", &TCustomForm::OnHide)
          .Event("OnActivate", &TCustomForm::OnActivate)
          .Event("OnClose", &TCustomForm::OnClose)
          .Event("OnCloseQuery", &TCustomForm::OnCloseQuery)
          .Event("OnResize", &TCustomForm::OnResize)
          .Build();
  return info;
}

const TClassInfo& TForm::StaticClass() {
  static const TClassInfo info = TClassBuilder<TForm>("TForm", &TCustomForm::StaticClass()).Creatable().Build();
  return info;
}

// A form starts hidden, and SetVisible does the work of showing it.
TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) { SetVisibleFlag(false); }

TCustomForm::~TCustomForm() {
  // The handler runs before any teardown, while the form's controls can still be used. The main
  // form is then unhooked, so that the application keeps no pointer to a freed form.
  if (OnDestroy) CallHandler(this, [&] { OnDestroy(this); });
  if (Application().MainForm() == this) Application().SetMainForm(nullptr);
  BeginDestroy();
}

void TCustomForm::AfterConstruction() {
  // Raised here and not in the constructor, because a handler can only be assigned once the object
  // exists. It is called directly, so an exception from it reaches whoever is creating the form.
  if (OnCreate) OnCreate(this);
}

// The frame's width on each side, in pixels. SetBorderStyle and PlaceWidget both rely on it and on
// CaptionHeight to convert between the form's outer bounds and its client area.
int TCustomForm::BorderSize() const {
  switch (borderStyle_) {
    case TFormBorderStyle::bsNone:
      return 0;
    case TFormBorderStyle::bsSizeable:
    case TFormBorderStyle::bsSizeToolWin:
      return 4;
    default:
      return 3;
  }
}

int TCustomForm::CaptionHeight() const {
  switch (borderStyle_) {
    case TFormBorderStyle::bsNone:
      return 0;
    case TFormBorderStyle::bsToolWindow:
    case TFormBorderStyle::bsSizeToolWin:
      return 15;
    default:
      return 19;
  }
}

// For a hidden form the state is only remembered; SetVisible applies it when the window is shown.
void TCustomForm::SetWindowState(TWindowState Value) {
  windowState_ = Value;
  QWidget* w = ExistingWidget();
  if (!w || !w->isVisible()) return;
  if (Value == TWindowState::wsMinimized)
    w->showMinimized();
  else if (Value == TWindowState::wsMaximized)
    w->showMaximized();
  else
    w->showNormal();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value) {
  // Taken while the old style is still in force. A client area of 300 by 200 changed to bsDialog
  // then gets bounds of 306 by 225: 3 pixels on each side, plus 19 for the caption.
  const int w = ClientWidth(), h = ClientHeight();
  borderStyle_ = Value;
  // The client area keeps its size, as a stored form sets the border before the client size.
  if (!Updating()) SetBounds(Left(), Top(), w + 2 * BorderSize(), h + 2 * BorderSize() + CaptionHeight());
  if (HandleAllocated()) UpdateWidget();
}

void TCustomForm::SetFormStyle(TFormStyle Value) {
  formStyle_ = Value;
  if (HandleAllocated()) UpdateWidget();
}

// EndModal casts the form's widget to FormWidget without a check, so the widget made here has to
// be one.
QWidget* TCustomForm::CreateWidget(QWidget* Parent) { return new FormWidget(*this, Parent); }

namespace {

// The frame shows only what the border icons ask for; without the system menu there is no
// button at all (and no close command), and a dialog border has no minimise or maximise box.
Qt::WindowFlags FrameButtons(TFormBorderStyle style, TBorderIcons icons) {
  // CustomizeWindowHint turns off Qt's default title bar hints, so every button has to be asked
  // for explicitly below.
  Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (!icons.Contains(TBorderIcon::biSystemMenu)) return flags;
  flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  const bool boxes = style == TFormBorderStyle::bsSingle || style == TFormBorderStyle::bsSizeable;
  if (boxes && icons.Contains(TBorderIcon::biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
  if (boxes && icons.Contains(TBorderIcon::biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

}  // namespace

void TCustomForm::SetBorderIcons(TBorderIcons Value) {
  borderIcons_ = Value;
  if (HandleAllocated()) UpdateWidget();
}

void TCustomForm::UpdateWidget() {
  QWidget* w = ExistingWidget();
  if (!w) return;
  Qt::WindowFlags flags = Qt::Window | FrameButtons(borderStyle_, borderIcons_);
  if (borderStyle_ == TFormBorderStyle::bsNone) flags |= Qt::FramelessWindowHint;
  if (borderStyle_ == TFormBorderStyle::bsDialog) flags |= Qt::Dialog;
  if (borderStyle_ == TFormBorderStyle::bsToolWindow || borderStyle_ == TFormBorderStyle::bsSizeToolWin)
    flags |= Qt::Tool;
  if (formStyle_ == TFormStyle::fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // A form with a parent control is a child window without a frame of its own.
  if (Parent()) flags = Qt::Widget;
  // Qt hides a window when its flags change, so a window that was visible must be shown again
  // afterwards.
  const bool shown = w->isVisible();
  w->setWindowFlags(flags);
  TWinControl::UpdateWidget();
  if (shown) w->show();
}

void TCustomForm::PlaceWidget() {
  QWidget* w = ExistingWidget();
  if (!w) return;
  const int cw = std::max(ClientWidth(), 0), ch = std::max(ClientHeight(), 0);
  // The form's Left and Top are those of the outer frame, while Qt's geometry leaves the frame
  // out. A bsSizeable form at 100, 100 therefore gets its client area at 104, 123: 4 for the
  // border, and 4 + 19 downwards.
  w->setGeometry(Left() + BorderSize(), Top() + BorderSize() + CaptionHeight(), cw, ch);
  // A style without a sizing border pins the window to its client size. The other branch has to
  // lift the limits again, because a fixed size set under an earlier style would otherwise remain.
  const bool fixed = borderStyle_ != TFormBorderStyle::bsSizeable && borderStyle_ != TFormBorderStyle::bsSizeToolWin;
  if (fixed)
    w->setFixedSize(cw, ch);
  else
    w->setMinimumSize(0, 0), w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

unsigned TCustomForm::TitleCodePage() const {
  // The system draws a title, not in the form's font: a form whose font names no character set
  // of its own holds its title in the machine's code page (a wizard's window shows its pages'
  // translated titles so).
  const int charset = Font().Charset;
  return charset == ANSI_CHARSET || charset == DEFAULT_CHARSET ? win::GetACP() : Font().CodePage();
}

void TCustomForm::TextChanged() {
  if (QWidget* w = ExistingWidget()) w->setWindowTitle(qt::ToQString(Caption(), TitleCodePage()));
}

// Runs once, at the first showing, so a form that was moved and hidden comes back where it was.
// Over a main form at 100 that is 800 wide, a form 400 wide goes to 100 + (800 - 400) / 2 = 300.
// When there is no form to centre over, or it would be this one, the screen's centre is used. The
// remaining positions leave the bounds as they are.
void TCustomForm::PlaceByPosition() {
  if (placed_) return;
  placed_ = true;
  const TCustomForm* over = nullptr;
  if (position_ == TPosition::poMainFormCenter) over = Application().MainForm();
  if (position_ == TPosition::poOwnerFormCenter) over = dynamic_cast<const TCustomForm*>(Owner());
  if (over == this) over = nullptr;
  if (over) {
    SetBounds(over->Left() + (over->Width() - Width()) / 2, over->Top() + (over->Height() - Height()) / 2, Width(),
              Height());
  } else if (position_ == TPosition::poScreenCenter || position_ == TPosition::poDesktopCenter ||
             position_ == TPosition::poMainFormCenter || position_ == TPosition::poOwnerFormCenter) {
    SetBounds((Screen().Width() - Width()) / 2, (Screen().Height() - Height()) / 2, Width(), Height());
  }
}

void TCustomForm::SetVisible(bool Value) {
  // Hiding a hidden form does nothing. Showing is skipped only if the window is really on screen,
  // since the flag can be set while no window exists or it is hidden.
  if (Value == Visible() && (!Value || (HandleAllocated() && ExistingWidget()->isVisible()))) return;
  if (Value) {
    // Placed before the window is shown, so it does not appear in one spot and jump to another.
    // Focus comes after showing and activating, and OnShow last, when the form is already up.
    PlaceByPosition();
    QWidget* w = Widget();
    SetVisibleFlag(true);
    Realign();
    if (windowState_ == TWindowState::wsMaximized)
      w->showMaximized();
    else if (windowState_ == TWindowState::wsMinimized)
      w->showMinimized();
    else
      w->show();
    w->activateWindow();
    if (activeControl_ && activeControl_->Visible()) activeControl_->SetFocus();
    if (OnShow) OnShow(this);
  } else {
    SetVisibleFlag(false);
    if (QWidget* w = ExistingWidget()) w->hide();
    if (OnHide) OnHide(this);
  }
}

void TCustomForm::Show() { SetVisible(true); }

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_ || !Enabled()) throw EInvalidOperation("Cannot make a visible window modal");
  QWidget* w = Widget();
  w->setWindowModality(Qt::ApplicationModal);
  // A result left from an earlier run would end the loop at once. Both fields are set before Show,
  // so that a Close or a result coming from OnShow already counts for this run.
  modalResult_ = mrNone;
  modal_ = true;
  // Ends the modal state on every way out, including an exception thrown from Show, CloseQuery or
  // DoClose.
  struct EndModalScope {
    TCustomForm& form;
    ~EndModalScope() { form.EndModal(); }
  } scope{*this};
  Show();
  do {
    while (modalResult_ == mrNone && !Application().Terminated())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // When the application ends, a form still without a result finishes as cancelled.
    if (Application().Terminated() && modalResult_ == mrNone) modalResult_ = mrCancel;
    if (modalResult_ != mrNone) {
      // The form may refuse: the loop goes on with no result.
      if (!CloseQuery()) {
        modalResult_ = mrNone;
        // In a do-while loop, continue goes to the condition; with the result back at mrNone, the
        // form waits again.
        continue;
      }
      TCloseAction action = TCloseAction::caHide;
      DoClose(action);
      // An OnClose handler that answers caNone keeps the form open, just as a refusal in
      // CloseQuery does. Other actions are not told apart here: the form is hidden when the scope
      // ends.
      if (action == TCloseAction::caNone) modalResult_ = mrNone;
    }
  } while (modalResult_ == mrNone);
  // The value is copied before EndModal runs, so an OnHide handler cannot alter what the caller
  // gets.
  return modalResult_;
}

// Clears modal_ first, so that a Close called from OnHide takes the ordinary path. The modality is
// lifted only after the window is hidden.
void TCustomForm::EndModal() {
  modal_ = false;
  if (QWidget* w = ExistingWidget()) {
    auto* fw = static_cast<FormWidget*>(w);
    fw->closing_ = true;
    SetVisible(false);
    fw->closing_ = false;
    w->setWindowModality(Qt::NonModal);
  }
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (OnClose) OnClose(this, Action);
}

void TCustomForm::Close() {
  // A modal form only records the cancel: the ShowModal loop then asks CloseQuery and DoClose
  // itself, and doing it here too would run the handlers twice.
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = TCloseAction::caHide;
  DoClose(action);
  if (action == TCloseAction::caNone) return;
  // Closing the main form ends the application whatever the action, caMinimize and caFree
  // included; only caNone, handled above, prevents it.
  if (Application().MainForm() == this) {
    Application().Terminate();
    return;
  }
  if (action == TCloseAction::caMinimize)
    SetWindowState(TWindowState::wsMinimized);
  else if (action == TCloseAction::caFree)
    Release();
  else
    SetVisible(false);
}

void TCustomForm::Release() {
  // Freed once the message in hand is done, so the handler that asked can still finish; a form
  // its owner frees first (its window goes with it) is left alone.
  SetVisible(false);
  // The QPointer turns null when the window is destroyed, so the delayed call can tell whether the
  // form is still there without touching it. Widget() is used instead of ExistingWidget() because
  // a pointer that was null from the start would leave the form unfreed.
  const QPointer<QWidget> window = Widget();
  QTimer::singleShot(0, [this, window] {
    if (window) delete this;
  });
}

TCustomForm* ActiveForm() {
  if (!qt::ApplicationExists()) return nullptr;
  // The active window may be a message box or another dialog, which is no form; the cast then
  // gives null.
  auto* window = dynamic_cast<FormWidget*>(QApplication::activeWindow());
  return window ? &window->Form() : nullptr;
}

std::vector<TCustomForm*> ShownForms() {
  std::vector<TCustomForm*> forms;
  if (!qt::ApplicationExists()) return forms;
  // Looks through all widgets, not just top-level windows, so forms shown inside a parent control
  // are found too. The order is Qt's and says nothing about stacking.
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* window = dynamic_cast<FormWidget*>(widget); window && window->isVisible())
      forms.push_back(&window->Form());
  return forms;
}

void TCustomForm::Activate() {
  if (OnActivate) OnActivate(this);
}

// ---- The application ----

void TApplication::Run() {
  qt::EnsureApplication();
  // Without a main form the loop still runs until Terminate is called.
  if (mainForm_) mainForm_->Show();
  while (!terminated_) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // The program has ended: a restart of Windows it asked for is done now, where Wine does it.
  win::RestartWithWine();
}

void TApplication::ProcessMessages() {
  // Handlers can run inside this call, so the caller must expect its form's state to have changed
  // on return.
  if (qt::ApplicationExists()) QApplication::processEvents();
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The sizes are compared after the base class has set them, so OnResize follows the size really
  // taken. A pure move does not raise it, nor does a change made while the form is updating.
  const int oldWidth = Width(), oldHeight = Height();
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if ((Width() != oldWidth || Height() != oldHeight) && OnResize && !Updating())
    CallHandler(this, [this] { OnResize(this); });
}

bool TApplication::HelpContext(int Context) {
  // Starts the help viewer with a command line such as "C:\Windows\winhlp32.exe" -n12
  // "C:\App\a.hlp" for context 12; the quotes keep paths with spaces whole. WinExec reports
  // success with a value above 31.
  if (HelpFile.empty()) return false;
  const std::string viewer = win::GetWindowsDirectory() + "\\winhlp32.exe";
  return win::WinExec("\"" + viewer + "\" -n" + std::to_string(Context) + " \"" + HelpFile + "\"", win::SW_SHOWNORMAL) >
         31;
}

void TApplication::Terminate() {
  // Only the flag is set here: Run and the ShowModal loops see it once they wake, and no form is
  // destroyed.
  terminated_ = true;
  if (!qt::ApplicationExists()) return;
  // As the quit message ends the thread's message boxes: an open question ends unanswered, so
  // that a program asked to end does not wait for an answer (the forms' own modal loops end by
  // themselves).
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  // Wakes a loop that waits for messages.
  QTimer::singleShot(0, [] {});
}

void TApplication::HandleException(TObject* Sender, std::exception_ptr E) {
  // An OnException handler replaces the message box entirely.
  if (OnException)
    OnException(Sender, E);
  else
    ShowException(E);
}

namespace {
// Rethrows the exception to get at its text. Anything not derived from std::exception gives the
// fixed wording.
std::string ExceptionText(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "Unknown exception";
}
}  // namespace

void TApplication::ShowException(std::exception_ptr E) const {
  const std::string text = ExceptionText(E);
  // A message box needs the Qt application; before that exists the text goes to stderr, converted
  // from the ANSI code page to UTF-8.
  if (qt::ApplicationExists())
    MessageBox(text, Title, MB_OK | MB_ICONSTOP);
  else
    std::fprintf(stderr, "%s\n", win::AnsiToUtf8(text).c_str());
}

void TApplication::ShowStartupException(std::exception_ptr E) const {
  const std::string text = ExceptionText(E);
  // Seen on a terminal at once, while the box waits for its OK.
  std::fprintf(stderr, "%s\n", win::AnsiToUtf8(text).c_str());
  std::fflush(stderr);
  // Without a display no box can be shown, and the text already written to stderr is the whole
  // report.
  if (!qt::DisplayAvailable()) return;
  qt::EnsureApplication();
  MessageBox(text, Title, MB_OK | MB_ICONSTOP);
}

void TApplication::SetCommandLine(std::string ProgramFile, std::vector<std::string> Params) {
  programFile_ = std::move(ProgramFile);
  params_ = std::move(Params);
}

void TApplication::SetCommandLineFromMain(int argc, const char* const* argv) {
  std::vector<std::string> params;
  // A Linux path among them must still lead to its file (see HostTextToAnsi).
  for (int i = 1; i < argc; ++i) params.push_back(win::HostTextToAnsi(argv[i]));
  SetCommandLine(win::GetModuleFileName(), std::move(params));
}

std::string TApplication::ParamStr(int Index) const {
  // Index 0 is the program and 1 the first parameter, held in params_[0]. An index outside the
  // range gives an empty text, not an error.
  if (Index == 0) return programFile_;
  if (Index < 0 || Index > ParamCount()) return {};
  return params_[static_cast<std::size_t>(Index - 1)];
}

namespace {
// Made on first use, so it is ready even for code that runs during static initialisation. It holds
// a pointer so that ResetApplication can swap the object; references taken from Application()
// before that are then dangling.
std::unique_ptr<TApplication>& ApplicationSlot() {
  static std::unique_ptr<TApplication> app = std::make_unique<TApplication>();
  return app;
}
}  // namespace

TApplication& Application() { return *ApplicationSlot(); }

namespace testing {
void ResetApplication() { ApplicationSlot() = std::make_unique<TApplication>(); }
}  // namespace testing

}  // namespace vcl

#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"

namespace vcl {

// Has to run before a stored form naming one of these classes is read, because the reader can only
// create classes it finds registered.
void RegisterControlClasses() {
  for (const TClassInfo* info :
       {&TForm::StaticClass(),       &TLabel::StaticClass(),       &TButton::StaticClass(),
        &TBitBtn::StaticClass(),     &TEdit::StaticClass(),        &TMemo::StaticClass(),
        &TRichEdit::StaticClass(),   &TCheckBox::StaticClass(),    &TRadioButton::StaticClass(),
        &TGroupBox::StaticClass(),   &TRadioGroup::StaticClass(),  &TListBox::StaticClass(),
        &TComboBox::StaticClass(),   &TPanel::StaticClass(),       &TBevel::StaticClass(),
        &TImage::StaticClass(),      &TProgressBar::StaticClass(), &TGauge::StaticClass(),
        &TTreeView::StaticClass(),   &TListView::StaticClass(),    &TTimer::StaticClass(),
        &TOpenDialog::StaticClass(), &TPageControl::StaticClass(), &TTabSheet::StaticClass(),
        &TTabControl::StaticClass(), &TImageList::StaticClass()})
    RegisterClass(*info);
}

}  // namespace vcl
