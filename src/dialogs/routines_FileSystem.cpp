#include "dialogs/routines_FileSystem.h"

#include <vector>

#include "foundation/routines_Strings.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/file_errors.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/modules.h"

namespace dialogs {

namespace {

using namespace vcl;

constexpr RECT kStartRect{20, 230, 140, 253};
constexpr std::int32_t TVS_SHOWSELALWAYS = 0x20;
constexpr int kButtonLift = 22;
constexpr int kTreeShortening = 60;

std::optional<std::string> ReadModuleString(std::string_view library, unsigned id) {
  const win::HMODULE module = win::LoadLibrary(library);
  if (!module) return std::nullopt;
  std::vector<char> buffer(4096);
  const int n = win::LoadString(module, id, buffer);
  win::FreeLibrary(module);
  // A library of another make (Wine's) may lack the string: as good as no library.
  if (n <= 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Creates the folder with its missing parents, or raises the class library's folder error.
void ForceFolder(const std::string& path) {
  if (Trim(path).empty()) throw EInOutError("Unable to create directory");
  if (!ForceDirectories(path))
    throw EInOutError(Format("Unable to create directory %s: %s", path, win::LastErrorText()));
}

}  // namespace

std::string GetExistingFolder(std::string_view Path) {
  std::string path(Path);
  for (;;) {
    if (vcl::Trim(path).empty()) return {};
    if (vcl::DirectoryExists(path)) return path;
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string::npos) return {};
    path.resize(slash);
  }
}

std::string LoadModuleString(std::string_view Library, unsigned Id) {
  return ReadModuleString(Library, Id).value_or("");
}

TOFDResourceStrings TOFDResourceStrings::Load() {
  return {ReadModuleString("comdlg32.dll", 703).value_or("Make New Folder"),
          ReadModuleString("shell32.dll", 8977).value_or("Type the name of the new folder:"),
          ReadModuleString("shell32.dll", 9248).value_or("Choose a folder%s")};
}

// ---- The added controls ----

const vcl::TClassInfo& TOFDCreateButton::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TOFDCreateButton>("TOFDCreateButton", &vcl::TButton::StaticClass()).Build();
  return info;
}

TOFDCreateButton::TOFDCreateButton(TOpenFolderDialog& Dialog) : vcl::TButton(nullptr), dialog_(Dialog) {}

void TOFDCreateButton::Click() {
  vcl::TButton::Click();
  dialog_.CreateFolderClick();
}

const vcl::TClassInfo& TOFDPathEdit::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TOFDPathEdit>("TOFDPathEdit", &vcl::TEdit::StaticClass()).Build();
  return info;
}

TOFDPathEdit::TOFDPathEdit(TOpenFolderDialog& Dialog) : vcl::TEdit(nullptr), dialog_(Dialog) {}

void TOFDPathEdit::KeyUp(std::uint16_t& Key, vcl::TShiftState Shift) {
  vcl::TEdit::KeyUp(Key, Shift);
  dialog_.PathEditKeyUp();
}

// ---- The dialog ----

const vcl::TClassInfo& TOpenFolderDialog::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TOpenFolderDialog>("TOpenFolderDialog", &vcl::TComponent::StaticClass()).Build();
  return info;
}

