#include "platform/win/prefix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/never_destroyed.h"
#include "platform/win/restart_work.h"
#include "platform/win/shell_folders.h"
#include "platform/win/short_names.h"

namespace fs = std::filesystem;

namespace win {
namespace {

std::unique_ptr<Prefix>& CurrentSlot() {
  static std::unique_ptr<Prefix> prefix;
  return prefix;
}

std::string& CurrentDirSlot() {
  static std::string dir;
  return dir;
}

void MakeDriveLink(const fs::path& dosdevices, const char* name, const char* target, std::error_code& ec) {
  fs::path link = dosdevices / name;
  if (fs::is_symlink(link, ec) || fs::exists(link, ec)) return;
  fs::create_symlink(target, link, ec);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// What a folder's entries depend on: creating, removing or renaming an entry moves
// its change times (the kernel makes them fine-grained once they have been looked at,
// so a change right after a look is still seen), replacing the folder its inode.
struct FolderStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const FolderStamp& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::optional<FolderStamp> StampOf(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

// The operations that PathResolutionScope marks: how many are open, and the number of
// the outermost one (0 outside any).
struct Operations {
  int open = 0;
  unsigned current = 0, last = 0;
};
Operations& OperationState() {
  static Operations state;
  return state;
}
unsigned CurrentOperation() { return OperationState().current; }

// The form under which names that differ only in case are the same (the lstrcmpi rule).
std::string FoldedName(const std::string& utf8Name) { return CharUpper(HostNameToAnsi(utf8Name)); }

// The names of recently searched folders by their case-blind form, so that a name that
// is not there (every file about to be created) costs no scan of its folder. A folder
// is read again when its stamp moved; this process's own changes update it instead.
class FolderNames {
 public:
  // Bounds the memory: the least recently used folders go first; a folder with more
  // names than this is searched without being kept.
  static constexpr std::size_t kMaxNames = 100000;
  std::size_t limit = kMaxNames;

  // The name in dir that matches folded, read from the folder when it changed; failing
  // that, the long name whose 8.3 name folded is (shortName is set then). known: the
  // folder's stamp when the caller has just taken it. A folder looked at once in the
  // current operation is taken as it was (see PathResolutionScope).
  std::optional<std::string> Find(const fs::path& dir, const std::string& folded,
                                  const std::optional<FolderStamp>& known, bool& shortName) {
    auto it = folders_.find(dir.native());
    const unsigned operation = CurrentOperation();
    if (it == folders_.end() || operation == 0 || it->second.checked != operation) {
      const auto stamp = known ? known : StampOf(dir);
      if (!stamp) return std::nullopt;
      if (it == folders_.end() || !(it->second.stamp == *stamp)) {
        if (it != folders_.end()) Drop(it);
        Folder read = Read(dir, *stamp);
        if (!read.complete || read.names.size() > limit) return Lookup(read, dir, folded, shortName);
        it = Keep(dir.native(), std::move(read));
      }
      it->second.checked = operation;
    }
    recent_.splice(recent_.begin(), recent_, it->second.use);
    return Lookup(it->second, dir, folded, shortName);
  }

  bool Change(std::initializer_list<FolderEntryChange> changes, const std::function<bool()>& change) {
    // Only a folder that was current before the change may be brought up to date.
    std::vector<std::pair<std::string, bool>> before;
    for (const auto& c : changes) {
      const std::string dir = c.entry.parent_path().native();
      if (std::any_of(before.begin(), before.end(), [&](const auto& b) { return b.first == dir; })) continue;
      const auto it = folders_.find(dir);
      if (it == folders_.end()) continue;
      const auto stamp = StampOf(dir);
      before.emplace_back(dir, stamp && *stamp == it->second.stamp);
    }
    if (!change()) return false;
    const int savedErrno = errno;
    for (const auto& [dir, current] : before) {
      const auto it = folders_.find(dir);
      if (it == folders_.end()) continue;
      const auto stamp = current ? StampOf(dir) : std::nullopt;
      if (!stamp) {
        Drop(it);
        continue;
      }
      it->second.stamp = *stamp;
      for (const auto& c : changes)
        if (c.entry.parent_path().native() == dir && !Apply(it->second, c)) {
          Drop(it);
          break;
        }
    }
    Trim();
    errno = savedErrno;
    return true;
  }

 private:
  struct Folder {
    FolderStamp stamp;
    std::unordered_map<std::string, std::string> names;  // folded name -> name on disk
    bool twins = false;                                  // names that differ only in case: the later ones are hidden
    bool complete = true;
    // The entries' short names: made when a short name is first looked for, dropped with any
    // change, as one new name may make a short name name two entries.
    std::optional<ShortNameIndex> shortNames;
    unsigned checked = 0;  // the operation in which the stamp was last compared
    std::list<std::string>::iterator use;
  };

  static Folder Read(const fs::path& dir, const FolderStamp& stamp) {
    Folder f;
    f.stamp = stamp;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      std::string folded = FoldedName(name);
      if (!f.names.try_emplace(std::move(folded), std::move(name)).second) f.twins = true;
    }
    f.complete = !ec;
    return f;
  }

  static std::optional<std::string> Lookup(Folder& f, const fs::path& dir, const std::string& folded, bool& shortName) {
    if (const auto it = f.names.find(folded); it != f.names.end()) return it->second;
    // A name of another form never stands for an entry: the common miss (a file about to be
    // made) costs nothing more.
    if (!MayBeShortName(folded)) return std::nullopt;
    if (!f.shortNames) f.shortNames.emplace(EntriesOf(f, dir));
    const std::optional<std::string> longName = f.shortNames->Find(folded);
    if (!longName) return std::nullopt;
    shortName = true;
    return HostNameFromAnsi(*longName);
  }

  static std::vector<std::string> EntriesOf(const Folder& f, const fs::path& dir) {
    std::vector<std::string> entries;
    if (f.twins) {
      // Hidden twins share the short names they stand for.
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(HostNameToAnsi(it->path().filename().string()));
    } else {
      entries.reserve(f.names.size());
      for (const auto& [folded, name] : f.names) entries.push_back(HostNameToAnsi(name));
    }
    return entries;
  }

  // False when the folder must be read again instead.
  bool Apply(Folder& f, const FolderEntryChange& c) {
    f.shortNames.reset();
    std::string name = c.entry.filename().string();
    std::string folded = FoldedName(name);
    if (c.added) {
      const auto [it, added] = f.names.try_emplace(std::move(folded), name);
      if (added)
        ++names_;
      else if (it->second != name)
        f.twins = true;
      return true;
    }
    const auto it = f.names.find(folded);
    if (it == f.names.end() || it->second != name) return true;
    // A hidden twin would come forward now.
    if (f.twins) return false;
    f.names.erase(it);
    --names_;
    return true;
  }

  using Folders = std::unordered_map<std::string, Folder>;

  Folders::iterator Keep(const std::string& dir, Folder f) {
    names_ += f.names.size();
    recent_.push_front(dir);
    f.use = recent_.begin();
    const auto it = folders_.insert_or_assign(dir, std::move(f)).first;
    Trim(&it->second);
    return it;
  }

  void Drop(Folders::iterator it) {
    names_ -= it->second.names.size();
    recent_.erase(it->second.use);
    folders_.erase(it);
  }

  void Trim(const Folder* keep = nullptr) {
    while (names_ > limit && !recent_.empty()) {
      const auto it = folders_.find(recent_.back());
      if (&it->second == keep) break;
      Drop(it);
    }
  }

  Folders folders_;
  std::list<std::string> recent_;  // most recently used first
  std::size_t names_ = 0;
};

FolderNames& FolderNameCache() {
  static FolderNames cache;
  return cache;
}

// The folders resolved before, by the normalized Windows path as it was asked for (names
// that differ only in case may lead to twins). A folder is used again only while its
// Linux path still leads to the same folder (device and inode), looked at once per
// operation; the drive table read again, or this process renaming or removing a folder
// held, drops them all. Every folder held has its parents held too, so a change to any of
// them is seen by looking at the changed entry alone.
class ResolvedFolders {
 public:
  static constexpr std::size_t kMaxFolders = 4096;

  // The Linux folder, when it still is the one found before; stamp gets what it looked at.
  const fs::path* Find(const std::string& windowsFolder, std::optional<FolderStamp>& stamp) {
    const auto it = folders_.find(windowsFolder);
    if (it == folders_.end()) return nullptr;
    Folder& f = it->second;
    const unsigned operation = CurrentOperation();
    if (operation != 0 && f.checked == operation) return &f.path;
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != f.dev || st.st_ino != f.ino) {
      Clear();  // what lies below it is no longer known either
      return nullptr;
    }
    stamp = FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
    f.checked = operation;
    return &f.path;
  }

  void Keep(std::string windowsFolder, const fs::path& linuxFolder) {
    if (folders_.count(windowsFolder) != 0) return;
    struct stat st {};
    if (::stat(linuxFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (folders_.size() >= kMaxFolders) Clear();
    folders_.try_emplace(std::move(windowsFolder), Folder{linuxFolder, st.st_dev, st.st_ino, CurrentOperation()});
    entries_.insert(EntryKey(linuxFolder));
  }

  // An entry made, removed or renamed: a folder held, or a twin of one, may now
  // resolve otherwise.
  void Changed(const fs::path& entry) {
    last_.operation = 0;
    if (!folders_.empty() && entries_.count(EntryKey(entry)) != 0) Clear();
  }

  // The path resolved last, while the operation that resolved it goes on and this process
  // changes nothing: an operation mostly asks for the same file several times in a row.
  struct Last {
    unsigned operation = 0;
    std::string windowsPath;
    fs::path path;
    bool missing = false;
  };
  Last last_;

  // The drive links are what the folders were found through.
  void CheckDrives() {
    const unsigned operation = CurrentOperation();
    if (operation != 0 && drivesChecked_ == operation) return;
    drivesChecked_ = operation;
    const std::uint64_t version = CurrentPrefix().DriveTableVersion();
    if (version != drivesVersion_) Clear();
    drivesVersion_ = version;
  }

  void Clear() {
    folders_.clear();
    entries_.clear();
    last_.operation = 0;
  }

 private:
  struct Folder {
    fs::path path;
    dev_t dev;
    ino_t ino;
    unsigned checked;  // the operation in which it was last found to be the same folder
  };

  static std::string EntryKey(const fs::path& entry) {
    return entry.parent_path().native() + '/' + FoldedName(entry.filename().string());
  }

  std::unordered_map<std::string, Folder> folders_;
  std::unordered_set<std::string> entries_;  // the folders held, their names folded
  std::uint64_t drivesVersion_ = 0;
  unsigned drivesChecked_ = 0;
};

ResolvedFolders& Resolved() {
  static ResolvedFolders resolved;
  return resolved;
}

// Finds the entry of dir whose name matches component without regard to case, else the
// one whose 8.3 name it is (shortName is set then); dirStamp: the folder's stamp when the
// caller has just taken it.
std::optional<fs::path> MatchComponent(const fs::path& dir, const std::string& component,
                                       const std::optional<FolderStamp>& dirStamp, bool& shortName) {
  std::error_code ec;
  fs::path exact = dir / component;
  if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) return exact;
  if (auto name = FolderNameCache().Find(dir, FoldedName(component), dirStamp, shortName)) return dir / *name;
  return std::nullopt;
}

// Makes the folders of relative below base, each matched without regard to case: one that
// Wine (or an earlier layout) made under another spelling stands, and gets no twin.
std::error_code MakeFolderCaseBlind(const fs::path& base, const fs::path& relative) {
  std::error_code ec;
  fs::path dir = base;
  for (const fs::path& part : relative) {
    bool shortName = false;
    if (const auto found = MatchComponent(dir, part.string(), std::nullopt, shortName)) {
      dir = *found;
      continue;
    }
    const fs::path made = dir / part;
    ChangeFolderEntries({{made, true}}, [&] { return fs::create_directory(made, ec) || !ec; });
    if (ec) return ec;
    dir = made;
  }
  return ec;
}

}  // namespace

fs::path DefaultPrefixRoot() {
  if (const char* env = std::getenv("WINEPREFIX"); env && *env) return fs::path(env);
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : "/tmp";
  }
  return fs::path(home) / ".wine";
}

Prefix::Prefix(fs::path root) : root_(std::move(root)) {}

std::string Prefix::UserName() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : "user";
}

