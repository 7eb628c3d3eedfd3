/*
 * Ties the closing-page base to the restart form and refreshes that form once the base has set it
 * up.
 */
#include "dialogs/dlgcmp_TReboot.h"

namespace dialogs {

const vcl::TClassInfo& TRebootDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TRebootDlg>("TRebootDlg", &TClosingPageDlg::StaticClass()).Creatable().Build();
  return info;
}

TRebootDlg::TRebootDlg(vcl::TComponent* AOwner)
    : TClosingPageDlg(AOwner, &TRebootForm::StaticClass(), TManagerType::dmReboot, engine::ncReboot) {}

void TRebootDlg::AssignDialogProperties() {
  TClosingPageDlg::AssignDialogProperties();
  if (auto* page = dynamic_cast<TRebootForm*>(Form)) {
    page->UpdateForm();
    // The base call has already hidden Back; hiding it again keeps it hidden whatever UpdateForm
    // did.
    page->BackBtn->Hide();
  }
}

}  // namespace dialogs
