// The status window: a small borderless window that shows one status text while the engine works.
#pragma once

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

class TInstallStatusForm : public vcl::TForm {
 public:
  VCL_DECLARE_CLASS()
  // Reads the stored form "InstallStatusForm".
  explicit TInstallStatusForm(vcl::TComponent* AOwner);

  vcl::TPanel* pnlBack = nullptr;
  vcl::TPanel* pnlMessage = nullptr;
  vcl::TLabel* lblMessage = nullptr;
};

}  // namespace dialogs
