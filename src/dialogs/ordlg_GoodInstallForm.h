// The page that tells the user the software was installed.
#pragma once

#include "dialogs/ordlg_ClosingPage.h"

namespace dialogs {

class TGoodInstallForm : public TClosingPageForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TGoodInstallForm(vcl::TComponent* AOwner);
};

}  // namespace dialogs
