/*
 * Shows the engine's status texts in one small window that is reused between messages.
 * Notifications arrive in Notify, which pushes or pops a text; both paths end in ShowStatus, or in
 * HideStatus once the stack is empty. ShowStatus creates the window on first use, then translates,
 * measures and places it anew for each text.
 */
#include "dialogs/dlgcmp_TInstallStatusDlg.h"

#include "dialogs/dlgcmp_publish.h"
#include "dialogs/ordlg_InstallStatus.h"
#include "engine/routines_NotifyCodes.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/screen.h"

namespace dialogs {

const vcl::TClassInfo& TInstallStatusDlg::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TInstallStatusDlg> b("TInstallStatusDlg", &TCustomBaseInstallDlg::StaticClass());
    b.Creatable();
    PublishTranslationSettings(b);
    return b.Build();
  }();
  return info;
}

TInstallStatusDlg::TInstallStatusDlg(vcl::TComponent* AOwner) : TCustomBaseInstallDlg(AOwner) {}

TInstallStatusDlg::~TInstallStatusDlg() {
  // Form points at the window that window_ is about to destroy; clearing it first keeps the base
  // destructor from seeing a dangling pointer.
  if (window_) Form = nullptr;
}

TFormClass TInstallStatusDlg::GetFormClass() const { return &TInstallStatusForm::StaticClass(); }

void TInstallStatusDlg::Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) {
  TCustomBaseInstallDlg::Notify(Sender, Code, PO);
  // With a manager attached, only the base handling above applies.
  if (DialogManager()) return;
  if (Code == engine::ncPushStatus)
    Push(PO);
  else if (Code == engine::ncPopStatus)
    Pop();
}

void TInstallStatusDlg::Push(vcl::TObject* PO) {
  // Both checks come before the stack is touched, so a wrong parameter leaves the shown text and
  // the stack unchanged.
  if (!PO) throw foundation::IException("%s got a nil PO parameter", Name());
  auto* message = dynamic_cast<engine::TMessageParameter*>(PO);
  if (!message) throw foundation::IException("The PO object passed to %s is not a TMessageParameter object", Name());
  CurrentText = message->Text;
  messages_.Add(CurrentText);
  ShowStatus();
}

void TInstallStatusDlg::Pop() {
  // After pushing A and then B, one pop shows A again and a second hides the window. A pop on an
  // empty stack just hides it.
  if (messages_.Count() > 0) messages_.Delete(messages_.Count() - 1);
  if (messages_.Count() == 0) {
    HideStatus();
    return;
  }
  CurrentText = messages_[messages_.Count() - 1];
  ShowStatus();
}

void TInstallStatusDlg::Translate() {
  TCustomBaseInstallDlg::Translate();
  CurrentLanguage = foundation::klEnglish;
}

void TInstallStatusDlg::ShowStatus() {
  // Asked first: the screen is there before any text is measured.
  const int screenWidth = vcl::Screen().Width();
  if (!window_) {
    window_.reset(CreateFormOfClass(GetFormClass(), nullptr));
    // Set before the properties are assigned, since that step works on Form.
    Form = window_.get();
    AssignDialogProperties();
  }
  auto& window = dynamic_cast<TInstallStatusForm&>(*window_);
  vcl::TLabel& label = *window.lblMessage;
  label.SetAlign(vcl::TAlign::alNone);
  label.SetWordWrap(false);
  // Starts again from the untranslated text, because the label may still hold an earlier
  // translation.
  label.SetCaption(CurrentText);
  Translate();
  // The label takes the size of the translated text.
  label.SetAutoSize(false);
  label.SetAutoSize(true);
  label.SetTop(Half(window.ClientHeight(), label.Height()));
  // A label 200 wide with left offsets of 5, 10 and 15 gives 200 + 5 + 10 + 15 + 25 = 255. The
  // width must be set before the window is centred from it.
  window.SetWidth(label.Width() + window.pnlBack->Left() + window.pnlMessage->Left() + label.Left() + 25);
  window.SetLeft(Half(screenWidth, window.Width()));
  window.Show();
  window.Repaint();
  // Runs pending messages now, so the window can react while the engine is still busy.
  vcl::Application().ProcessMessages();
}

void TInstallStatusDlg::HideStatus() {
  // Without an earlier push there is no window to hide.
  if (!window_) return;
  window_->Hide();
  vcl::Application().ProcessMessages();
}

}  // namespace dialogs
