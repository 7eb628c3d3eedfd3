// The welcome page's dialog component: puts the page into the wizard before the installation, or
// shows it on its own at the start of a run when it has no manager.
#pragma once

#include "dialogs/cmp_TDialogManager.h"

namespace dialogs {

class TWelcomeDlg : public TBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TWelcomeDlg(vcl::TComponent* AOwner);
  void AssignDialogProperties() override;
  TFormClass GetFormClass() const override;
};

}  // namespace dialogs
