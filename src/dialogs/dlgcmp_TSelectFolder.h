// The Start-menu folder page's dialog component: puts the page into the wizard, or shows it on
// its own when its shortcut group installs and it has no manager. Its container is a shortcut
// group, by default the Programs-menu group.
#pragma once

#include "actions/cmp_TInstallShellLink.h"
#include "dialogs/cmp_TDialogManager.h"

namespace dialogs {

class TSelectFolderDlg : public TBaseInstallDlg {
 public:
  VCL_DECLARE_CLASS()
  explicit TSelectFolderDlg(vcl::TComponent* AOwner);

  // The container as a shortcut group; nullptr without one. Raises when the container is some
  // other install object (setting one is accepted: the error comes when it is read).
  virtual actions::TCustomShellLinkGroup* GetLinkGroup() const;
  virtual void SetLinkGroup(engine::TInstallContainer* Value) { SetContainer(Value); }

  void AssignDialogProperties() override;
  bool ShowDialog() override;
  TFormClass GetFormClass() const override;
};

}  // namespace dialogs
