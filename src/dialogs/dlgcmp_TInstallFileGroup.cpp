/*
 * Registers the component-selection page among the pages before the installation and prepares it
 * each time its properties are assigned. Showing it first goes through a container check, then the
 * base.
 */
#include "dialogs/dlgcmp_TInstallFileGroup.h"

#include "dialogs/ordlg_ButtonPage.h"
#include "dialogs/ordlg_FileGroupSelect.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/routines_NotifyCodes.h"

namespace dialogs {

const vcl::TClassInfo& TInstallFileGroupsDlg::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TInstallFileGroupsDlg> b("TInstallFileGroupsDlg", &TBaseInstallDlg::StaticClass());
    b.Creatable();
    engine::PublishInstallTypes(b);
    return b.Build();
  }();
  return info;
}

TInstallFileGroupsDlg::TInstallFileGroupsDlg(vcl::TComponent* AOwner) : TBaseInstallDlg(AOwner) {
  // The 50 lies between the setup-type page's 40 and the folder page's 60.
  RegisterPage(&TFileGroupSelectForm::StaticClass(), TManagerType::dmBeforeInstall, 50, engine::ncInstallFileGroup);
}

void TInstallFileGroupsDlg::AssignDialogProperties() {
  TBaseInstallDlg::AssignDialogProperties();
  PreparePage(*this, true);
}

bool TInstallFileGroupsDlg::ShowDialog() {
  // Comes before the base call, so an exception here leaves the page unshown.
  RequireContainer(*this, Container());
  return TBaseInstallDlg::ShowDialog();
}

TFormClass TInstallFileGroupsDlg::GetFormClass() const { return &TFileGroupSelectForm::StaticClass(); }

}  // namespace dialogs
