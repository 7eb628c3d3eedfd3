#include "dialogs/ordlg_Reboot.h"

#include "dialogs/ordlg_Reboot.dfm.h"
#include "engine/cmp_TInstall.h"

namespace dialogs {

const vcl::TClassInfo& TRebootForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TRebootForm>("TRebootForm", &TClosingPageForm::StaticClass()).Creatable().Build();
  return info;
}

TRebootForm::TRebootForm(vcl::TComponent* AOwner) : TClosingPageForm(AOwner, TManagerType::dmReboot) {
  PublishMethod<vcl::TNotifyEvent>("RGClick", [this](vcl::TObject* s) { RGClick(s); });
  FocusFinish = false;
  ReadLayout(forms::ordlg_Reboot);
  RG = dynamic_cast<vcl::TRadioGroup*>(FindComponent("RG"));
}

void TRebootForm::UpdateForm() {
  TClosingPageForm::UpdateForm();
  Updating = true;
  RG->SetItemIndex(1);
  engine::TCustomInstall* install = engine::TheCustomInstall();
  if (install && install->Reboot) RG->SetItemIndex(0);
  Updating = false;
}

void TRebootForm::RGClick(vcl::TObject*) {
  if (Updating) return;
  if (engine::TCustomInstall* install = engine::TheCustomInstall()) install->Reboot = RG->ItemIndex() == 0;
}

}  // namespace dialogs
