// The setup-type page's dialog component: puts the page into the wizard, or shows it on its own
// when its container is about to be installed and it has no manager.
#pragma once

#include "dialogs/cmp_TDialogManager.h"

namespace dialogs {

class TInstallTypeDlg : public TBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallTypeDlg(vcl::TComponent* AOwner);
  void AssignDialogProperties() override;
  bool ShowDialog() override;
  TFormClass GetFormClass() const override;
};

}  // namespace dialogs
