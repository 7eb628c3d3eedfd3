// The copy-progress window's dialog component: registers the window's class with the copy-time
// forms and places the window (474 x 146, at the bottom centre by default).
#pragma once

#include "dialogs/cmp_TDialogManager.h"

namespace dialogs {

class TCopyFileDlg : public TCustomBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TCopyFileDlg(vcl::TComponent* AOwner);
  ~TCopyFileDlg() override;
  TFormClass GetFormClass() const override;

 private:
  TDCFEntry* entry_ = nullptr;
};

}  // namespace dialogs
