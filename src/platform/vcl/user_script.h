// A user's session written down: a whole program run driven from a script file, as a test drives
// it through its windows. The program reads it from SONABIRD_USER_SCRIPT; without it, nothing.
//
// One step a line ('#' starts a comment); each waits until it can be done:
//   answer <Yes|No|OK|Cancel|Abort|Retry|Ignore|All> <text>  the next question holding text gets
//                            this answer (questions come in script order); it must be one of
//                            the question's buttons
//   click <Form>.<Control>   presses a visible, enabled control of a form on the screen
//                            (a wizard's page is on the screen only while it is the one shown)
//   see <Form>.<Control> <text>  the control's caption holds text
//   grab <Form> <file.png>   saves the window the form is shown in
//   shown <Form> <file.png>  saves the form's window when it is first shown, whenever that is
//   wait <Form>              until the form is on the screen
//   close <Form>             closes the form as its window's close box does
//   timeout <seconds>        how long the next steps wait (default 120)
// Files are relative to the script's folder. A step that waits too long, an unexpected question,
// or a watched form never shown is written to the error output as "user script: ..."; the first
// two end the program with code 70.
#pragma once

#include <memory>
#include <string>

namespace vcl::testing {

class TUserScript {
 public:
  // Throws naming the file and line it cannot read; starts when the message loop runs.
  explicit TUserScript(const std::string& FileName);
  ~TUserScript();
  TUserScript(const TUserScript&) = delete;
  TUserScript& operator=(const TUserScript&) = delete;

  // The script SONABIRD_USER_SCRIPT names; nullptr when it names none.
  static std::unique_ptr<TUserScript> FromEnvironment();

 private:
  class TRunner;
  std::unique_ptr<TRunner> runner_;
};

}  // namespace vcl::testing
