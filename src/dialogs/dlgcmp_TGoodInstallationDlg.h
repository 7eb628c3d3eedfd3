// The dialog component of the good-installation page.
#pragma once

#include "dialogs/dlgcmp_TClosingPageDlg.h"
#include "dialogs/ordlg_GoodInstallForm.h"

namespace dialogs {

class TGoodInstallationDlg : public TClosingPageDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TGoodInstallationDlg(vcl::TComponent* AOwner);
  TFormClass GetFormClass() const override { return &TGoodInstallForm::StaticClass(); }
};

}  // namespace dialogs
