/*
 * Shared behaviour of the closing pages: the constructor registers the page a derived class names,
 * and the property step adjusts its buttons and picture.
 */
#include "dialogs/dlgcmp_TClosingPageDlg.h"

#include "dialogs/ordlg_ClosingPage.h"

namespace dialogs {

// Built without Creatable(): the protected constructor needs arguments that only a derived class
// supplies.
const vcl::TClassInfo& TClosingPageDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TClosingPageDlg>("TClosingPageDlg", &TBaseInstallDlg::StaticClass()).Build();
  return info;
}

TClosingPageDlg::TClosingPageDlg(vcl::TComponent* AOwner, TFormClass FormClass, TManagerType ManagerType, int OwnCode)
    : TBaseInstallDlg(AOwner) {
  RegisterPage(FormClass, ManagerType, 10, OwnCode);
}

void TClosingPageDlg::AssignDialogProperties() {
  TBaseInstallDlg::AssignDialogProperties();
  auto* page = dynamic_cast<TClosingPageForm*>(Form);
  // A form of another type keeps just the base settings.
  if (!page) return;
  page->BackBtn->Hide();
  page->ProceedBtn->SetModalResult(vcl::mrOk);
  page->FinishBtn->SetModalResult(vcl::mrOk);
  AssignThemeBitmap(&page->ThemeBitmap->Picture());
}

}  // namespace dialogs
