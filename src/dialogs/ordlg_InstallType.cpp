#include "dialogs/ordlg_InstallType.h"

#include "dialogs/ordlg_BrowseDestination.h"
#include "dialogs/ordlg_InstallType.dfm.h"
#include "platform/vcl/dialogs.h"

namespace dialogs {

using engine::TInstallType;

const vcl::TClassInfo& TInstallTypeForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TInstallTypeForm>("TInstallTypeForm", &TButtonPage::StaticClass()).Creatable().Build();
  return info;
}

TInstallTypeForm::TInstallTypeForm(vcl::TComponent* AOwner) : TButtonPage(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("PageControlChange", [this](vcl::TObject* s) { PageControlChange(s); });
  PublishMethod<vcl::TNotifyEvent>("edDestDirChange", [this](vcl::TObject* s) { edDestDirChange(s); });
  PublishMethod<vcl::TNotifyEvent>("BrowseBtnClick", [this](vcl::TObject* s) { BrowseBtnClick(s); });
  PublishMethod<vcl::TNotifyEvent>("ProceedBtnClick", [this](vcl::TObject* s) { ProceedBtnClick(s); });
  ReadPage(forms::ordlg_InstallType);
  PageControl = Control<vcl::TPageControl>("PageControl");
  TypicalTab = Control<vcl::TTabSheet>("TypicalTab");
  CompactTab = Control<vcl::TTabSheet>("CompactTab");
  FullTab = Control<vcl::TTabSheet>("FullTab");
  CustomTab = Control<vcl::TTabSheet>("CustomTab");
  DirectoryGroupBox = Control<vcl::TGroupBox>("DirectoryGroupBox");
  edDestDir = Control<vcl::TEdit>("edDestDir");
  BrowseBtn = Control<foundation::TTranslateBitBtn>("BrowseBtn");
  DM = FindDialogManager(TManagerType::dmBeforeInstall);
  Order = 40;
}

bool TInstallTypeForm::SkipPage() {
  return !Container || Container->InstallTypes() == engine::TInstallTypeSet{TInstallType::itAlways};
}

vcl::TTabSheet* TInstallTypeForm::TabOf(TInstallType Type) const {
  switch (Type) {
    case TInstallType::itDefault:
      return TypicalTab;
    case TInstallType::itCompact:
      return CompactTab;
    case TInstallType::itFull:
      return FullTab;
    default:
      return CustomTab;
  }
}

void TInstallTypeForm::FillControls() {
  if (!Container) return;
  TUpdatingFlag updating(Updating);
  const engine::TInstallTypeSet types = Container->InstallTypes();
  for (TInstallType t :
       {TInstallType::itDefault, TInstallType::itCompact, TInstallType::itFull, TInstallType::itCustom})
    TabOf(t)->SetTabVisible(types.Contains(t));
  const std::string dest = Container->GetFullDestDir();
  DirectoryGroupBox->SetVisible(!dest.empty());
  edDestDir->SetText(dest);
  PageControl->SetActivePage(TabOf(Container->CurrentInstallType()));
}

void TInstallTypeForm::PageControlChange(vcl::TObject*) {
  if (Updating || !Container) return;
  const vcl::TTabSheet* tab = PageControl->ActivePage();
  TInstallType type = TInstallType::itDefault;
  if (tab == CompactTab) type = TInstallType::itCompact;
  if (tab == FullTab) type = TInstallType::itFull;
  if (tab == CustomTab) type = TInstallType::itCustom;
  Container->SetCurrentInstallType(type);
}

void TInstallTypeForm::edDestDirChange(vcl::TObject*) {
  if (Updating || !Container) return;
  Container->SetDestDirType(nullptr);
  Container->SetDestDir(edDestDir->Text());
}

void TInstallTypeForm::BrowseBtnClick(vcl::TObject*) {
  if (!Container || !BrowseDestination(*Container)) return;
  TUpdatingFlag updating(Updating);
  edDestDir->SetText(Container->DestDir());
}

void TInstallTypeForm::ProceedBtnClick(vcl::TObject*) {
  // The run would place files relative to wherever it happens to stand.
  if (Container && DirectoryGroupBox->Visible() && !IsUsableDestination(Container->GetFullDestDir())) {
    RefuseDestination(*this);
    if (edDestDir->Showing()) edDestDir->SetFocus();
    return;
  }
  NextPage();
}

}  // namespace dialogs
