/*
 * Registers the component classes of four wizard pages plus the licence form, and takes them back
 * on stop. The entry returned for the licence form is the state shared by the two calls.
 */
#include "dialogs/dialogs_Pages.h"

#include "dialogs/dlgcmp_TInstallFileGroup.h"
#include "dialogs/dlgcmp_TInstallType.h"
#include "dialogs/dlgcmp_TSelectFolder.h"
#include "dialogs/dlgcmp_TWelcomeDlg.h"
#include "dialogs/ordlg_License.h"

namespace dialogs {
namespace {

const vcl::TClassInfo* const kPageDialogs[] = {
    &TWelcomeDlg::StaticClass(),
    &TInstallTypeDlg::StaticClass(),
    &TInstallFileGroupsDlg::StaticClass(),
    &TSelectFolderDlg::StaticClass(),
};

TBIFEntry* licenceEntry = nullptr;

}  // namespace

void StartWizardPages() {
  for (const vcl::TClassInfo* info : kPageDialogs) vcl::RegisterClass(*info);
  // The licence page has no dialog component: it stays registered as a free page.
  licenceEntry = RegisterInstallForm(&TLicenseForm::StaticClass(), nullptr);
}

void StopWizardPages() {
  // The entry is null before a start and after a stop, so a repeated stop does not unregister the
  // licence form twice.
  if (licenceEntry) UnregisterInstallForm(licenceEntry);
  licenceEntry = nullptr;
  for (const vcl::TClassInfo* info : kPageDialogs) vcl::UnregisterClass(*info);
}

}  // namespace dialogs
