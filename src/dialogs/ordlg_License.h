// The licence page: the product's agreement, accepted by pressing Next. A free page of the wizard
// before the installation: no dialog component puts it there.
#pragma once

#include "dialogs/ordlg_ButtonPage.h"
#include "platform/vcl/comctrls.h"

namespace dialogs {

class TLicenseForm : public TButtonPage {
 public:
  VCL_DECLARE_CLASS()
  explicit TLicenseForm(vcl::TComponent* AOwner);
  // Kept in its stored language: the translator leaves a rich-text box alone.
  vcl::TRichEdit* Agreement = nullptr;
  bool SkipPage() override { return false; }
};

}  // namespace dialogs
