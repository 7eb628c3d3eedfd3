// The welcome page: what the program will do, and the advice to close other programs first.
#pragma once

#include "dialogs/ordlg_ButtonPage.h"

namespace dialogs {

class TWelcomeForm : public TButtonPage {
 public:
  VCL_DECLARE_CLASS()
  explicit TWelcomeForm(vcl::TComponent* AOwner);
  // Never passed by.
  bool SkipPage() override { return false; }
};

}  // namespace dialogs
