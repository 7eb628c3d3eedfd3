// The Start-menu folder page: the folder under the Programs menu that receives the shortcuts,
// typed or picked from the folders that exist there.
#pragma once

#include "actions/cmp_TInstallShellLink.h"
#include "dialogs/ordlg_ButtonPage.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

class TSelectFolderForm : public TButtonPage {
 public:
  VCL_DECLARE_CLASS()
  explicit TSelectFolderForm(vcl::TComponent* AOwner);

  // Set while the page fills its controls: showing the page writes nothing into the group.
  bool Updating = false;

  vcl::TEdit* FolderEdit = nullptr;
  vcl::TListBox* FolderListBox = nullptr;

  bool SkipPage() override { return Container == nullptr; }
  void PageLeaving() override {}

  // The group's folder under the Programs menu, all of it ("Maker\Product"); empty when the
  // group does not lie there.
  std::string GetFolderName() const;

  void FolderEditChange(vcl::TObject* Sender);
  void FolderListBoxClick(vcl::TObject* Sender);
  // The name shown is the one the links go to, also when the user left the proposal as it was.
  void ProceedBtnClick(vcl::TObject* Sender);
  void FormResize(vcl::TObject* Sender);

 protected:
  void FillControls() override;
  // The Programs-menu group.
  engine::TInstallContainer* StartContainer() const override;
  // The window's size changed: FormResize runs, as the window's resize event.
  void BoundsChanged() override;

 private:
  void WriteFolder();
};

// The folders the Programs menu holds (Program Manager's groups on Windows versions without a
// Start menu), into List.
void GetProgramFolders(vcl::TStrings& List);

}  // namespace dialogs
