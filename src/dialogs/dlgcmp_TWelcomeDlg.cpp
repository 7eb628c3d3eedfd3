/*
 * Registers the welcome page among the pages before the installation and prepares it when its
 * properties are assigned. It has no container check and leaves showing to the base.
 */
#include "dialogs/dlgcmp_TWelcomeDlg.h"

#include "dialogs/ordlg_WelcomeDlg.h"
#include "engine/routines_NotifyCodes.h"

namespace dialogs {

const vcl::TClassInfo& TWelcomeDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TWelcomeDlg>("TWelcomeDlg", &TBaseInstallDlg::StaticClass()).Creatable().Build();
  return info;
}

TWelcomeDlg::TWelcomeDlg(vcl::TComponent* AOwner) : TBaseInstallDlg(AOwner) {
  RegisterPage(&TWelcomeForm::StaticClass(), TManagerType::dmBeforeInstall, 10, engine::ncWelcome);
}

void TWelcomeDlg::AssignDialogProperties() {
  TBaseInstallDlg::AssignDialogProperties();
  // Passes false where the setup-type, component-selection and folder pages pass true.
  PreparePage(*this, false);
}

TFormClass TWelcomeDlg::GetFormClass() const { return &TWelcomeForm::StaticClass(); }

}  // namespace dialogs