void Prefix::EnsureLayout() const {
  layoutError_.clear();
  // A prefix refused for its length is left as it was found.
  if (PathLengthProblem(root_ / "drive_c")) return;
  const auto note = [this](const fs::path& what, const std::error_code& ec) {
    if (ec && layoutError_.empty()) layoutError_ = "cannot make " + what.string() + ": " + ec.message();
  };
  std::error_code ec;
  const fs::path c = root_ / "drive_c";
  fs::create_directories(c, ec);  // a failure is named with the first folder below it
  for (const fs::path& dir : {fs::path("windows/system32"), fs::path("windows/temp"), fs::path("windows/Fonts"),
                              fs::path("users") / UserName() / "Temp"})
    note(c / dir, MakeFolderCaseBlind(c, dir));
  note(root_ / "dosdevices", MakeFolderCaseBlind(root_, "dosdevices"));
  for (const auto& folder : DefaultShellFolders(UserName())) {
    std::string rest = folder.path.substr(3);  // after "C:\"
    std::replace(rest.begin(), rest.end(), '\\', '/');
    note(c / rest, MakeFolderCaseBlind(c, rest));
  }
  MakeDriveLink(root_ / "dosdevices", "c:", "../drive_c", ec);
  note(root_ / "dosdevices" / "c:", ec);
  MakeDriveLink(root_ / "dosdevices", "z:", "/", ec);
  note(root_ / "dosdevices" / "z:", ec);
}

