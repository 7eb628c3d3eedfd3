// The page that tells the user the software was not installed.
#pragma once

#include "dialogs/ordlg_ClosingPage.h"

namespace dialogs {

class TBadInstallForm : public TClosingPageForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TBadInstallForm(vcl::TComponent* AOwner);
};

}  // namespace dialogs
