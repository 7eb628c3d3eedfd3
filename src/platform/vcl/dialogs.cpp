/*
 * Turns dialog calls into TQuestion records, hands them to one replaceable service and reads back
 * a result code, with a value for input and file questions. The two message functions work out the
 * buttons and the default and escape indexes first, so the service just shows them and maps the
 * pressed button back to its code. The service sits in a single slot shared by the whole program,
 * filled with the Qt boxes unless another is set. The scripted service at the end answers from a
 * queue of expected steps instead of a user.
 */
#include "platform/vcl/dialogs.h"

#include <algorithm>
#include <utility>

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/win/prefix.h"

namespace vcl {

namespace {

// The buttons' captions by the answer each gives, as the system's boxes and the class
// library's dialogs label them in English.
QString ButtonCaption(int answer) {
  // The modal results mrOk to mrNo have the same numbers, 1 to 7, as the system's IDOK to IDNO, so
  // one switch serves both MessageBox and MessageDlg. An ampersand marks the shortcut letter for
  // Qt.
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "&Abort";
    case IDRETRY:
      return "&Retry";
    case IDIGNORE:
      return "&Ignore";
    case IDYES:
      return "&Yes";
    case IDNO:
      return "&No";
    case mrAll:
      return "&All";
    default:
      return "?";
  }
}

// The buttons of each MessageBox button set, left to right.
std::vector<int> BoxButtons(unsigned flags) {
  // The low four bits hold one number, not separate flags. MB_YESNO with MB_ICONQUESTION is 0x24,
  // and masking leaves 4, the Yes and No pair. MB_OK is 0 and lands in the default, as does a set
  // not listed here.
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

// Gives -1 for an answer that has no button; callers pass that on as "no such button".
int IndexOf(const std::vector<int>& buttons, int answer) {
  const auto it = std::find(buttons.begin(), buttons.end(), answer);
  return it == buttons.end() ? -1 : static_cast<int>(it - buttons.begin());
}

// Asks the user through modal Qt dialogs, so Ask returns when the dialog has closed. Text is
// decoded for display, and typed text is encoded back with the question's own code page.
class QtQuestions : public TQuestionService {
 public:
  TAnswer Ask(const TQuestion& q) override {
    // A program told to end asks nothing more: the question counts as cancelled.
    if (Application().Terminated()) return {IDCANCEL, {}};
    // Qt can't make a widget before its application object exists.
    qt::EnsureApplication();
    switch (q.kind) {
      case TQuestion::Kind::Message:
        return AskMessage(q);
      case TQuestion::Kind::InputQuery: {
        bool ok = false;
        // An empty text is a valid answer, so cancelling is told by ok and not by the text.
        const QString text =
            QInputDialog::getText(nullptr, qt::ToQString(q.caption, q.codePage), qt::ToQString(q.text, q.codePage),
                                  QLineEdit::Normal, qt::ToQString(q.value, q.codePage), &ok);
        return ok ? TAnswer{IDOK, qt::FromQString(text, q.codePage)} : TAnswer{IDCANCEL, {}};
      }
      case TQuestion::Kind::OpenFile: {
        // The value is a Windows path. When it doesn't resolve, Qt gets an empty start and picks
        // the directory itself; the chosen file is turned back into a Windows path below.
        const auto start = win::ResolvePath(q.value);
        const QString file =
            QFileDialog::getOpenFileName(nullptr, qt::ToQString(q.caption),
                                         start ? QString::fromStdString(start->string()) : QString(), FilterOf(q.text));
        if (file.isEmpty()) return {IDCANCEL, {}};
        return {IDOK, win::ToWindowsPath(file.toStdString())};
      }
    }
    return {};
  }

 private:
  static TAnswer AskMessage(const TQuestion& q) {
    QMessageBox box;
    box.setWindowTitle(qt::ToQString(q.caption, q.codePage));
    box.setText(qt::ToQString(q.text, q.codePage));
    // The icon is also one number within its bits: MB_ICONWARNING is 0x30 and contains the bits of
    // both MB_ICONSTOP (0x10) and MB_ICONQUESTION (0x20), so it must be compared whole and not bit
    // by bit.
    const unsigned icon = q.flags & 0xF0;
    box.setIcon(icon == MB_ICONSTOP          ? QMessageBox::Critical
                : icon == MB_ICONQUESTION    ? QMessageBox::Question
                : icon == MB_ICONWARNING     ? QMessageBox::Warning
                : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                             : QMessageBox::NoIcon);
    // One role for all: the box keeps them in the order given, where roles would reorder them
    // by the desktop's custom.
    std::vector<QPushButton*> shown;
    // The vector shown runs parallel to q.buttons, which lets the loop after exec turn a clicked
    // button into its answer by index.
    for (int answer : q.buttons) shown.push_back(box.addButton(ButtonCaption(answer), QMessageBox::ActionRole));
    const auto at = [&shown](int index) {
      return index >= 0 && index < static_cast<int>(shown.size()) ? shown[index] : nullptr;
    };
    if (QPushButton* button = at(q.defaultButton)) box.setDefaultButton(button);
    // May be null, as for a Yes and No box. Since the buttons all have the action role, Qt then
    // finds no escape button by role either, and Esc does nothing.
    box.setEscapeButton(at(q.escapeButton));
    box.exec();
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (box.clickedButton() == shown[i]) return {q.buttons[i], {}};
    return {IDCANCEL, {}};
  }

  // "Text files|*.txt|All|*.*" as Qt writes filters: "Text files (*.txt);;All (*.*)".
  static QString FilterOf(const std::string& filter) {
    QStringList parts = qt::ToQString(filter).split('|');
    QStringList out;
    // Names and patterns are taken in pairs, and a last name without a pattern is dropped. Qt
    // separates patterns by spaces, so "Images|*.bmp;*.png" becomes "Images (*.bmp *.png)".
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1].replace(';', ' ') + ")";
    return out.join(";;");
  }
};

// Made at first use, so it works whatever the order of static initialisation. It returns the
// pointer itself by reference so that SetQuestionService can replace it.
std::unique_ptr<TQuestionService>& ServiceSlot() {
  static std::unique_ptr<TQuestionService> service = std::make_unique<QtQuestions>();
  return service;
}

// The icon of a message dialog, as MessageBox flags.
unsigned IconOf(TMsgDlgType type) {
  // A type without an icon gives 0, which AskMessage shows as no icon.
  switch (type) {
    case TMsgDlgType::mtWarning:
      return MB_ICONWARNING;
    case TMsgDlgType::mtError:
      return MB_ICONSTOP;
    case TMsgDlgType::mtInformation:
      return MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation:
      return MB_ICONQUESTION;
    default:
      return 0;
  }
}

// A message dialog's buttons in the class library's order, with the modal result of each.
constexpr std::pair<TMsgDlgBtn, int> kDialogButtons[] = {
    {TMsgDlgBtn::mbYes, mrYes},       {TMsgDlgBtn::mbNo, mrNo},       {TMsgDlgBtn::mbOK, mrOk},
    {TMsgDlgBtn::mbCancel, mrCancel}, {TMsgDlgBtn::mbAbort, mrAbort}, {TMsgDlgBtn::mbRetry, mrRetry},
    {TMsgDlgBtn::mbIgnore, mrIgnore}, {TMsgDlgBtn::mbAll, mrAll},
};

const char* CaptionOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return "Warning";
    case TMsgDlgType::mtError:
      return "Error";
    case TMsgDlgType::mtInformation:
      return "Information";
    case TMsgDlgType::mtConfirmation:
      return "Confirm";
    default:
      return "";
  }
}

