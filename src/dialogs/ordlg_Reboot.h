// The page that asks whether Windows restarts now.
#pragma once

#include "dialogs/ordlg_ClosingPage.h"

namespace dialogs {

// Its radio group writes the answer straight into the install component's Reboot.
class TRebootForm : public TClosingPageForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TRebootForm(vcl::TComponent* AOwner);

  vcl::TRadioGroup* RG = nullptr;
  // Set while UpdateForm selects the answer, so that RGClick writes nothing back.
  bool Updating = false;

  void PageLeaving() override {}
  // Selects Yes when Reboot is set, No otherwise.
  void UpdateForm() override;
  void RGClick(vcl::TObject* Sender);
};

}  // namespace dialogs
