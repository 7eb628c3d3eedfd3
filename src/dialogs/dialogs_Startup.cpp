/*
 * Registers the control, translation and dialog classes that stored forms refer to, and resets the
 * dialog unit's shared state at both ends of a session. A flag separates start from stop.
 */
#include "dialogs/dialogs_Startup.h"

#include <vector>

#include "dialogs/cmp_TDialogManager.h"
#include "dialogs/dlgcmp_TBadInstallationDlg.h"
#include "dialogs/dlgcmp_TGoodInstallationDlg.h"
#include "dialogs/dlgcmp_TReboot.h"
#include "foundation/cmp_TTranslateControls.h"
#include "platform/vcl/forms.h"

namespace dialogs {
namespace {

// The classes stored forms name: the managers and the dialog components.
std::vector<const vcl::TClassInfo*> DialogClasses() {
  // Start and stop both walk this list, so a class added here is registered and unregistered
  // alike.
  return {
      &TDialogManager::StaticClass(),
      &TGoodInstallationDlg::StaticClass(),
      &TBadInstallationDlg::StaticClass(),
      &TRebootDlg::StaticClass(),
  };
}

bool started = false;

}  // namespace

void StartDialogs() {
  // Thrown before any registration, so a refused second start changes nothing.
  if (started) throw vcl::Exception("The dialogs are already started");
  vcl::RegisterControlClasses();
  vcl::RegisterClass(foundation::TTranslateLabel::StaticClass());
  vcl::RegisterClass(foundation::TTranslateBitBtn::StaticClass());
  for (const vcl::TClassInfo* info : DialogClasses()) vcl::RegisterClass(*info);
  testing::ResetDialogUnit();
  started = true;
}

void StopDialogs() {
  if (!started) return;
  started = false;
  testing::ResetDialogUnit();
  // The control and translation classes stay registered; a later start registers them again.
  for (const vcl::TClassInfo* info : DialogClasses()) vcl::UnregisterClass(*info);
}

}  // namespace dialogs
