/*
 * Asks for the next disk of an archive and carries the answer through a shared TDiskParameter. The
 * manager sets it before the form is shown, FormShow displays its number and path, and
 * BrowseBtnClick writes a chosen folder straight into it. Cancelling goes through UserAllowsAbort
 * and only then sets the abort result.
 */
#include "dialogs/ordlg_ChangeDisk.h"

#include "dialogs/ChangeDiskForm.dfm.h"
#include "dialogs/ordlg_CopyFile.h"
#include "dialogs/routines_FileSystem.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/forms_reader.h"

namespace dialogs {

const vcl::TClassInfo& TBaseChangeDiskForm::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TBaseChangeDiskForm> b("TBaseChangeDiskForm", &TBaseKestrineForm::StaticClass());
    b.Component<TDialogManager>(
        "DM", [](const TBaseChangeDiskForm& f) { return f.DM; },
        [](TBaseChangeDiskForm& f, TDialogManager* v) { f.DM = v; });
    return b.Build();
  }();
  return info;
}

// When UserAllowsAbort answers false the modal result stays untouched and the prompt remains open.
void TBaseChangeDiskForm::CancelChangeDisk() {
  if (UserAllowsAbort()) SetModalResult(vcl::mrAbort);
}

const vcl::TClassInfo& TChangeDiskForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TChangeDiskForm>("TChangeDiskForm", &TBaseChangeDiskForm::StaticClass()).Creatable().Build();
  return info;
}

TChangeDiskForm::TChangeDiskForm(vcl::TComponent* AOwner) : TBaseChangeDiskForm(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("FormShow", [this](vcl::TObject* Sender) { FormShow(Sender); });
  PublishMethod<vcl::TNotifyEvent>("BrowseBtnClick", [this](vcl::TObject* Sender) { BrowseBtnClick(Sender); });
  PublishMethod<vcl::TNotifyEvent>("CancelBtnClick", [this](vcl::TObject* Sender) { CancelBtnClick(Sender); });
  vcl::ReadRootComponent(*this, forms::ChangeDiskForm);
  PromptDiskLabel = dynamic_cast<vcl::TCustomLabel*>(FindComponent("PromptDiskLabel"));
  PathEdit = dynamic_cast<vcl::TEdit*>(FindComponent("PathEdit"));
  BrowseBtn = dynamic_cast<vcl::TButton*>(FindComponent("BrowseBtn"));
  InstallBtn = dynamic_cast<vcl::TButton*>(FindComponent("InstallBtn"));
  CancelBtn = dynamic_cast<vcl::TButton*>(FindComponent("CancelBtn"));
  // Assigned after the layout is read, so this manager replaces one the layout may have set
  // through the DM property.
  DM = FindDialogManager(TManagerType::dmChangeDisk);
}

// Fills the prompt at each showing, so one form can serve several disks: with DiskNumber 3 the
// untranslated text reads "Please insert disk number 3".
void TChangeDiskForm::FormShow(vcl::TObject* Sender) {
  (void)Sender;
  if (DiskParameter) {
    PromptDiskLabel->SetCaption(
        vcl::Format(foundation::TranslateEnglishText("Please insert disk number %d"), DiskParameter->DiskNumber));
    PathEdit->SetText(DiskParameter->Path);
  }
  InstallBtn->SetFocus();
}

void TChangeDiskForm::BrowseBtnClick(vcl::TObject* Sender) {
  (void)Sender;
  // Only an existing folder can hold the disk's files: no new folder, no typed path, and no
  // folder chosen for the user beforehand.
  TOpenFolderDialog browser;
  browser.ShowCreateButton = false;
  browser.ShowPathEdit = false;
  // Path changes at once, before Install is pressed; after a cancelled browse it keeps its value
  // and the edit shows it again.
  if (browser.Execute() && DiskParameter) DiskParameter->Path = browser.Directory;
  if (DiskParameter) PathEdit->SetText(DiskParameter->Path);
}

void TChangeDiskForm::CancelBtnClick(vcl::TObject* Sender) {
  (void)Sender;
  CancelChangeDisk();
}

}  // namespace dialogs
