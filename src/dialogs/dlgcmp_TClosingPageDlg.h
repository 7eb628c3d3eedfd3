// The base of the closing pages' dialog components.
#pragma once

#include "dialogs/cmp_TDialogManager.h"

namespace dialogs {

// The dialog components: each puts its page into the wizard of its manager type, or shows it on
// its own code when it has no manager.
class TClosingPageDlg : public TBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  // The page shows no Back; Next and Finish end it with OK; the theme picture is the dialog's.
  void AssignDialogProperties() override;

 protected:
  TClosingPageDlg(vcl::TComponent* AOwner, TFormClass FormClass, TManagerType ManagerType, int OwnCode);
};

}  // namespace dialogs
