// File-system routines of the dialogs: the nearest existing folder of a path, and the
// folder-browse dialog with its own create button and path edit added to the system's browser.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vcl/folder_browser.h"
#include "platform/vcl/stdctrls.h"

namespace dialogs {

// The path itself when it is an existing folder, else the answer for the text before its last
// backslash; empty for an empty (or blank) path and when no backslash is left.
std::string GetExistingFolder(std::string_view Path);

// String Id of a library's string table (the library loaded for the call); empty when the
// library cannot be loaded or has no such string.
std::string LoadModuleString(std::string_view Library, unsigned Id);

// The dialog's texts, read from the system's libraries; where a library or its string is not
// there, the dialog's own wording stands in.
struct TOFDResourceStrings {
  std::string CreateFolder;     // the create button, and the caption of the name question
  std::string NewFolderPrompt;  // the prompt of the name question
  std::string BrowseTitle;      // the browser's title, with one %s
  static TOFDResourceStrings Load();
};

class TOpenFolderDialog;

class TOFDCreateButton : public vcl::TButton {
 public:
  VCL_DECLARE_CLASS()
  explicit TOFDCreateButton(TOpenFolderDialog& Dialog);
  void Click() override;

 private:
  TOpenFolderDialog& dialog_;
};

class TOFDPathEdit : public vcl::TEdit {
 public:
  VCL_DECLARE_CLASS()
  explicit TOFDPathEdit(TOpenFolderDialog& Dialog);
  void KeyUp(std::uint16_t& Key, vcl::TShiftState Shift) override;

 private:
  TOpenFolderDialog& dialog_;
};

// Lets the user pick a folder, or make a new one, for one Browse action.
class TOpenFolderDialog : public vcl::TComponent {
 public:
  VCL_DECLARE_CLASS()
  explicit TOpenFolderDialog(vcl::TComponent* AOwner = nullptr);
  ~TOpenFolderDialog() override;

  // Before Execute the folder to select first; after a confirmed Execute the chosen one.
  std::string Directory;
  bool ShowCreateButton = true;
  // Also makes the typed path the result (created when missing).
  bool ShowPathEdit = true;

  // True when the user confirmed a folder; a folder that cannot be created raises.
  bool Execute();
  // Moves the browser's selection to the nearest existing folder of the path.
  void SelectPath(const std::string& Path);
  void CreateFolderClick();

  // The current showing: the folder selected or typed, the browser's window, the added controls.
  const std::string& CurrentPath() const { return currentPath_; }
  vcl::HWND BrowserWindow() const { return browser_; }
  TOFDCreateButton* CreateButton() const { return createButton_.get(); }
  TOFDPathEdit* PathEdit() const { return pathEdit_.get(); }

 private:
  friend class TOFDPathEdit;
  struct Found {
    vcl::HWND window = nullptr;
    vcl::RECT rect;  // relative to the browser window's outer rectangle
  };
  static int BrowseCallback(vcl::HWND Window, unsigned Msg, vcl::LPARAM Param, vcl::LPARAM Data);
  void Prepare();
  void FindBrowserControls();
  void AddCreateButton();
  void AddPathEdit();
  void SelectionChanged(vcl::LPITEMIDLIST List);
  void PathEditKeyUp();

  TOFDResourceStrings texts_;
  std::string currentPath_;
  bool reopen_ = false;
  bool selecting_ = false;
  bool editUpdating_ = false;
  vcl::HWND browser_ = nullptr;
  Found ok_, cancel_, tree_;
  std::unique_ptr<TOFDCreateButton> createButton_;
  std::unique_ptr<TOFDPathEdit> pathEdit_;
};

}  // namespace dialogs