std::optional<std::string> Prefix::PathLengthProblem(const fs::path& c) const {
  // Every Windows path of up to MAX_PATH characters below C: must stay a path the system takes.
  constexpr std::size_t kMaxPath = 260, kSystemLimit = PATH_MAX;
  const std::size_t belowRoot = c.native().size() > root_.native().size() ? c.native().size() - root_.native().size() : 0;
  const std::size_t longestRoot = kSystemLimit - 1 - (kMaxPath - 3) - belowRoot;
  if (root_.native().size() <= longestRoot) return std::nullopt;
  return "The path of the Windows prefix " + root_.string().substr(0, 60) + "... is too long (" +
         std::to_string(root_.native().size()) + " characters): a Windows path of " + std::to_string(kMaxPath) +
         " characters (MAX_PATH) in it would pass the system's limit of " + std::to_string(kSystemLimit) + " bytes (" +
         std::strerror(ENAMETOOLONG) + "). Choose a prefix (WINEPREFIX) of at most " + std::to_string(longestRoot) +
         " characters.";
}

bool Prefix::TooLong() const {
  const std::optional<fs::path> c = DriveRoot('c');
  return PathLengthProblem(c ? *c : root_ / "drive_c").has_value();
}

void Prefix::RequireUsable() const {
  std::error_code ec;
  const std::optional<fs::path> c = DriveRoot('c');
  if (auto tooLong = PathLengthProblem(c ? *c : root_ / "drive_c")) throw PrefixError(*tooLong);
  if (!c || !fs::is_directory(*c, ec)) {
    const std::string why = !layoutError_.empty() ? layoutError_ : "it has no drive C: (dosdevices/c:)";
    throw PrefixError("The Windows prefix " + root_.string() + " cannot be made: " + why);
  }
}

