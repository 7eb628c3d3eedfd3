/*
 * Expands percent letters in a text and finds the folders they stand for. ExpandMetaVariables
 * scans the text once with a single flag, and MetaVariable turns a letter into a folder taken from
 * the component tree, the system or the registry. Registry folders are read anew at each call,
 * with a default built from the Windows folder or the current drive. An inserted folder is not
 * scanned again, so a percent sign inside it stays as it is.
 */
#include "engine/routines_ExpandPaths.h"

#include <optional>

#include "engine/cmp_TInstallContainer.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/win/prefix.h"

namespace engine {

EAICannotExpandContainerDirMV::EAICannotExpandContainerDirMV(std::string_view Msg)
    : foundation::EAI(foundation::TranslateEnglishText(Msg)) {}

EAICannotExpandInstallDirMV::EAICannotExpandInstallDirMV(std::string_view Msg)
    : foundation::EAI(foundation::TranslateEnglishText(Msg)) {}

namespace {

std::string ReadFolder(foundation::TRootKeys Root, const char* Key, const char* Value, const std::string& Default) {
  std::string folder;
  foundation::ReadRegString(Root, Key, Value, folder, Default);
  return foundation::RemoveBackslash(folder);
}

std::string ShellFolder(const char* Value, const std::string& Default) {
  return ReadFolder(foundation::hkCurrentUser, ShellFoldersKey, Value, Default);
}

std::string UnderWindows(const char* Name) { return foundation::AddBackslash(foundation::GetWindowsDir()) + Name; }

// "C:" for the current folder's drive; empty when it has no drive letter.
std::string CurrentDrive() {
  // "D:\setup" gives "D:"; a network path such as "\\server\share" has no colon in second place
  // and gives an empty string.
  const std::string dir = win::GetCurrentDirectory();
  return dir.size() >= 2 && dir[1] == ':' ? dir.substr(0, 2) : std::string();
}

std::string UnderCurrentDrive(const char* Name) { return foundation::AddBackslash(CurrentDrive()) + Name; }

std::string ContainerDir(TInstallContainer* Component) {
  if (!Component)
    throw EAICannotExpandContainerDirMV("Cannot expand the %c meta variable because the component is Nil");
  TInstallContainer* container = Component->GetContainer();
  if (!container)
    throw EAICannotExpandContainerDirMV("Cannot expand the %c meta variable because the Container property is Nil");
  return container->GetFullDestDir();
}

std::string InstallDir() {
  IInstallComponent* install = TheInstall();
  if (!install)
    throw EAICannotExpandInstallDirMV("Cannot expand the %i meta variable because there is no TInstall component");
  return install->AsContainer().GetFullDestDir();
}

// The value of one meta-variable letter; nothing for a letter that names none.
std::optional<std::string> MetaVariable(char Letter, TInstallContainer* Component) {
  switch (Letter) {
    case 'a':
    case 'A':
      // Tested here and not at the top, because letters such as "w" must work without a component.
      if (!Component)
        throw EAICannotExpandContainerDirMV("Cannot expand the %a meta variable because the component is Nil");
      return Component->GetFullDestDir();
    case 'c':
    case 'C':
      return ContainerDir(Component);
    case 'i':
    case 'I':
      return InstallDir();
    case 'b':
    case 'B':
      return GetProgramsMenuDir();
    case 'd':
    case 'D':
      return GetDesktopDir();
    case 'f':
    case 'F':
      return GetCommonFilesDir();
    case 'm':
    case 'M':
      return GetStartMenuDir();
    case 'p':
    case 'P':
      return GetProgramFilesDir();
    case 's':
    case 'S':
      return foundation::GetSystemDir();
    case 'w':
    case 'W':
      return foundation::GetWindowsDir();
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string ExpandMetaVariables(std::string_view S, TInstallContainer* Component) {
  std::string result;
  bool pending = false;
  for (const char c : S) {
    if (c == '%') {
      // The second of two percent signs writes one and clears the flag, so "%%w" gives "%w" and no
      // folder.
      if (pending) result += '%';
      pending = !pending;
    } else if (pending) {
      // The folder loses its trailing backslash, so "%w\x.ini" does not get two in a row. An
      // unknown letter adds nothing.
      if (auto value = MetaVariable(c, Component)) result += foundation::RemoveBackslash(*value);
      pending = false;
    } else {
      result += c;
    }
  }
  // A percent sign at the very end is still pending here and is dropped: "100%" gives "100".
  return result;
}

std::string GetStartMenuDir() { return ShellFolder("Start Menu", UnderWindows("Start Menu")); }

std::string GetProgramsMenuDir() {
  // The default hangs on the Start Menu folder as the registry gives it, so a moved Start Menu
  // moves this default too.
  return ShellFolder("Programs", foundation::AddBackslash(GetStartMenuDir()) + "Programs");
}

std::string GetDesktopDir() { return ShellFolder("Desktop", UnderWindows("Desktop")); }

std::string GetStartupDir() { return ShellFolder("Startup", UnderWindows("Startup")); }

std::string GetProgramFilesDir() {
  return ReadFolder(foundation::hkLocalMachine, CurrentVersionKey, "ProgramFilesDir",
                    UnderCurrentDrive("Program Files"));
}

std::string GetCommonFilesDir() {
  return ReadFolder(foundation::hkLocalMachine, CurrentVersionKey, "CommonFilesDir",
                    UnderCurrentDrive("Program Files\\Common Files"));
}

}  // namespace engine
