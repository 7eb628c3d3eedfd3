// What the main form's units share among themselves.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "setup/BrevanesFrm.h"

namespace setup {

// Names an existing file, with the blanks that end the path dropped as Windows drops them.
bool NamesExistingFile(const std::string& Path);
// Opens a web page as the shell does; where no program opens web pages, says so, naming it.
void OpenWebPage(const std::string& Address);
// Creates the key below HKEY_CLASSES_ROOT when missing and sets its default value.
void WriteClassesRootDefault(const std::string& Key, const std::string& Value);

// Logs the keys below HKEY_CLASSES_ROOT on the way to Key (and Key itself with WithKey)
// that do not exist yet as made by the installation, so that the uninstall takes them away
// again once they are empty; those LoggedElsewhere names are left out.
void LogClassesRootKeysToBeMade(const std::string& Key, bool WithKey,
                                const std::function<bool(const std::string&)>& LoggedElsewhere = {});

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