struct Prefix::DriveTable {
  FolderStamp stamp;
  std::vector<Drive> drives;
};

Prefix::~Prefix() = default;

namespace {

std::optional<fs::path> ReadDriveLink(const fs::path& dosdevices, char letter) {
  const fs::path link = dosdevices / std::string{letter, ':'};
  std::error_code ec;
  if (!fs::is_symlink(link, ec) && !fs::is_directory(link, ec)) return std::nullopt;
  fs::path target = fs::is_symlink(link, ec) ? fs::read_symlink(link, ec) : link;
  if (ec) return std::nullopt;
  if (target.is_relative()) target = dosdevices / target;
  return target.lexically_normal();
}

}  // namespace

const std::vector<Prefix::Drive>& Prefix::MappedDrives() const {
  const fs::path dosdevices = root_ / "dosdevices";
  const auto stamp = StampOf(dosdevices);
  if (!stamp) {
    drives_.reset();
    driveTableVersion_ = 0;
    static const std::vector<Drive> none;
    return none;
  }
  if (drives_ && drives_->stamp == *stamp) return drives_->drives;
  // Taken before reading: a change meanwhile leaves the stamp old, never the table.
  static std::uint64_t tablesRead = 0;
  driveTableVersion_ = ++tablesRead;
  auto table = std::make_unique<DriveTable>();
  table->stamp = *stamp;
  for (char letter = 'a'; letter <= 'z'; ++letter)
    if (auto root = ReadDriveLink(dosdevices, letter)) table->drives.push_back({letter, std::move(*root)});
  drives_ = std::move(table);
  return drives_->drives;
}

