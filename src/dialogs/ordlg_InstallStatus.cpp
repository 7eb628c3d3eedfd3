#include "dialogs/ordlg_InstallStatus.h"

#include "dialogs/InstallStatusForm.dfm.h"
#include "platform/vcl/forms_reader.h"

namespace dialogs {

const vcl::TClassInfo& TInstallStatusForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TInstallStatusForm>("TInstallStatusForm", &vcl::TForm::StaticClass()).Creatable().Build();
  return info;
}

TInstallStatusForm::TInstallStatusForm(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
  vcl::ReadRootComponent(*this, forms::InstallStatusForm);
  pnlBack = dynamic_cast<vcl::TPanel*>(FindComponent("pnlBack"));
  pnlMessage = dynamic_cast<vcl::TPanel*>(FindComponent("pnlMessage"));
  lblMessage = dynamic_cast<vcl::TLabel*>(FindComponent("lblMessage"));
}

}  // namespace dialogs
