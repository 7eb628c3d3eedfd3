// The change-disk prompt's dialog component: registers the prompt's class with the change-disk
// forms; the manager shows the prompt without its settings.
#pragma once

#include "dialogs/cmp_TDialogManager.h"

namespace dialogs {

class TChangeDiskDlg : public TCustomBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TChangeDiskDlg(vcl::TComponent* AOwner);
  ~TChangeDiskDlg() override;
  TFormClass GetFormClass() const override;

 private:
  TBCDFEntry* entry_ = nullptr;
};

}  // namespace dialogs