std::uint64_t Prefix::DriveTableVersion() const {
  MappedDrives();
  return driveTableVersion_;
}

std::optional<fs::path> Prefix::DriveRoot(char letter) const {
  const char lower = AnsiLower(letter);
  if (lower < 'a' || lower > 'z') return std::nullopt;
  for (const Drive& d : MappedDrives())
    if (d.letter == lower) return d.root;
  return std::nullopt;
}

fs::path CurrentPrefixRoot() {
  const auto& slot = CurrentSlot();
  return slot ? slot->Root() : DefaultPrefixRoot();
}

Prefix& CurrentPrefix() {
  auto& slot = CurrentSlot();
  if (!slot) {
    slot = std::make_unique<Prefix>(DefaultPrefixRoot());
    slot->EnsureLayout();
  }
  return *slot;
}

namespace {

void (*&LeaveHook())() {
  static void (*hook)() = nullptr;
  return hook;
}

// What the process holds of the old prefix (its registry) goes back to it first.
void LeavePrefix() {
  if (LeaveHook()) LeaveHook()();
}

}  // namespace

void SetPrefixLeaveHook(void (*hook)()) { LeaveHook() = hook; }

std::string WineArchitecture() {
  if (const char* arch = std::getenv("WINEARCH");
      arch && (std::string_view(arch) == "win32" || std::string_view(arch) == "win64"))
    return arch;
  std::error_code ec;
  const auto onPath = [&ec](const char* program) {
    const char* path = std::getenv("PATH");
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      if (colon > 0 && fs::exists(fs::path(rest.substr(0, colon)) / program, ec)) return true;
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return false;
  };
  if (onPath("wine64") || fs::exists("/usr/lib/wine/wine64", ec)) return "win64";
  // Debian's 32-bit Wine alone makes 32-bit prefixes; any other Wine, or none, 64-bit ones.
  if (fs::exists("/usr/lib/wine/wine", ec)) return "win32";
  return "win64";
}

void SetCurrentPrefix(const fs::path& root) {
  LeavePrefix();
  Resolved().Clear();
  CurrentSlot() = std::make_unique<Prefix>(root);
  CurrentSlot()->EnsureLayout();
  CurrentDirSlot().clear();
}

void ResetCurrentPrefix() {
  LeavePrefix();
  Resolved().Clear();
  CurrentSlot().reset();
  CurrentDirSlot().clear();
}

std::string NormalizeWindowsPath(std::string_view path) {
  std::string full;
  if (path.size() >= 2 && path[1] == ':') {
    full = std::string(path);
  } else if (!path.empty() && IsSeparator(path[0])) {
    if (path.size() > 1 && IsSeparator(path[1])) return {};  // UNC names lead off the machine
    full = GetCurrentDirectory().substr(0, 2) + std::string(path);
  } else {
    full = GetCurrentDirectory() + "\\" + std::string(path);
  }
  const char drive = AnsiUpper(full[0]);
  if (drive < 'A' || drive > 'Z') return {};

  std::vector<std::string> parts;
  std::size_t i = 2;
  while (i < full.size()) {
    while (i < full.size() && IsSeparator(full[i])) ++i;
    std::size_t j = i;
    while (j < full.size() && !IsSeparator(full[j])) ++j;
    std::string part = full.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string out{drive, ':', '\\'};
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '\\';
    out += parts[k];
  }
  return out;
}

std::optional<fs::path> ResolvePath(std::string_view windowsPath) {
  bool missing = false;
  return ResolvePath(windowsPath, missing);
}

