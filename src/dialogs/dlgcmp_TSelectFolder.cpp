/*
 * Registers the Start-menu folder page and narrows its container to a shortcut group. The
 * constructor tries the main link group as a default; reading the container later checks its type,
 * so showing the page fails for any other kind.
 */
#include "dialogs/dlgcmp_TSelectFolder.h"

#include "dialogs/ordlg_ButtonPage.h"
#include "dialogs/ordlg_SelectFolder.h"
#include "engine/routines_NotifyCodes.h"

namespace dialogs {

// Container is published through the link-group accessors, so reading the property applies the
// type check while writing accepts any install container.
const vcl::TClassInfo& TSelectFolderDlg::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TSelectFolderDlg>("TSelectFolderDlg", &TBaseInstallDlg::StaticClass())
          .Creatable()
          .Component<engine::TInstallContainer>(
              "Container", [](const TSelectFolderDlg& d) -> engine::TInstallContainer* { return d.GetLinkGroup(); },
              [](TSelectFolderDlg& d, engine::TInstallContainer* v) { d.SetLinkGroup(v); })
          .Build();
  return info;
}

TSelectFolderDlg::TSelectFolderDlg(vcl::TComponent* AOwner) : TBaseInstallDlg(AOwner) {
  try {
    SetLinkGroup(actions::MainLinkGroup());
  } catch (const vcl::Exception&) {
    // No shortcut unit runs: the dialog starts without a group.
  }
  // Reached with or without a default group, so the page is registered either way.
  RegisterPage(&TSelectFolderForm::StaticClass(), TManagerType::dmBeforeInstall, 60, engine::ncInstallLinkGroup);
}

actions::TCustomShellLinkGroup* TSelectFolderDlg::GetLinkGroup() const {
  engine::TInstallContainer* c = Container();
  if (!c) return nullptr;
  if (auto* group = dynamic_cast<actions::TCustomShellLinkGroup*>(c)) return group;
  // The English message is translated first and the component's name filled in afterwards, so the
  // translation must keep the %s.
  throw vcl::Exception(
      vcl::Format(foundation::TranslateEnglishText("The container for %s must be a TCustomShellLinkGroup"), Name()));
}

void TSelectFolderDlg::AssignDialogProperties() {
  TBaseInstallDlg::AssignDialogProperties();
  PreparePage(*this, true);
}

bool TSelectFolderDlg::ShowDialog() {
  // Passing GetLinkGroup() instead of Container() makes a container of the wrong type raise here,
  // before the page is shown.
  RequireContainer(*this, GetLinkGroup());
  return TBaseInstallDlg::ShowDialog();
}

TFormClass TSelectFolderDlg::GetFormClass() const { return &TSelectFolderForm::StaticClass(); }

}  // namespace dialogs
