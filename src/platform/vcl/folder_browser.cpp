/*
 * Shows a modal Qt dialog with a tree of the mapped drives and their folders, and speaks the
 * callback and message protocol of the shell's browser. SHBrowseForFolderA builds the dialog, runs
 * it and turns the current item into an ITEMIDLIST. Folders are read lazily: Fill adds an item's
 * children when it is opened or when Select walks through it. The caller's messages arrive in
 * Answer, and a change of the current item goes out through SelectionChanged and Notify, so a
 * callback can move the selection while it is being notified.
 */
#include "platform/vcl/folder_browser.h"

#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/vcl/controls.h"
#include "platform/vcl/qt_bridge.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"

namespace vcl {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;

// Gives an empty path for a null item and for My Computer, which never gets kPathRole data. The
// path is kept as bytes, so no text conversion touches it between AddFolder and here.
std::string PathOf(const QTreeWidgetItem* item) {
  const QByteArray bytes = item ? item->data(0, kPathRole).toByteArray() : QByteArray();
  return bytes.toStdString();
}

// A drive root already ends in a backslash: "C:\" stays as it is, while "C:\Temp" becomes
// "C:\Temp\" before a child's name is added.
std::string WithBackslash(std::string path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// The browser's window: a title, the folder tree, OK and Cancel, made in the order the system
// makes them, so the first button found is OK.
class FolderBrowser : public QDialog {
 public:
  FolderBrowser(BROWSEINFOA& info, QWidget* owner) : QDialog(owner), info_(info) {
    setWindowTitle("Browse for Folder");
    setFixedSize(320, 340);
    auto* title = new QLabel(qt::ToQString(info.lpszTitle), this);
    title->setGeometry(10, 8, 300, 30);
    title->setWordWrap(true);
    tree_ = new QTreeWidget(this);
    tree_->setGeometry(10, 44, 300, 240);
    // No prompt, no empty strip: the tree takes its place.
    if (info.lpszTitle.empty()) {
      title->hide();
      tree_->setGeometry(10, 10, 300, 274);
    }
    tree_->header()->hide();
    ok_ = new QPushButton("OK", this);
    ok_->setGeometry(150, 300, 75, 23);
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setGeometry(235, 300, 75, 23);
    // The tree is one window to the caller, as the system's is: its scroll bars and header are not.
    for (QWidget* inner : tree_->findChildren<QWidget*>()) inner->setProperty("vclInternal", true);

    auto* computer = new QTreeWidgetItem(tree_, QStringList(QStringLiteral("My Computer")));
    for (const auto& drive : win::CurrentPrefix().MappedDrives()) {
      const std::string root{static_cast<char>(std::toupper(drive.letter)), ':', '\\'};
      AddFolder(computer, root, root.substr(0, 2));
    }
    computer->setExpanded(true);
    tree_->setCurrentItem(computer);

    // Connected after the first setCurrentItem, so choosing My Computer above does not reach the
    // callback before the window is shown; showEvent reports it instead.
    connect(tree_, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) { Fill(item); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    SetMessageHandler(this, [this](unsigned msg, WPARAM w, LPARAM l) { return Answer(msg, w, l); });
  }

  std::string CurrentPath() const { return PathOf(tree_->currentItem()); }
  std::string CurrentName() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    return item ? qt::FromQString(item->text(0)) : std::string();
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (initialized_) return;
    initialized_ = true;
    Notify(BFFM_INITIALIZED, 0);
    // If the callback answered BFFM_INITIALIZED by selecting a folder, SelectionChanged has
    // already run, and the starting selection is not reported on top of it.
    if (!selectionSent_) SelectionChanged();
  }

 private:
  static void AddFolder(QTreeWidgetItem* parent, const std::string& path, const std::string& name) {
    auto* item = new QTreeWidgetItem(parent, QStringList(qt::ToQString(name)));
    item->setData(0, kPathRole, QByteArray::fromStdString(path));
    // The expand mark is shown before anyone knows whether there are subfolders; Fill takes it
    // away when it finds none.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }

  // The subfolders of a folder, read when it is first opened.
  static void Fill(QTreeWidgetItem* item) {
    const std::string path = PathOf(item);
    if (path.empty() || item->data(0, kFilledRole).toBool()) return;
    // Marked before reading, so a folder is read once, even when it cannot be resolved or its
    // listing fails.
    item->setData(0, kFilledRole, true);
    std::vector<std::string> names;
    if (const auto folder = win::ResolvePath(path)) {
      std::error_code ec;
      for (std::filesystem::directory_iterator
               it(*folder, std::filesystem::directory_options::skip_permission_denied, ec),
           end;
           !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        if (it->is_directory(kindError)) names.push_back(ExtractFileName(win::ToWindowsPath(it->path())));
      }
    }
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return AnsiCompareText(a, b) < 0; });
    for (const std::string& name : names) AddFolder(item, WithBackslash(path) + name, name);
    if (names.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  }

  // Moves the selection to an existing folder; false (and no move) for any other path.
  bool Select(const std::string& path) {
    // Matches the drive by its first two characters, then goes down one name at a time, filling
    // each level as needed. For "C:\Windows\Temp" the scan starts at 2, finds an empty name before
    // the first backslash and skips it, then takes "Windows" (3 to 10) and "Temp" (11 to 15).
    // Skipping empty names also lets a trailing backslash pass. A name without a match leaves item
    // null, and the selection stays where it was.
    if (path.size() < 2 || path[1] != ':') return false;
    QTreeWidgetItem* item = nullptr;
    QTreeWidgetItem* computer = tree_->topLevelItem(0);
    for (int i = 0; i < computer->childCount() && !item; ++i)
      if (SameText(PathOf(computer->child(i)).substr(0, 2), path.substr(0, 2))) item = computer->child(i);
    std::size_t at = 2;
    while (item && at < path.size()) {
      const std::size_t end = std::min(path.find('\\', at), path.size());
      const std::string name = path.substr(at, end - at);
      at = end + 1;
      if (name.empty()) continue;
      Fill(item);
      QTreeWidgetItem* next = nullptr;
      for (int i = 0; i < item->childCount() && !next; ++i)
        if (AnsiCompareText(ExtractFileName(PathOf(item->child(i))), name) == 0) next = item->child(i);
      item = next;
    }
    if (!item) return false;
    // Expanding fires itemExpanded, but Fill returns at once for these: My Computer has no path,
    // and the others were filled on the way down.
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
    return true;
  }

  void SelectionChanged() {
    selectionSent_ = true;
    // Lives on the stack, so the callback may use the pointer only until it returns.
    ITEMIDLIST item{CurrentPath()};
    // Set before the callback is told, so that a BFFM_ENABLEOK sent from within it has the last
    // word. My Computer's empty path disables OK only under BIF_RETURNONLYFSDIRS.
    ok_->setEnabled(!item.path.empty() || !(info_.ulFlags & BIF_RETURNONLYFSDIRS));
    Notify(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(&item));
  }

  void Notify(unsigned msg, LPARAM param) {
    if (info_.lpfn) CallHandler(nullptr, [&] { info_.lpfn(WindowOf(this), msg, param, info_.lParam); });
  }

  LRESULT Answer(unsigned msg, WPARAM w, LPARAM l) {
    switch (msg) {
      case BFFM_SETSELECTIONA:
        // A nonzero w marks l as a path string, zero marks it as an item list; a null l is
        // ignored.
        if (l) Select(w ? std::string(reinterpret_cast<const char*>(l)) : reinterpret_cast<LPITEMIDLIST>(l)->path);
        return 0;
      case BFFM_ENABLEOK:
        ok_->setEnabled(l != 0);
        return 0;
      case WM_CLOSE:
        reject();
        return 0;
      default:
        return 0;
    }
  }

  // The caller's structure, not a copy: it must outlive the dialog, which holds because exec ends
  // before SHBrowseForFolderA returns.
  BROWSEINFOA& info_;
  QTreeWidget* tree_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool initialized_ = false;
  bool selectionSent_ = false;
};

}  // namespace

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* Info) {
  if (!Info) return nullptr;
  qt::EnsureApplication();
  FolderBrowser browser(*Info, WidgetOf(Info->hwndOwner));
  if (browser.exec() != QDialog::Accepted) return nullptr;
  if (Info->pszDisplayName) {
    const std::string name = browser.CurrentName();
    // Leaves room for the closing zero; a longer name is cut.
    const std::size_t n = std::min(name.size(), win::MAX_PATH - 1);
    std::memcpy(Info->pszDisplayName, name.data(), n);
    Info->pszDisplayName[n] = 0;
  }
  // The caller owns the list and hands it back through CoTaskMemFree, as the system's API asks.
  return new ITEMIDLIST{browser.CurrentPath()};
}

bool SHGetPathFromIDListA(LPITEMIDLIST List, char* Path) {
  // A null List is treated like My Computer: both have no path and give false. Path itself must
  // point to a buffer, as it is written in either case.
  const std::string path = List ? List->path : std::string();
  const std::size_t n = std::min(path.size(), win::MAX_PATH - 1);
  std::memcpy(Path, path.data(), n);
  Path[n] = 0;
  return !path.empty();
}

void CoTaskMemFree(LPITEMIDLIST List) { delete List; }

}  // namespace vcl