std::optional<fs::path> ResolvePath(std::string_view windowsPath, bool& missing) {
  missing = false;
  const std::string norm = NormalizeWindowsPath(windowsPath);
  if (norm.empty()) return std::nullopt;
  ResolvedFolders& resolved = Resolved();
  resolved.CheckDrives();
  const unsigned operation = CurrentOperation();
  if (operation != 0 && resolved.last_.operation == operation && resolved.last_.windowsPath == norm) {
    missing = resolved.last_.missing;
    return resolved.last_.path;
  }

  fs::path current;
  std::optional<FolderStamp> stamp;  // of current, when just taken
  std::size_t i = 3;
  // The deepest folder on the way that is known already; "C:" stands for the root.
  for (std::size_t end = norm.size(); end != std::string::npos && end >= 2; end = norm.rfind('\\', end - 1)) {
    if (const fs::path* known = resolved.Find(norm.substr(0, end), stamp)) {
      current = *known;
      i = end + 1;
      break;
    }
    if (end == 2) break;
  }
  if (current.empty()) {
    auto root = CurrentPrefix().DriveRoot(norm[0]);
    if (!root) return std::nullopt;
    current = std::move(*root);
    resolved.Keep(norm.substr(0, 2), current);
  }

  bool matching = true;  // once a component is missing, the rest cannot exist either
  // What an 8.3 name stands for changes with its folder's other names, which the folders
  // held are not checked for: a folder found through one is looked up each time.
  bool shortName = false;
  while (i < norm.size()) {
    std::size_t j = norm.find('\\', i);
    if (j == std::string::npos) j = norm.size();
    const std::string component = HostNameFromAnsi(norm.substr(i, j - i));
    i = j + 1;
    if (matching) {
      if (auto found = MatchComponent(current, component, stamp, shortName)) {
        current = std::move(*found);
        stamp.reset();
        if (j < norm.size() && !shortName) resolved.Keep(norm.substr(0, j), current);
        continue;
      }
      matching = false;
    }
    current /= component;
  }
  missing = !matching;
  if (operation != 0) resolved.last_ = {operation, norm, current, missing};
  return current;
}

fs::path ResolvePathOrNowhere(std::string_view windowsPath) {
  if (auto p = ResolvePath(windowsPath)) return *p;
  return CurrentPrefix().Root() / "dosdevices" / "unmapped" / "nowhere";
}

std::string ToWindowsPath(const fs::path& linuxPath) { return ToWindowsPath(linuxPath, CurrentPrefix()); }

std::string ToWindowsPath(const fs::path& linuxPath, const Prefix& prefix) {
  const fs::path abs = fs::absolute(linuxPath).lexically_normal();
  std::optional<char> bestDrive;
  std::size_t bestLength = 0;
  fs::path bestRest;
  for (const Prefix::Drive& drive : prefix.MappedDrives()) {
    const fs::path& rootNorm = drive.root;
    auto rel = abs.lexically_relative(rootNorm);
    if (rel.empty() || *rel.begin() == "..") continue;
    const std::size_t len = rootNorm.native().size();
    if (!bestDrive || len > bestLength) {
      bestDrive = drive.letter;
      bestLength = len;
      bestRest = rel;
    }
  }
  if (!bestDrive) {
    bestDrive = 'z';
    bestRest = abs.relative_path();
  }
  std::string out{AnsiUpper(*bestDrive), ':', '\\'};
  bool first = true;
  for (const auto& part : bestRest) {
    if (part == ".") continue;
    if (!first) out += '\\';
    out += HostNameToAnsi(part.string());
    first = false;
  }
  return out;
}

std::string GetCurrentDirectory() {
  auto& dir = CurrentDirSlot();
  if (dir.empty()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    dir = ec ? std::string("C:\\") : ToWindowsPath(cwd);
  }
  return dir;
}

bool ChangeFolderEntries(std::initializer_list<FolderEntryChange> changes, const std::function<bool()>& change) {
  for (const auto& c : changes) Resolved().Changed(c.entry);
  if (!FolderNameCache().Change(changes, change)) return false;
  for (const auto& c : changes)
    if (c.added) NotePlacedEntry(c.entry);
  return true;
}

PathResolutionScope::PathResolutionScope() {
  Operations& ops = OperationState();
  if (ops.open++ == 0) ops.current = ++ops.last == 0 ? ++ops.last : ops.last;
}

PathResolutionScope::~PathResolutionScope() {
  Operations& ops = OperationState();
  if (--ops.open == 0) ops.current = 0;
}

void PathResolutionScope::Forget() {
  Resolved().Clear();
  // Nothing looked at so far in the operation is trusted any more.
  Operations& ops = OperationState();
  if (ops.open > 0) ops.current = ++ops.last == 0 ? ++ops.last : ops.last;
}

void SetCurrentDirectory(std::string_view windowsPath) {
  std::string norm = NormalizeWindowsPath(windowsPath);
  if (!norm.empty()) CurrentDirSlot() = norm;
}

