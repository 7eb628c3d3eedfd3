/*
 * Registers the setup-type page among the pages before the installation and prepares it whenever
 * its properties are assigned. Showing it passes a container check before the base takes over.
 */
#include "dialogs/dlgcmp_TInstallType.h"

#include "dialogs/ordlg_InstallType.h"
#include "engine/routines_NotifyCodes.h"

namespace dialogs {

const vcl::TClassInfo& TInstallTypeDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TInstallTypeDlg>("TInstallTypeDlg", &TBaseInstallDlg::StaticClass()).Creatable().Build();
  return info;
}

TInstallTypeDlg::TInstallTypeDlg(vcl::TComponent* AOwner) : TBaseInstallDlg(AOwner) {
  // The 40 lies between the welcome page's 10 and the component-selection page's 50.
  RegisterPage(&TInstallTypeForm::StaticClass(), TManagerType::dmBeforeInstall, 40, engine::ncProcess);
}

void TInstallTypeDlg::AssignDialogProperties() {
  TBaseInstallDlg::AssignDialogProperties();
  PreparePage(*this, true);
}

bool TInstallTypeDlg::ShowDialog() {
  // An exception here stops the call before the base shows the page.
  RequireContainer(*this, Container());
  return TBaseInstallDlg::ShowDialog();
}

TFormClass TInstallTypeDlg::GetFormClass() const { return &TInstallTypeForm::StaticClass(); }

}  // namespace dialogs
