#include "dialogs/ordlg_SelectFolder.h"

#include <filesystem>

#include "actions/cmp_TProgramManager.h"
#include "dialogs/ordlg_SelectFolder.dfm.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/routines_ExpandPaths.h"
#include "foundation/routines_API.h"
#include "platform/win/prefix.h"

namespace dialogs {

engine::TInstallContainer* TSelectFolderForm::StartContainer() const {
  try {
    return actions::MainLinkGroup();
  } catch (const vcl::Exception&) {
    return nullptr;
  }
}

namespace {

void AddFolderNames(const std::string& Folder, vcl::TStrings& List) {
  const auto dir = win::ResolvePath(Folder);
  std::error_code ec;
  if (!dir || !std::filesystem::is_directory(*dir, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(*dir, ec))
    if (entry.is_directory(ec)) {
      const std::string path = win::ToWindowsPath(entry.path());
      List.Add(path.substr(path.find_last_of('\\') + 1));
    }
}

}  // namespace

const vcl::TClassInfo& TSelectFolderForm::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TSelectFolderForm>("TSelectFolderForm", &TButtonPage::StaticClass()).Creatable().Build();
  return info;
}

TSelectFolderForm::TSelectFolderForm(vcl::TComponent* AOwner) : TButtonPage(AOwner) {
  PublishMethod<vcl::TNotifyEvent>("FolderEditChange", [this](vcl::TObject* s) { FolderEditChange(s); });
  PublishMethod<vcl::TNotifyEvent>("FolderListBoxClick", [this](vcl::TObject* s) { FolderListBoxClick(s); });
  PublishMethod<vcl::TNotifyEvent>("ProceedBtnClick", [this](vcl::TObject* s) { ProceedBtnClick(s); });
  ReadPage(forms::ordlg_SelectFolder);
  FolderEdit = Control<vcl::TEdit>("FolderEdit");
  FolderListBox = Control<vcl::TListBox>("FolderListBox");
  DM = FindDialogManager(TManagerType::dmBeforeInstall);
  Order = 60;
}

void GetProgramFolders(vcl::TStrings& List) {
  List.Clear();
  const int version = foundation::GetWindowsVersion();
  if (version == 1 || version == 2) {
    AddFolderNames(engine::GetProgramsMenuDir(), List);
  } else if (actions::ProgramManager) {
    actions::ProgramManager->GetGroups(List);
  }
}

std::string TSelectFolderForm::GetFolderName() const {
  if (!Container || !engine::IsSpecifier<engine::TpsProgramMenu>(Container->DestDirType())) return {};
  const std::string& dest = Container->DestDir();
  return dest.starts_with('\\') ? dest.substr(1) : dest;
}

void TSelectFolderForm::FillControls() {
  TUpdatingFlag updating(Updating);
  GetProgramFolders(FolderListBox->Items());
  FolderEdit->SetText(GetFolderName());
  if (FolderEdit->Text().empty() && FolderListBox->Items().Count() > 0) FolderEdit->SetText(FolderListBox->Items()[0]);
}

void TSelectFolderForm::WriteFolder() {
  Container->SetDestDirType(engine::StandardSpecifier<engine::TpsProgramMenu>());
  Container->SetDestDir("\\" + FolderEdit->Text());
}

void TSelectFolderForm::FolderEditChange(vcl::TObject*) {
  if (Updating || !Container) return;
  WriteFolder();
}

void TSelectFolderForm::FolderListBoxClick(vcl::TObject*) {
  const int i = FolderListBox->ItemIndex();
  if (i >= 0) FolderEdit->SetText(FolderListBox->Items()[i]);
}

void TSelectFolderForm::ProceedBtnClick(vcl::TObject*) {
  if (Container && FolderEdit->Text() != GetFolderName()) WriteFolder();
  NextPage();
}

void TSelectFolderForm::BoundsChanged() {
  TButtonPage::BoundsChanged();
  FormResize(this);
}

void TSelectFolderForm::FormResize(vcl::TObject*) {
  // Translation may have resized the spacers.
  static constexpr std::pair<const char*, int> kSpacers[] = {{"Label1", 18}, {"Label3", 8}, {"Label4", 8}};
  for (const auto& [name, height] : kSpacers)
    if (auto* spacer = dynamic_cast<vcl::TControl*>(FindComponent(name))) spacer->SetHeight(height);
}

}  // namespace dialogs
