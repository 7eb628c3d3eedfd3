/*
 * Lets the user pick a destination folder for an install container and checks typed destinations.
 * BrowseDestination makes sure the starting folder exists, runs either the function stored by
 * SetBrowseForFolder or the folder dialog, and writes to the container only after a confirmed
 * choice. IsUsableDestination and RefuseDestination work apart from it: a page tests its path with
 * the one and stays open through the other.
 */
#include "dialogs/ordlg_BrowseDestination.h"

#include <cctype>

#include "dialogs/routines_FileSystem.h"
#include "foundation/cmp_TTranslator.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"

namespace dialogs {

namespace {

// The class library's folder creation: it raises when the folder cannot be made.
void ForceBrowsedFolder(const std::string& Path) {
  if (vcl::Trim(Path).empty()) throw vcl::Exception("Unable to create directory");
  if (!vcl::ForceDirectories(Path))
    throw vcl::Exception(vcl::Format("Unable to create directory %s: %s", Path, win::LastErrorText()));
}

TBrowseForFolder& Browser() {
  static TBrowseForFolder browser;
  return browser;
}

// The folder-browse dialog with its create button and path edit.
bool BrowseWithDialog(std::string& Directory) {
  TOpenFolderDialog dialog;
  dialog.Directory = Directory;
  if (!dialog.Execute()) return false;
  Directory = dialog.Directory;
  return true;
}

// Takes off one backslash at most: "C:\Apps\" becomes "C:\Apps", and "C:\" becomes "C:", which
// IsUsableDestination still accepts.
std::string LessOneBackslash(std::string Path) {
  if (!Path.empty() && Path.back() == '\\') Path.pop_back();
  return Path;
}

}  // namespace

void SetBrowseForFolder(TBrowseForFolder Value) { Browser() = std::move(Value); }

bool BrowseDestination(engine::TInstallContainer& Target) {
  const std::string dest = Target.GetFullDestDir();
  const bool exists = !vcl::Trim(dest).empty() && vcl::DirectoryExists(dest);
  if (!exists) ForceBrowsedFolder(dest);
  // Only the folder made here goes again, and only while nothing was put into it.
  struct RemoveMade {
    // dest is declared before this guard and so outlives it; the destructor also runs when the
    // browser is cancelled or throws.
    const std::string& path;
    bool made;
    ~RemoveMade() {
      if (made) win::RemoveDirectory(path);
    }
  } removeMade{dest, !exists};
  std::string chosen = dest;
  if (!(Browser() ? Browser()(chosen) : BrowseWithDialog(chosen))) return false;
  Target.SetDestDirType(nullptr);
  Target.SetDestDir(LessOneBackslash(chosen));
  return true;
}

// "C:" passes by its length alone, before p[2] is read; "C:x" and a bare "\\" are refused.
bool IsUsableDestination(std::string_view Path) {
  const std::string p = vcl::Trim(Path);
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':')
    return p.size() == 2 || p[2] == '\\';
  return p.size() > 2 && p[0] == '\\' && p[1] == '\\';
}

void RefuseDestination(vcl::TCustomForm& Page) {
  vcl::MessageBox(foundation::TranslateEnglishText(
                      "Please enter the full path of the destination directory, for example C:\\Program Files."),
                  Page.Caption(), vcl::MB_OK | vcl::MB_ICONWARNING);
  Page.SetModalResult(vcl::mrNone);
}

}  // namespace dialogs
