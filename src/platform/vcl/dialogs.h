// Questions to the user: message boxes, message dialogs, the input query and the open-file dialog,
// all through one service: Qt dialogs for the user, a script of expected questions in tests.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

// MessageBox's buttons, icons and answers, with the system's values.
inline constexpr unsigned MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
                          MB_RETRYCANCEL = 5, MB_ICONSTOP = 0x10, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100,
                          MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// Texts of questions are in the code page of the active form's font (else the main form's, else
// 1252), as the translator writes them for the form's language. Answers IDOK ... IDNO.
int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);
// Shows exactly the buttons asked, in the class library's order (Yes, No, OK, Cancel, Abort,
// Retry, Ignore, All), and answers the modal result of the one pressed (mrYes ...). No Help
// button: no help viewer is reached from a question here.
int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
void ShowMessage(const std::string& Msg);
// True when confirmed; Value holds the answer then and is unchanged otherwise.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

// The open-file dialog; FileName is a Windows path.
class TOpenDialog : public TComponent {
 public:
  VCL_DECLARE_CLASS()
  using TComponent::TComponent;
  std::string FileName;
  std::string Filter;  // "Text files|*.txt|All files|*.*"
  std::string InitialDir;
  std::string Title;
  std::string DefaultExt;
  // True when the user chose a file (then FileName holds it).
  bool Execute();
};

// One question as the service sees it.
struct TQuestion {
  enum class Kind { Message, InputQuery, OpenFile };
  Kind kind = Kind::Message;
  std::string caption;
  std::string text;          // the message, the prompt, or the open dialog's filter
  unsigned flags = 0;        // MessageBox flags; for MessageDlg its icon's
  std::string value;         // the input query's value, the open dialog's start file
  unsigned codePage = 1252;  // of the texts and the value
  // A message's buttons, left to right, by the answer each gives (IDYES ..., mrAll); the one
  // Enter presses, and the one Esc and the close box press (-1: none, the box stays open).
  std::vector<int> buttons;
  int defaultButton = 0;
  int escapeButton = -1;
};

struct TAnswer {
  int result = IDCANCEL;  // IDOK ..., or IDOK / IDCANCEL for a query or file
  std::string value;      // the query's text, the chosen file
};

class TQuestionService {
 public:
  virtual ~TQuestionService() = default;
  virtual TAnswer Ask(const TQuestion& Question) = 0;
};

// The service every question goes to; nullptr puts back the Qt dialogs.
void SetQuestionService(std::unique_ptr<TQuestionService> Service);
TQuestionService& QuestionService();

namespace testing {

// Questions a test expects, in order, each with its answer. A question that is not the next
// expected one, or a message whose buttons cannot give the answer, goes to OnUnexpected with
// its text and is answered with Cancel.
class TScriptedQuestions : public TQuestionService {
 public:
  struct Step {
    std::string textContains;  // a part of the question's text (or prompt)
    TAnswer answer;
    std::function<void(const TQuestion&)> check;  // more checks on the question, if any
  };
  explicit TScriptedQuestions(std::function<void(const std::string&)> onUnexpected)
      : onUnexpected_(std::move(onUnexpected)) {}
  TScriptedQuestions& Expect(std::string textContains, TAnswer answer,
                             std::function<void(const TQuestion&)> check = {});
  TAnswer Ask(const TQuestion& Question) override;
  // The expected questions not asked yet.
  const std::deque<Step>& Pending() const { return steps_; }
  const std::vector<TQuestion>& Asked() const { return asked_; }

 private:
  std::function<void(const std::string&)> onUnexpected_;
  std::deque<Step> steps_;
  std::vector<TQuestion> asked_;
};

}  // namespace testing

}  // namespace vcl
