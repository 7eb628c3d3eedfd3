/*
 * Keeps the copy-progress form registered while the component lives, links the component to the
 * manager for the copying phase, and publishes the window's size and placement for stored forms.
 */
#include "dialogs/dlgcmp_TCopyFile.h"

#include "dialogs/dlgcmp_publish.h"
#include "dialogs/ordlg_CopyFile.h"

namespace dialogs {

const vcl::TClassInfo& TCopyFileDlg::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TCopyFileDlg> b("TCopyFileDlg", &TCustomBaseInstallDlg::StaticClass());
    b.Creatable();
    PublishTranslationSettings(b);
    PublishDialogManager(b);
    // The defaults 146, 474, bottom centre and 30 repeat what the constructor assigns; change both
    // places together, or a new component will differ from its published defaults.
    b.Field("Height", &TCopyFileDlg::Height, 146)
        .Field("Width", &TCopyFileDlg::Width, 474)
        .Field("Position", TKestrineDialogPositionInfo, &TCopyFileDlg::Position,
               static_cast<int>(TKestrineDialogPosition::kdpBottomCenter))
        .Field("RelativeLeftOffset", &TCopyFileDlg::RelativeLeftOffset, 0)
        .Field("RelativeTopOffset", &TCopyFileDlg::RelativeTopOffset, 30);
    return b.Build();
  }();
  return info;
}

TCopyFileDlg::TCopyFileDlg(vcl::TComponent* AOwner) : TCustomBaseInstallDlg(AOwner) {
  Height = 146;
  Width = 474;
  Position = TKestrineDialogPosition::kdpBottomCenter;
  RelativeTopOffset = 30;
  entry_ = RegisterDuringCopyForm(GetFormClass(), this);
  SetDialogManagerQuietly(FindDialogManager(TManagerType::dmDuringCopyFiles));
}

// Removes the entry made in the constructor, which was registered with this component.
TCopyFileDlg::~TCopyFileDlg() { DuringCopyFormList().Remove(entry_); }

TFormClass TCopyFileDlg::GetFormClass() const { return &TCopyFileForm::StaticClass(); }

}  // namespace dialogs
