// The copy-progress window: the file being extracted or downloaded, how far it and the whole
// installation have come, and the Cancel that stops the run.
#pragma once

#include "dialogs/cmp_TBaseKestrineForm.h"
#include "dialogs/cmp_TDialogManager.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

// True when the user may end the run now: the install component's UserAbort answers, and
// without an install component a cancel is always allowed.
bool UserAllowsAbort();

// The base of the forms a manager of copy-time forms keeps up to date.
class TBaseDuringCopyForm : public TBaseKestrineForm, public IDuringCopyForm {
 public:
  VCL_DECLARE_CLASS()
  explicit TBaseDuringCopyForm(vcl::TComponent* AOwner) : TBaseKestrineForm(AOwner) {}

  // The manager the form belongs to; only that manager adopts it.
  TDialogManager* DM = nullptr;
  TDialogManager* FormDialogManager() const override { return DM; }

  // An allowed cancel holds for the rest of the run: every extraction and download stops at its
  // next block, and none starts after it. The window stays.
  virtual void CancelCopy();
  void UpdateStatus(engine::TFileStatusParameter* FileStatus,
                    engine::TDownloadStatusParameter* DownloadStatus) override;
};

class TCopyFileForm : public TBaseDuringCopyForm {
 public:
  VCL_DECLARE_CLASS()
  // Reads the stored form "CopyFileForm" and belongs to the first copy-time manager.
  explicit TCopyFileForm(vcl::TComponent* AOwner);

  vcl::TImage* UnZipImage = nullptr;
  vcl::TImage* TransferBitmap = nullptr;
  vcl::TCustomLabel* lblCopyingFile = nullptr;
  vcl::TProgressBar* ProgressBar1 = nullptr;
  vcl::TProgressBar* ProgressBar2 = nullptr;
  vcl::TButton* CancelBtn = nullptr;

  void UpdateStatus(engine::TFileStatusParameter* FileStatus,
                    engine::TDownloadStatusParameter* DownloadStatus) override;
  void CancelBtnClick(vcl::TObject* Sender);
};

}  // namespace dialogs