// Message text is plain bytes, so the font of the active form, or else of the main form, decides
// how they are read. Without a form it is 1252.
unsigned MessageCodePage() {
  const TCustomForm* form = ActiveForm() ? ActiveForm() : Application().MainForm();
  return form ? form->Font().CodePage() : 1252;
}

}  // namespace

// Null brings the Qt dialogs back. The former service is destroyed here, so a reference taken from
// QuestionService() must not be kept across this call, nor may a service replace itself while it
// is answering.
void SetQuestionService(std::unique_ptr<TQuestionService> Service) {
  ServiceSlot() = Service ? std::move(Service) : std::make_unique<QtQuestions>();
}

TQuestionService& QuestionService() { return *ServiceSlot(); }

int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
  TQuestion q{TQuestion::Kind::Message, Caption, Text, Flags, {}, MessageCodePage()};
  q.buttons = BoxButtons(Flags);
  // MB_YESNO with MB_DEFBUTTON2 gives index 1, the No button. An index past the last button is
  // ignored when the box is shown.
  q.defaultButton = (Flags & MB_DEFBUTTON3) ? 2 : (Flags & MB_DEFBUTTON2) ? 1 : 0;
  // The system's box closes by Esc only with a Cancel button, or as a plain message.
  q.escapeButton = q.buttons.size() == 1 ? 0 : IndexOf(q.buttons, IDCANCEL);
  return QuestionService().Ask(q).result;
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  (void)HelpCtx;
  TQuestion q{TQuestion::Kind::Message, CaptionOf(DlgType), Msg, IconOf(DlgType), {}, MessageCodePage()};
  // The table sets the order, not the caller's set. Cancel, Yes and No come out as Yes, No,
  // Cancel: there is no OK, so the default falls to Yes at index 0, and the escape button is
  // Cancel at index 2.
  for (const auto& [button, result] : kDialogButtons)
    if (Buttons.Contains(button)) q.buttons.push_back(result);
  // The class library's choice: Enter presses OK, else Yes, else Retry; Esc presses Cancel,
  // else No, else OK.
  q.defaultButton = IndexOf(q.buttons, mrOk);
  if (q.defaultButton < 0) q.defaultButton = IndexOf(q.buttons, mrYes);
  if (q.defaultButton < 0) q.defaultButton = IndexOf(q.buttons, mrRetry);
  q.escapeButton = IndexOf(q.buttons, mrCancel);
  if (q.escapeButton < 0) q.escapeButton = IndexOf(q.buttons, mrNo);
  if (q.escapeButton < 0) q.escapeButton = IndexOf(q.buttons, mrOk);
  return QuestionService().Ask(q).result;
}

