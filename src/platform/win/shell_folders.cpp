/*
 * Builds the table anew on each call: the machine's rows come first, then those of the given user,
 * whose paths all hang off one profile folder. Where one folder of the table lies inside another,
 * the outer one comes earlier, as with Start Menu, Programs and StartUp.
 */
#include "platform/win/shell_folders.h"

namespace win {

// Names and folders spelt as "wineboot --init" spells them, so that a prefix laid out here is
// one Wine could have made.
std::vector<DefaultFolder> DefaultShellFolders(std::string_view userName) {
  const std::string profile = "C:\\users\\" + std::string(userName);
  const std::string appData = profile + "\\AppData\\Roaming";
  const std::string startMenu = appData + "\\Microsoft\\Windows\\Start Menu";
  const std::string commonStartMenu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
  return {
      {false, kCurrentVersionKey, "ProgramFilesDir", "C:\\Program Files"},
      {false, kCurrentVersionKey, "CommonFilesDir", "C:\\Program Files\\Common Files"},
      {false, kShellFoldersKey, "Common AppData", "C:\\ProgramData"},
      {false, kShellFoldersKey, "Common Start Menu", commonStartMenu},
      {false, kShellFoldersKey, "Common Programs", commonStartMenu + "\\Programs"},
      {false, kShellFoldersKey, "Common StartUp", commonStartMenu + "\\Programs\\StartUp"},
      {true, kShellFoldersKey, "Desktop", profile + "\\Desktop"},
      {true, kShellFoldersKey, "Personal", profile + "\\Documents"},
      {true, kShellFoldersKey, "AppData", appData},
      {true, kShellFoldersKey, "Start Menu", startMenu},
      {true, kShellFoldersKey, "Programs", startMenu + "\\Programs"},
      {true, kShellFoldersKey, "StartUp", startMenu + "\\Programs\\StartUp"},
  };
}

}  // namespace win
