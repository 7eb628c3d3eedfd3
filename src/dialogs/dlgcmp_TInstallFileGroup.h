// The component-selection page's dialog component: puts the page into the wizard, or shows it on
// its own when its file container installs and it has no manager.
#pragma once

#include "dialogs/cmp_TDialogManager.h"

namespace dialogs {

class TInstallFileGroupsDlg : public TBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TInstallFileGroupsDlg(vcl::TComponent* AOwner);
  void AssignDialogProperties() override;
  bool ShowDialog() override;
  TFormClass GetFormClass() const override;
};

}  // namespace dialogs