namespace {

// The lock file a holder handed to this program, when the environment names one: a descriptor
// open for writing on the prefix's own lock file, which from now on no further program
// inherits. The variable is used up, so that programs started later are not misled.
int HandedLockFile(const fs::path& file) {
  const char* named = std::getenv(RunLockHandOverVariable);
  if (!named) return -1;
  const std::string_view text(named);
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 0) return -1;
  struct stat held {};
  struct stat own {};
  if (::fstat(fd, &held) != 0 || ::lstat(file.c_str(), &own) != 0 || !S_ISREG(held.st_mode) || !S_ISREG(own.st_mode) ||
      held.st_dev != own.st_dev || held.st_ino != own.st_ino)
    return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::unsetenv(RunLockHandOverVariable);
  return fd;
}

constexpr std::uint32_t kKindBytes[] = {SetupLockByte, UninstallLockByte, RestartLockByte};

// A write lock on one byte of the lock file, as both calls ask for it.
struct flock WriteLockOn(std::uint32_t byte) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  return range;
}

// The run locks this process's objects hold.
std::vector<const PrefixRunLock*>& HeldRunLocks() { return NeverDestroyed<std::vector<const PrefixRunLock*>>(); }

void ForgetHeld(const PrefixRunLock* lock) { std::erase(HeldRunLocks(), lock); }

// Whether path lies at or below folder, both as the system resolves them.
bool LiesIn(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  return std::mismatch(f.begin(), f.end(), p.begin(), p.end()).first == f.end();
}

}  // namespace

PrefixRunLock::PrefixRunLock(const fs::path& prefix, Runner runner)
    : file_(prefix / RunLockFile), runner_(runner), owner_(::getpid()) {
  fd_ = HandedLockFile(file_);
  handedToThis_ = fd_ >= 0;
  // Never through a link: the lock file is created only in the prefix itself.
  if (!handedToThis_) fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  if (handedToThis_ ? TakeOver(runner) : Take(runner)) {
    state_ = State::Held;
    HeldRunLocks().push_back(this);
    return;
  }
  ::close(fd_);
  fd_ = -1;
}

PrefixRunLock::PrefixRunLock(PrefixRunLock&& other) noexcept
    : file_(std::move(other.file_)),
      fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::Failed)),
      runner_(other.runner_),
      holder_(other.holder_),
      error_(other.error_),
      handedToThis_(other.handedToThis_),
      handedOn_(other.handedOn_),
      owner_(other.owner_) {
  std::replace(HeldRunLocks().begin(), HeldRunLocks().end(), static_cast<const PrefixRunLock*>(&other),
               static_cast<const PrefixRunLock*>(this));
}

bool PrefixRunLock::Take(Runner runner) {
  if (LockByte(KindByte(runner))) {
    if (LockByte(RunLockByte)) return true;
    if (state_ == State::Busy) SetHolderFromKinds(runner);
  } else if (state_ == State::Busy) {
    holder_ = runner;
  }
  return false;
}

bool PrefixRunLock::TakeOver(Runner runner) {
  // The run's byte is the holder's, which this program shares; had the holder let it go
  // meanwhile, this takes it as any other program would.
  if (!LockByte(RunLockByte)) {
    if (state_ == State::Busy) SetHolderFromKinds(std::nullopt);
    return false;
  }
  MarkKind(runner);
  return true;
}

void PrefixRunLock::MarkKind(Runner runner) {
  // A refused program holds its kind's byte for a moment: the holder's kind then stays named.
  const State state = state_;
  if (!LockByte(KindByte(runner))) {
    state_ = state;
    error_ = 0;
    return;
  }
  for (const std::uint32_t byte : kKindBytes)
    if (byte != KindByte(runner)) UnlockByte(byte);
}

void PrefixRunLock::SetHolderFromKinds(std::optional<Runner> except) {
  for (const Runner other : {Runner::Setup, Runner::Uninstall, Runner::Restart})
    if (other != except && ByteHeldElsewhere(KindByte(other))) holder_ = other;
}

std::uint32_t PrefixRunLock::KindByte(Runner runner) {
  switch (runner) {
    case Runner::Setup:
      return SetupLockByte;
    case Runner::Uninstall:
      return UninstallLockByte;
    case Runner::Restart:
      break;
  }
  return RestartLockByte;
}

