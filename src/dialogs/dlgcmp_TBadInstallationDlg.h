// The dialog component of the bad-installation page.
#pragma once

#include "dialogs/dlgcmp_TClosingPageDlg.h"
#include "dialogs/ordlg_BadInstallForm.h"

namespace dialogs {

class TBadInstallationDlg : public TClosingPageDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TBadInstallationDlg(vcl::TComponent* AOwner);
  TFormClass GetFormClass() const override { return &TBadInstallForm::StaticClass(); }
};

}  // namespace dialogs