TOpenFolderDialog::TOpenFolderDialog(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {}

TOpenFolderDialog::~TOpenFolderDialog() = default;

bool TOpenFolderDialog::Execute() {
  reopen_ = false;
  createButton_.reset();
  pathEdit_.reset();
  ok_ = cancel_ = tree_ = {};
  texts_ = TOFDResourceStrings::Load();

  char displayName[win::MAX_PATH + 1] = {};
  BROWSEINFOA info;
  info.hwndOwner = GetActiveWindow();
  info.pszDisplayName = displayName;
  info.lpszTitle = Format(texts_.BrowseTitle, "");
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = &TOpenFolderDialog::BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(this);
  const std::unique_ptr<ITEMIDLIST, void (*)(LPITEMIDLIST)> list(SHBrowseForFolderA(&info), &CoTaskMemFree);
  browser_ = nullptr;

  const bool confirmed = list != nullptr;
  if (confirmed && ShowPathEdit) {
    // A typed path need not exist yet.
    ForceFolder(currentPath_);
    Directory = currentPath_;
  } else if (confirmed) {
    char path[win::MAX_PATH + 1] = {};
    SHGetPathFromIDListA(list.get(), path);
    Directory = path;
  }
  if (reopen_) {
    Directory = currentPath_;
    return Execute();
  }
  return confirmed;
}

int TOpenFolderDialog::BrowseCallback(HWND Window, unsigned Msg, LPARAM Param, LPARAM Data) {
  auto* self = reinterpret_cast<TOpenFolderDialog*>(Data);
  self->browser_ = Window;
  if (Msg == BFFM_INITIALIZED)
    self->Prepare();
  else if (Msg == BFFM_SELCHANGED)
    self->SelectionChanged(reinterpret_cast<LPITEMIDLIST>(Param));
  return 0;
}

void TOpenFolderDialog::Prepare() {
  FindBrowserControls();
  if (ShowCreateButton) AddCreateButton();
  if (ShowPathEdit) AddPathEdit();
  if (tree_.window)
    SetWindowLongA(tree_.window, GWL_STYLE, GetWindowLongA(tree_.window, GWL_STYLE) | TVS_SHOWSELALWAYS);
  SelectPath(Directory);
}

void TOpenFolderDialog::FindBrowserControls() {
  RECT outer;
  GetWindowRect(browser_, outer);
  const auto found = [&](HWND window) {
    RECT r;
    GetWindowRect(window, r);
    return Found{window, {r.left - outer.left, r.top - outer.top, r.right - outer.left, r.bottom - outer.top}};
  };
  int buttons = 0;
  EnumChildWindows(browser_, [&](HWND child) {
    std::string name;
    GetClassNameA(child, name, 256);
    if (SameText(name.substr(0, 7), "SYSTREE")) {
      tree_ = found(child);
    } else if (SameText(name.substr(0, 6), "BUTTON")) {
      ++buttons;
      if (buttons == 1) ok_ = found(child);
      if (buttons == 2) cancel_ = found(child);
    }
    return true;
  });
}

void TOpenFolderDialog::AddCreateButton() {
  RECT r = kStartRect;
  if (ok_.window && cancel_.window) {
    // One button step left of OK, lifted.
    const int d = cancel_.rect.left - ok_.rect.left;
    r = {ok_.rect.left - d, ok_.rect.top - kButtonLift, ok_.rect.right - d, ok_.rect.bottom - kButtonLift};
  }
  createButton_ = std::make_unique<TOFDCreateButton>(*this);
  createButton_->SetParentWindow(browser_);
  createButton_->SetBounds(tree_.rect.left, r.top, r.right - tree_.rect.left, r.bottom - r.top);
  createButton_->SetCaption(texts_.CreateFolder);
  createButton_->HandleNeeded();
}

void TOpenFolderDialog::AddPathEdit() {
  if (tree_.window) {
    RECT& t = tree_.rect;
    t.bottom -= kTreeShortening;
    MoveWindow(tree_.window, t.left, t.top, t.right - t.left, t.bottom - t.top, false);
  }
  RECT r = kStartRect;
  if (ok_.window && tree_.window)
    r = {tree_.rect.left, tree_.rect.bottom + 15, tree_.rect.right, tree_.rect.bottom + 28};
  pathEdit_ = std::make_unique<TOFDPathEdit>(*this);
  pathEdit_->SetParentWindow(browser_);
  pathEdit_->SetBounds(r.left, r.top, r.right - r.left, pathEdit_->Height());
  pathEdit_->HandleNeeded();
}

void TOpenFolderDialog::SelectPath(const std::string& Path) {
  if (!browser_) return;
  selecting_ = true;
  TryFinally(
      [&] {
        if (Path.empty()) return;
        std::string folder = GetExistingFolder(Path);
        if (folder.size() > 3) {
          if (folder.back() == '\\') folder.pop_back();
        } else if (!folder.empty() && folder.back() != '\\') {
          folder += '\\';  // a bare drive is its root
        }
        if (!folder.empty()) SendMessageA(browser_, BFFM_SETSELECTIONA, 1, reinterpret_cast<LPARAM>(folder.c_str()));
      },
      [&] { selecting_ = false; });
}

void TOpenFolderDialog::SelectionChanged(LPITEMIDLIST List) {
  char path[win::MAX_PATH + 1] = {};
  SHGetPathFromIDListA(List, path);
  currentPath_ = path;
  if (pathEdit_ && !editUpdating_) pathEdit_->SetText(currentPath_);
  if (ok_.window && createButton_) createButton_->SetVisible(IsWindowEnabled(ok_.window));
}

void TOpenFolderDialog::PathEditKeyUp() {
  if (selecting_) return;
  editUpdating_ = true;
  TryFinally(
      [&] {
        const std::string text = pathEdit_->Text();
        // The selection moves only when the text names an existing folder.
        SendMessageA(browser_, BFFM_SETSELECTIONA, 1, reinterpret_cast<LPARAM>(text.c_str()));
        currentPath_ = text;
      },
      [&] { editUpdating_ = false; });
}

void TOpenFolderDialog::CreateFolderClick() {
  if (pathEdit_ && !DirectoryExists(pathEdit_->Text())) {
    ForceFolder(currentPath_);  // the typed path: no name is asked
  } else {
    std::string name;
    if (!InputQuery(texts_.CreateFolder, texts_.NewFolderPrompt, name)) return;
    currentPath_ = foundation::AddBackslash(currentPath_) + name;
    ForceFolder(currentPath_);
  }
  reopen_ = true;
  // The browser closes with its selection, and Execute shows it again on the new folder.
  if (ok_.window) SendMessageA(ok_.window, BM_CLICK, 0, 0);
}

}  // namespace dialogs