bool PrefixRunLock::LockByte(std::uint32_t byte) {
  struct flock range = WriteLockOn(byte);
  int rc;
  do {
    rc = ::fcntl(fd_, F_OFD_SETLK, &range);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return true;
  error_ = errno;
  state_ = error_ == EAGAIN || error_ == EACCES ? State::Busy : State::Failed;
  return false;
}

void PrefixRunLock::UnlockByte(std::uint32_t byte) {
  struct flock range = WriteLockOn(byte);
  range.l_type = F_UNLCK;
  ::fcntl(fd_, F_OFD_SETLK, &range);
}

bool PrefixRunLock::ByteHeldElsewhere(std::uint32_t byte) const {
  struct flock range = WriteLockOn(byte);
  return ::fcntl(fd_, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

void PrefixRunLock::HandNothing(std::vector<std::string>& environment) {
  const std::string name = std::string(RunLockHandOverVariable) + "=";
  std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(name); });
}

void PrefixRunLock::HandTo(posix_spawn_file_actions_t& actions, std::vector<std::string>& environment) {
  HandNothing(environment);
  if (state_ != State::Held) return;
  // The same descriptor, without its close-on-exec flag, in the program.
  if (posix_spawn_file_actions_adddup2(&actions, fd_, fd_) != 0) return;
  environment.push_back(std::string(RunLockHandOverVariable) + "=" + std::to_string(fd_));
  handedOn_ = true;
}

void PrefixRunLock::TakeBack() {
  if (state_ != State::Held) return;
  handedOn_ = false;
  MarkKind(runner_);
}

PrefixRunLock::~PrefixRunLock() {
  ForgetHeld(this);
  if (fd_ < 0) return;
  // The holder that took the lock lets it go at its end, also where a program it started and
  // that ended left a process behind that shares the file (one that is not ours knows nothing
  // of it). A program it was handed to keeps it while it still runs; a program that was
  // handed it leaves it to the holder that waits for it.
  if (state_ == State::Held && !handedToThis_ && !handedOn_ && owner_ == ::getpid()) {
    UnlockByte(RunLockByte);
    for (const std::uint32_t byte : kKindBytes) UnlockByte(byte);
  }
  ::close(fd_);
}

bool PrefixRunLock::Locks(const fs::path& prefix) const {
  struct stat mine {}, named {};
  return state_ == State::Held && ::fstat(fd_, &mine) == 0 && ::lstat((prefix / RunLockFile).c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool PrefixRunLock::HeldOver(const fs::path& folder) {
  // A forked copy shares the lock but not the run: the holder may still write.
  return std::any_of(HeldRunLocks().begin(), HeldRunLocks().end(), [&](const PrefixRunLock* lock) {
    return lock->state_ == State::Held && lock->owner_ == ::getpid() && LiesIn(folder, lock->file_.parent_path());
  });
}

namespace {
ProgramRunLock*& ProgramLockSlot() {
  static ProgramRunLock* lock = nullptr;
  return lock;
}
}  // namespace

ProgramRunLock::ProgramRunLock(const fs::path& prefix, PrefixRunLock::Runner runner)
    : prefix_(prefix), runner_(runner) {
  lock_.emplace(prefix_, runner_);
  if (!ProgramLockSlot()) ProgramLockSlot() = this;
}

ProgramRunLock::~ProgramRunLock() {
  Release();
  if (ProgramLockSlot() == this) ProgramLockSlot() = nullptr;
}

void ProgramRunLock::Release() {
  if (held()) LeavePrefix();
  lock_.reset();
}

bool ProgramRunLock::Retake() {
  if (lock_ && held()) return true;
  lock_.emplace(prefix_, runner_);
  return held();
}

ProgramRunLock* ProgramRunLock::Current() { return ProgramLockSlot(); }

bool ProgramRunLock::Holds(const fs::path& prefix) {
  const ProgramRunLock* program = ProgramLockSlot();
  return program && program->lock_ && program->lock_->Locks(prefix);
}

PrefixRunLock* ProgramRunLock::HandOverToStartedProgram() {
  ProgramRunLock* program = ProgramLockSlot();
  return program && program->held() ? &*program->lock_ : nullptr;
}

void testing::SetFolderNameLimit(std::size_t names) {
  FolderNameCache().limit = names == 0 ? FolderNames::kMaxNames : names;
}

}  // namespace win
