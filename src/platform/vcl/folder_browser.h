// The shell's folder browser: a modal dialog over the prefix's drives whose windows answer the
// window calls (class names, rectangles, messages) as the system's browser does.
#pragma once

#include <string>

#include "platform/vcl/window_handles.h"

namespace vcl {

// A folder of the shell's name space: a Windows path, or empty for "My Computer".
struct ITEMIDLIST {
  std::string path;
};
using LPITEMIDLIST = ITEMIDLIST*;

// Called with the browser's window, a message, its value and the caller's data; answers 0.
using BFFCALLBACK = int (*)(HWND Window, unsigned Msg, LPARAM Param, LPARAM Data);

inline constexpr unsigned BIF_RETURNONLYFSDIRS = 0x0001;
// Messages to the callback.
inline constexpr unsigned BFFM_INITIALIZED = 1, BFFM_SELCHANGED = 2;
// Messages to the browser: LParam enables OK; with WParam true, LParam points to a path.
inline constexpr unsigned BFFM_ENABLEOK = 0x0465, BFFM_SETSELECTIONA = 0x0466;

struct BROWSEINFOA {
  HWND hwndOwner = nullptr;
  LPITEMIDLIST pidlRoot = nullptr;  // only the whole name space is offered
  char* pszDisplayName = nullptr;   // MAX_PATH characters for the chosen item's name
  std::string lpszTitle;
  unsigned ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};

// Shows the browser modally; the chosen item (release it with CoTaskMemFree), nullptr for Cancel.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* Info);
// The item's path into Path (MAX_PATH characters); false and an empty text for no folder.
bool SHGetPathFromIDListA(LPITEMIDLIST List, char* Path);
void CoTaskMemFree(LPITEMIDLIST List);

}  // namespace vcl
