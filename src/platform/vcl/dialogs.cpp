#include "platform/vcl/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/vcl/forms.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/win/prefix.h"

namespace vcl {

namespace {

struct ButtonOf {
  QMessageBox::StandardButton qt;
  int id;
};

// The buttons of each MessageBox button set, left to right.
std::vector<ButtonOf> ButtonsOf(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default:
      return {{QMessageBox::Ok, IDOK}};
  }
}

class QtQuestions : public TQuestionService {
 public:
  TAnswer Ask(const TQuestion& q) override {
    // A program told to end asks nothing more: the question counts as cancelled.
    if (Application().Terminated()) return {IDCANCEL, {}};
    qt::EnsureApplication();
    switch (q.kind) {
      case TQuestion::Kind::Message:
        return AskMessage(q);
      case TQuestion::Kind::InputQuery: {
        bool ok = false;
        const QString text =
            QInputDialog::getText(nullptr, qt::ToQString(q.caption, q.codePage), qt::ToQString(q.text, q.codePage),
                                  QLineEdit::Normal, qt::ToQString(q.value, q.codePage), &ok);
        return ok ? TAnswer{IDOK, qt::FromQString(text, q.codePage)} : TAnswer{IDCANCEL, {}};
      }
      case TQuestion::Kind::OpenFile: {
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
    const unsigned icon = q.flags & 0xF0;
    box.setIcon(icon == MB_ICONSTOP          ? QMessageBox::Critical
                : icon == MB_ICONQUESTION    ? QMessageBox::Question
                : icon == MB_ICONWARNING     ? QMessageBox::Warning
                : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                             : QMessageBox::NoIcon);
    const auto buttons = ButtonsOf(q.flags);
    QMessageBox::StandardButtons all;
    for (const auto& b : buttons) all |= b.qt;
    box.setStandardButtons(all);
    const std::size_t def = (q.flags & MB_DEFBUTTON3) ? 2 : (q.flags & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size()) box.setDefaultButton(buttons[def].qt);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto& b : buttons)
      if (b.qt == pressed) return {b.id, {}};
    return {IDCANCEL, {}};
  }

  // "Text files|*.txt|All|*.*" as Qt writes filters: "Text files (*.txt);;All (*.*)".
  static QString FilterOf(const std::string& filter) {
    QStringList parts = qt::ToQString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1].replace(';', ' ') + ")";
    return out.join(";;");
  }
};

std::unique_ptr<TQuestionService>& ServiceSlot() {
  static std::unique_ptr<TQuestionService> service = std::make_unique<QtQuestions>();
  return service;
}

// The MessageBox flags that ask what a message dialog asks.
unsigned FlagsOf(TMsgDlgType type, TMsgDlgButtons buttons) {
  unsigned flags = MB_OK;
  const bool yes = buttons.Contains(TMsgDlgBtn::mbYes), no = buttons.Contains(TMsgDlgBtn::mbNo);
  const bool ok = buttons.Contains(TMsgDlgBtn::mbOK), cancel = buttons.Contains(TMsgDlgBtn::mbCancel);
  if (yes && no)
    flags = cancel ? MB_YESNOCANCEL : MB_YESNO;
  else if (buttons.Contains(TMsgDlgBtn::mbAbort))
    flags = MB_ABORTRETRYIGNORE;
  else if (buttons.Contains(TMsgDlgBtn::mbRetry))
    flags = MB_RETRYCANCEL;
  else if (ok && cancel)
    flags = MB_OKCANCEL;
  switch (type) {
    case TMsgDlgType::mtWarning:
      return flags | MB_ICONWARNING;
    case TMsgDlgType::mtError:
      return flags | MB_ICONSTOP;
    case TMsgDlgType::mtInformation:
      return flags | MB_ICONINFORMATION;
    case TMsgDlgType::mtConfirmation:
      return flags | MB_ICONQUESTION;
    default:
      return flags;
  }
}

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

unsigned MessageCodePage() {
  const TCustomForm* form = ActiveForm() ? ActiveForm() : Application().MainForm();
  return form ? form->Font().CodePage() : 1252;
}

}  // namespace

void SetQuestionService(std::unique_ptr<TQuestionService> Service) {
  ServiceSlot() = Service ? std::move(Service) : std::make_unique<QtQuestions>();
}

TQuestionService& QuestionService() { return *ServiceSlot(); }

int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
  return QuestionService().Ask({TQuestion::Kind::Message, Caption, Text, Flags, {}, MessageCodePage()}).result;
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  (void)HelpCtx;
  const int id = MessageBox(Msg, CaptionOf(DlgType), FlagsOf(DlgType, Buttons));
  // The ids of the box are the modal results of the dialog's buttons.
  return id;
}

void ShowMessage(const std::string& Msg) { MessageBox(Msg, "", MB_OK); }

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  const TAnswer a = QuestionService().Ask({TQuestion::Kind::InputQuery, Caption, Prompt, 0, Value, MessageCodePage()});
  if (a.result != IDOK) return false;
  Value = a.value;
  return true;
}

const TClassInfo& TOpenDialog::StaticClass() {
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
  steps_.push_back({std::move(textContains), std::move(answer), std::move(check)});
  return *this;
}

TAnswer TScriptedQuestions::Ask(const TQuestion& Question) {
  asked_.push_back(Question);
  if (steps_.empty() || Question.text.find(steps_.front().textContains) == std::string::npos) {
    onUnexpected_("Unexpected question: " + Question.caption + ": " + Question.text);
    return {IDCANCEL, {}};
  }
  Step step = std::move(steps_.front());
  steps_.pop_front();
  if (step.check) step.check(Question);
  return step.answer;
}

}  // namespace testing

}  // namespace vcl