void ShowMessage(const std::string& Msg) { MessageBox(Msg, "", MB_OK); }

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  const TAnswer a = QuestionService().Ask({TQuestion::Kind::InputQuery, Caption, Prompt, 0, Value, MessageCodePage()});
  // A cancelled question leaves the caller's Value as it was.
  if (a.result != IDOK) return false;
  Value = a.value;
  return true;
}

const TClassInfo& TOpenDialog::StaticClass() {
  // Built once, at the first call; each String entry ties a property name to a getter and a setter
  // for the field.
  static const TClassInfo info = TClassBuilder<TOpenDialog>("TOpenDialog", &TComponent::StaticClass())
                                     .Creatable()
                                     .String(
                                         "FileName", [](const TOpenDialog& d) { return d.FileName; },
                                         [](TOpenDialog& d, const std::string& v) { d.FileName = v; }, "")
                                     .String(
                                         "Filter", [](const TOpenDialog& d) { return d.Filter; },
                                         [](TOpenDialog& d, const std::string& v) { d.Filter = v; }, "")
                                     .String(
                                         "InitialDir", [](const TOpenDialog& d) { return d.InitialDir; },
                                         [](TOpenDialog& d, const std::string& v) { d.InitialDir = v; }, "")
                                     .String(
                                         "Title", [](const TOpenDialog& d) { return d.Title; },
                                         [](TOpenDialog& d, const std::string& v) { d.Title = v; }, "")
                                     .String(
                                         "DefaultExt", [](const TOpenDialog& d) { return d.DefaultExt; },
                                         [](TOpenDialog& d, const std::string& v) { d.DefaultExt = v; }, "")
                                     .Build();
  return info;
}

bool TOpenDialog::Execute() {
  // FileName wins over InitialDir. As an accepted dialog stores its choice there, the next Execute
  // starts from the file chosen last.
  const std::string start = FileName.empty() ? InitialDir : FileName;
  const TAnswer a =
      QuestionService().Ask({TQuestion::Kind::OpenFile, Title.empty() ? "Open" : Title, Filter, 0, start});
  if (a.result != IDOK) return false;
  FileName = a.value;
  return true;
}

namespace testing {

TScriptedQuestions& TScriptedQuestions::Expect(std::string textContains, TAnswer answer,
                                               std::function<void(const TQuestion&)> check) {
  // Steps are answered in the order they were added; returning the object lets calls be chained.
  steps_.push_back({std::move(textContains), std::move(answer), std::move(check)});
  return *this;
}

TAnswer TScriptedQuestions::Ask(const TQuestion& Question) {
  asked_.push_back(Question);
  // The front step alone is compared, so order matters. A question that doesn't match leaves the
  // step in the queue for a later one, though it has already been recorded in asked_.
  if (steps_.empty() || Question.text.find(steps_.front().textContains) == std::string::npos) {
    onUnexpected_("Unexpected question: " + Question.caption + ": " + Question.text);
    return {IDCANCEL, {}};
  }
  // Taken off the queue before the check runs, so a check that leads to another question meets the
  // next step.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  // A user can press only a button the message shows.
  if (Question.kind == TQuestion::Kind::Message && IndexOf(Question.buttons, step.answer.result) < 0) {
    // The step is already used up here, and its check is not run. For example, IDOK scripted for a
    // Yes and No box is reported, and the caller gets IDCANCEL.
    onUnexpected_("The question has no button that answers " + std::to_string(step.answer.result) + ": " +
                  Question.caption + ": " + Question.text);
    return {IDCANCEL, {}};
  }
  if (step.check) step.check(Question);
  return step.answer;
}

}  // namespace testing

}  // namespace vcl
