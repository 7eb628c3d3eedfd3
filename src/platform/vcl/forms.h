// Forms as the engine sees them (placement, window state, activation) and the
// application object: its main form, its exception handler and its command line.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// The part of a form that holds no widget: the controls layer adds the window.
class TCustomForm : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  using TComponent::TComponent;
  // Owned components go while the form's handlers still live: they may hand back one.
  ~TCustomForm() override { BeginDestroy(); }

  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  TWindowState WindowState() const { return windowState_; }
  virtual void SetWindowState(TWindowState Value) { windowState_ = Value; }
  virtual void Repaint() {}

  TNotifyEvent OnActivate;
  // The window became the active one: fires OnActivate.
  virtual void Activate();

 private:
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  TWindowState windowState_ = TWindowState::wsNormal;
};

using TExceptionEvent = std::function<void(TObject* Sender, std::exception_ptr E)>;

class TApplication {
 public:
  TCustomForm* MainForm() const { return mainForm_; }
  void SetMainForm(TCustomForm* Value) { mainForm_ = Value; }

  // The handler of exceptions that reach the message loop; empty shows them.
  TExceptionEvent OnException;
  void HandleException(TObject* Sender, std::exception_ptr E);
  // Writes the exception's message to the error output.
  void ShowException(std::exception_ptr E) const;

  // The program file (Windows path) and the arguments after it (code page 1252).
  void SetCommandLine(std::string ProgramFile, std::vector<std::string> Params);
  // From main's arguments (UTF-8); the program file is the running module.
  void SetCommandLineFromMain(int argc, const char* const* argv);
  int ParamCount() const { return static_cast<int>(params_.size()); }
  // 0 is the program file; an index out of range gives "".
  std::string ParamStr(int Index) const;

  // Ends the message loop once the current code has run to its end.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  // The code the program ends with when its message loop ends.
  int ExitCode = 0;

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
