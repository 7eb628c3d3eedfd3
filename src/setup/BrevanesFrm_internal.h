// What the main form's units share among themselves.
#pragma once

#include <optional>
#include <string>

#include "setup/BrevanesFrm.h"

namespace setup {

// Names an existing file, with the blanks that end the path dropped as Windows drops them.
bool NamesExistingFile(const std::string& Path);
// Creates the key below HKEY_CLASSES_ROOT when missing and sets its default value.
void WriteClassesRootDefault(const std::string& Key, const std::string& Value);

// Disables the set-up and uninstall buttons while a run or the uninstaller goes on; the
// set-up button comes back afterwards, the uninstall button when asked to and its file
// is still there.
class TBusyButtons {
 public:
  TBusyButtons(TSetupFrm& Form, bool RestoreUninstall);
  ~TBusyButtons();
  TBusyButtons(const TBusyButtons&) = delete;
  TBusyButtons& operator=(const TBusyButtons&) = delete;

 private:
  TSetupFrm& form_;
  bool restoreUninstall_;
  bool setupWasEnabled_ = false;
  bool uninstallWasEnabled_ = false;
};

}  // namespace setup
