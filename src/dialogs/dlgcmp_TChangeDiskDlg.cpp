/*
 * Keeps the change-disk form registered for as long as the component lives, and links the
 * component to the change-disk manager looked up at construction.
 */
#include "dialogs/dlgcmp_TChangeDiskDlg.h"

#include "dialogs/dlgcmp_publish.h"
#include "dialogs/ordlg_ChangeDisk.h"

namespace dialogs {

const vcl::TClassInfo& TChangeDiskDlg::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TChangeDiskDlg> b("TChangeDiskDlg", &TCustomBaseInstallDlg::StaticClass());
    b.Creatable();
    PublishTranslationSettings(b);
    PublishDialogManager(b);
    return b.Build();
  }();
  return info;
}

TChangeDiskDlg::TChangeDiskDlg(vcl::TComponent* AOwner) : TCustomBaseInstallDlg(AOwner) {
  // Inside a constructor this virtual call resolves to this class's GetFormClass, even for a
  // derived component.
  entry_ = RegisterChangeDiskForm(GetFormClass(), this);
  SetDialogManagerQuietly(FindDialogManager(TManagerType::dmChangeDisk));
}

// The entry was registered with this component, so it must leave the list before the component is
// gone.
TChangeDiskDlg::~TChangeDiskDlg() { ChangeDiskFormList().Remove(entry_); }

TFormClass TChangeDiskDlg::GetFormClass() const { return &TChangeDiskForm::StaticClass(); }

}  // namespace dialogs
