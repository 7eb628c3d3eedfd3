/*
 * Shows the progress of extraction and download and passes the user's cancel on to the engine.
 * UpdateStatus receives a file status or a download status and moves the matching controls;
 * CancelBtnClick leads through CancelCopy, which first asks UserAllowsAbort and then calls
 * CancelInstallRun. The change-disk prompt uses the same UserAllowsAbort for its own cancel.
 */
#include "dialogs/ordlg_CopyFile.h"

#include "dialogs/CopyFileForm.dfm.h"
#include "engine/cmp_TInstall.h"
#include "platform/vcl/forms_reader.h"

namespace dialogs {

// The null test comes first, so UserAbort is called only on an existing install component.
bool UserAllowsAbort() {
  engine::TCustomInstall* install = engine::TheCustomInstall();
  return !install || install->UserAbort();
}

const vcl::TClassInfo& TBaseDuringCopyForm::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TBaseDuringCopyForm> b("TBaseDuringCopyForm", &TBaseKestrineForm::StaticClass());
    b.Component<TDialogManager>(
        "DM", [](const TBaseDuringCopyForm& f) { return f.DM; },
        [](TBaseDuringCopyForm& f, TDialogManager* v) { f.DM = v; });
    return b.Build();
  }();
  return info;
}

void TBaseDuringCopyForm::CancelCopy() {
  if (!UserAllowsAbort()) return;
  engine::CancelInstallRun();
}

// Does nothing, so a derived form that shows no status need not override it.
void TBaseDuringCopyForm::UpdateStatus(engine::TFileStatusParameter* FileStatus,
                                       engine::TDownloadStatusParameter* DownloadStatus) {
  (void)FileStatus;
  (void)DownloadStatus;
}

const vcl::TClassInfo& TCopyFileForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCopyFileForm>("TCopyFileForm", &TBaseDuringCopyForm::StaticClass()).Creatable().Build();
  return info;
}

TCopyFileForm::TCopyFileForm(vcl::TComponent* AOwner) : TBaseDuringCopyForm(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("CancelBtnClick", [this](vcl::TObject* Sender) { CancelBtnClick(Sender); });
  vcl::ReadRootComponent(*this, forms::CopyFileForm);
  UnZipImage = dynamic_cast<vcl::TImage*>(FindComponent("UnZipImage"));
  TransferBitmap = dynamic_cast<vcl::TImage*>(FindComponent("TransferBitmap"));
  lblCopyingFile = dynamic_cast<vcl::TCustomLabel*>(FindComponent("lblCopyingFile"));
  ProgressBar1 = dynamic_cast<vcl::TProgressBar*>(FindComponent("ProgressBar1"));
  ProgressBar2 = dynamic_cast<vcl::TProgressBar*>(FindComponent("ProgressBar2"));
  CancelBtn = dynamic_cast<vcl::TButton*>(FindComponent("CancelBtn"));
  DM = FindDialogManager(TManagerType::dmDuringCopyFiles);
}

// A file status wins when both are given; with neither, the window is only repainted.
void TCopyFileForm::UpdateStatus(engine::TFileStatusParameter* FileStatus,
                                 engine::TDownloadStatusParameter* DownloadStatus) {
  if (FileStatus) {
    TransferBitmap->Hide();
    ProgressBar2->SetPosition(FileStatus->TotalPercent);
    ProgressBar1->SetPosition(FileStatus->FilePercent);
    lblCopyingFile->SetCaption(FileStatus->FileName);
  } else if (DownloadStatus) {
    // The transfer picture covers the extraction picture while a download runs.
    TransferBitmap->Show();
    // Only one percentage is shown for a download, so ProgressBar2 keeps the value of the last
    // file status.
    ProgressBar1->SetPosition(DownloadStatus->Percent);
    lblCopyingFile->SetCaption(DownloadStatus->FileName);
  }
  // Repaint draws at once, so progress shows even while the copying code does not return to the
  // message loop.
  Repaint();
}

void TCopyFileForm::CancelBtnClick(vcl::TObject* Sender) {
  (void)Sender;
  CancelCopy();
}

}  // namespace dialogs
