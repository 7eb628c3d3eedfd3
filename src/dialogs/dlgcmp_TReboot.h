// The dialog component of the restart page.
#pragma once

#include "dialogs/dlgcmp_TClosingPageDlg.h"
#include "dialogs/ordlg_Reboot.h"

namespace dialogs {

class TRebootDlg : public TClosingPageDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TRebootDlg(vcl::TComponent* AOwner);
  TFormClass GetFormClass() const override { return &TRebootForm::StaticClass(); }
  // Also selects the answer that Reboot holds.
  void AssignDialogProperties() override;
};

}  // namespace dialogs
