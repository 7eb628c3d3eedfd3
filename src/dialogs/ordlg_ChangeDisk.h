// The change-disk prompt: asks for the next disk of an archive and lets the user point to the
// folder that holds it.
#pragma once

#include "dialogs/cmp_TBaseKestrineForm.h"
#include "dialogs/cmp_TDialogManager.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

class TBaseChangeDiskForm : public TBaseKestrineForm, public IChangeDiskForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TBaseChangeDiskForm(vcl::TComponent* AOwner) : TBaseKestrineForm(AOwner) {}

  // The disk asked for; set by the manager before showing. The prompt changes only its Path.
  engine::TDiskParameter* DiskParameter = nullptr;
  TDialogManager* DM = nullptr;
  TDialogManager* FormDialogManager() const override { return DM; }
  void SetDiskParameter(engine::TDiskParameter* Value) override { DiskParameter = Value; }

  // An allowed cancel closes the prompt with the abort result, which ends the run.
  virtual void CancelChangeDisk();
};

class TChangeDiskForm : public TBaseChangeDiskForm {
 public:
  VCL_DECLARE_CLASS()
  // Reads the stored form "ChangeDiskForm" and belongs to the first change-disk manager.
  explicit TChangeDiskForm(vcl::TComponent* AOwner);

  vcl::TCustomLabel* PromptDiskLabel = nullptr;
  vcl::TEdit* PathEdit = nullptr;
  vcl::TButton* BrowseBtn = nullptr;
  vcl::TButton* InstallBtn = nullptr;
  vcl::TButton* CancelBtn = nullptr;

  void FormShow(vcl::TObject* Sender);
  void BrowseBtnClick(vcl::TObject* Sender);
  void CancelBtnClick(vcl::TObject* Sender);
};

}  // namespace dialogs
