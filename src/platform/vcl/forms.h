// Forms (windows with their placement, border, modal loop and closing rules) and the application
// object: its main form, its message loop, its exception handler and its command line.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"

namespace vcl {

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
extern const TEnumInfo TWindowStateInfo;
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
extern const TEnumInfo TFormBorderStyleInfo;
enum class TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
extern const TEnumInfo TPositionInfo;
enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
extern const TEnumInfo TFormStyleInfo;
enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
extern const TEnumInfo TBorderIconInfo;
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

// An operation the window's state forbids (a visible window made modal ...).
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

class TCustomForm : public TWinControl {
 public:
  VCL_DECLARE_CLASS()
  explicit TCustomForm(TComponent* AOwner);
  // Owned components go while the form's handlers still live: they may hand back one.
  ~TCustomForm() override;

  // Width and Height are the outer size; the client area lies inside the border and caption.
  int ClientWidth() const override { return Width() - 2 * BorderSize(); }
  int ClientHeight() const override { return Height() - 2 * BorderSize() - CaptionHeight(); }
  void SetClientWidth(int Value) override { SetWidth(Value + 2 * BorderSize()); }
  void SetClientHeight(int Value) override { SetHeight(Value + 2 * BorderSize() + CaptionHeight()); }

  TWindowState WindowState() const { return windowState_; }
  void SetWindowState(TWindowState Value);
  TFormBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle Value);
  TBorderIcons BorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons Value);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition Value) { position_ = Value; }
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle Value);
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* Value) { activeControl_ = Value; }
  bool KeyPreview = false;

  // Shows the window (placed by Position the first time) and fires OnShow.
  void Show();
  void SetVisible(bool Value) override;
  // Shows the window modally and runs the message loop until ModalResult is set and the form
  // agrees to close; answers the result.
  TModalResult ShowModal();
  TModalResult ModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult Value) { modalResult_ = Value; }
  bool Modal() const { return modal_; }
  // Asks OnCloseQuery, then closes by OnClose's action; a modal form ends with mrCancel.
  void Close();
  virtual bool CloseQuery();
  // Hides the form and frees it once the message in hand is done (the close action caFree);
  // only for a form that nothing else frees but its owner.
  void Release();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  // The window's size changed (by the user or by code), once its children are laid out.
  TNotifyEvent OnResize;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  // The window became the active one: fires OnActivate.
  virtual void Activate();
  void AfterConstruction() override;
  virtual void Repaint() { TControl::Repaint(); }

  int BorderSize() const;
  int CaptionHeight() const;
  // The code page the window's title is shown in.
  unsigned TitleCodePage() const;

 protected:
  QWidget* CreateWidget(QWidget* Parent) override;
  void UpdateWidget() override;
  void PlaceWidget() override;
  void TextChanged() override;
  virtual void DoClose(TCloseAction& Action);

 private:
  friend class FormWidget;
  void PlaceByPosition();
  void EndModal();

  TWindowState windowState_ = TWindowState::wsNormal;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TBorderIcons borderIcons_{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize};
  TPosition position_ = TPosition::poDesigned;
  TFormStyle formStyle_ = TFormStyle::fsNormal;
  TWinControl* activeControl_ = nullptr;
  TModalResult modalResult_ = mrNone;
  bool modal_ = false;
  bool placed_ = false;
};

// The form of the program's active window; nullptr when none of its forms is active.
TCustomForm* ActiveForm();
// The forms whose windows are on the screen now, forms shown inside other forms included.
std::vector<TCustomForm*> ShownForms();

class TForm : public TCustomForm {
 public:
  VCL_DECLARE_CLASS()
  using TCustomForm::TCustomForm;
};

using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;

class TApplication {
 public:
  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* Value) { mainForm_ = Value; }

  // Shows the main form and runs the message loop until Terminate.
  void Run();
  // Lets pending window messages run; nothing before the first window exists.
  void ProcessMessages();
  // Ends Run once the current message is done.
  void Terminate();
  bool Terminated() const { return terminated_; }

  std::string Title;
  std::string Hint;
  bool ShowHint = true;
  int HintPause = 500;
  TNotifyEvent OnHint;

  // The handler of exceptions that reach the message loop; empty shows them.
  TExceptionEvent OnException;
  void HandleException(TObject* Sender, std::exception_ptr E);
  // Shows the exception's message (a message box once windows exist, else the error output).
  void ShowException(std::exception_ptr E) const;
  // A failure before the program's main window exists: on the error output, and in its message
  // box wherever the program has a display (made for it), so that a program started from a
  // desktop does not end unseen.
  void ShowStartupException(std::exception_ptr E) const;

  // The program file (Windows path) and the arguments after it (code page 1252).
  void SetCommandLine(std::string ProgramFile, std::vector<std::string> Params);
  // From main's arguments (UTF-8); the program file is the running module.
  void SetCommandLineFromMain(int argc, const char* const* argv);
  int ParamCount() const { return static_cast<int>(params_.size()); }
  // 0 is the program file; an index out of range gives "".
  std::string ParamStr(int Index) const;

  // The code the program ends with when its message loop ends.
  int ExitCode = 0;

  // The program's help file (a Windows path); HelpContext opens it at a topic through
  // the Windows help program of the prefix, false when that cannot be started.
  std::string HelpFile;
  bool HelpContext(int Context);

 private:
  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
  std::string programFile_;
  std::vector<std::string> params_;
};

TApplication& Application();

namespace testing {
// A fresh application object: no main form, no handler, no arguments.
void ResetApplication();
}  // namespace testing

}  // namespace vcl

namespace vcl {
// Registers the forms' and controls' classes for stored forms.
void RegisterControlClasses();
}  // namespace vcl
