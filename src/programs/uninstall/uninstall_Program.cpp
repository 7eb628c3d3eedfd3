#include "programs/uninstall/uninstall_Program.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/engine_CleanupBatch.h"
#include "setup/AutoPlayKeys.h"
#include "engine/engine_ResumeEntry.h"

namespace uninstall {
namespace {

constexpr const char* kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kPendingRenames = "PendingFileRenameOperations";
constexpr const char* kRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kMachineClasses = "Software\\Classes";
constexpr const char* kClasses = "Software\\Classes\\CLSID";
constexpr const char* kHelpFiles = "SOFTWARE\\Microsoft\\Windows\\Help";
// The copy of the uninstall program that a reinstallation keeps to put back at the next start.
constexpr const char* kUninstallerCopy = "newUnInstall.exe";
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
// The folders that hold programs, as the machine names them.
constexpr const char* kProgramFolderValues[] = {"ProgramFilesDir", "CommonFilesDir", "ProgramFilesDir (x86)",
                                                "CommonFilesDir (x86)"};
// What the setup program puts in the Windows folder for its own work (a library's
// self-registration): it goes once no run-once entry waits to run it.
constexpr const char* kSetupHelpers[] = {"KestrineRegServer32.exe", "KestrineRegServer64.exe"};
// A file that another program holds, or that is running: the running uninstall program's
// own file goes at the next restart.
constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kSharingViolation = 32;
// The registry roots a logged registry component names by number.
constexpr Root kRootsByNumber[] = {Root::ClassesRoot, Root::CurrentConfig, Root::CurrentUser,
                                   Root::DynData,     Root::LocalMachine,  Root::Users};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool SameText(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string WithoutTrailingBackslash(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// The folder a path lies in, without trailing backslash; "" for a drive's root.
std::string ParentFolder(const std::string& path) {
  const auto slash = path.rfind('\\');
  if (slash == std::string::npos || slash < 2) return {};
  return path.substr(0, slash);
}

bool IsDriveRoot(const std::string& path) { return path.size() <= 3; }

// The names among Names that are Prefix followed by a decimal number (or Prefix alone,
// when allowed), in the order of their numbers.
std::vector<std::string> NumberedNames(const std::vector<std::string>& names, std::string_view prefix,
                                       bool prefixAlone) {
  std::vector<std::pair<std::uint64_t, std::string>> found;
  for (const std::string& name : names) {
    if (name.size() < prefix.size() || !SameText(name.substr(0, prefix.size()), prefix)) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty() && !prefixAlone) continue;
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    found.emplace_back(digits.empty() ? 0 : std::stoull(digits), name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> ordered;
  for (auto& f : found) ordered.push_back(std::move(f.second));
  return ordered;
}

std::string Join(const std::string& key, const std::string& sub) { return key + "\\" + sub; }

// A file's path in a folder that may be a drive's root ("C:\").
std::string InFolder(const std::string& folder, const std::string& name) {
  return (folder.ends_with('\\') ? folder : folder + "\\") + name;
}

// Where an entry stands in the log: its key, and its value (none for an entry that is a key).
struct LogPlace {
  std::string key;
  std::string value;
};

struct LoggedFile {
  std::string path;
  bool server = false;   // a COM server of "ActiveX"
  bool program = false;  // a program server, else a library
  LogPlace place;
  bool done = false;  // nothing of it is left to remove
};

// A value as the log names it, with the text the installation wrote.
struct LoggedValue {
  std::string name;
  std::string text;
};

struct LoggedKey {
  Root root = Root::LocalMachine;
  std::string key;
  std::vector<LoggedValue> values;
  LogPlace place;
  bool done = false;
};

// The path of the program in an uninstall command: quoted, or up to its ".exe".
std::string ProgramOfCommand(const std::string& command) {
  const std::string text = Trim(command);
  if (text.starts_with('"')) {
    const auto close = text.find('"', 1);
    return close == std::string::npos ? std::string() : text.substr(1, close - 1);
  }
  const std::string upper = Upper(text);
  for (auto at = upper.find(".EXE"); at != std::string::npos; at = upper.find(".EXE", at + 1))
    if (at + 4 == upper.size() || upper[at + 4] == ' ') return text.substr(0, at + 4);
  return {};
}

// The file of an icon's location: "path,index" without its index.
std::string IconFile(const std::string& location) {
  const auto comma = location.rfind(',');
  if (comma == std::string::npos) return location;
  const std::string index = Trim(location.substr(comma + 1));
  const bool number = !index.empty() && std::all_of(index.begin() + (index[0] == '-' ? 1 : 0), index.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  return number ? location.substr(0, comma) : location;
}

// The words of a command line: blanks separate them, double quotes group them.
std::vector<std::string> CommandWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (const char c : command) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// "\??\C:\x" as the pending moves name a path, "!" first on a target that may be replaced.
std::string FromNtPath(std::string_view path) {
  if (path.starts_with('!')) path.remove_prefix(1);
  if (path.starts_with("\\??\\")) path.remove_prefix(4);
  return std::string(path);
}

struct PendingMove {
  std::string source;
  std::string target;  // empty: the source is deleted
};

// The pending moves as NT keeps them: source and target pairs up to an empty source.
std::vector<PendingMove> ParsePendingMoves(const std::string& list) {
  std::vector<PendingMove> moves;
  std::size_t at = 0;
  const auto next = [&] {
    const std::size_t end = std::min(list.find('\0', at), list.size());
    std::string item = list.substr(at, end - at);
    at = end + 1;
    return item;
  };
  while (at < list.size()) {
    std::string source = next();
    if (source.empty()) break;
    std::string target = at < list.size() ? next() : std::string();
    moves.push_back({std::move(source), std::move(target)});
  }
  return moves;
}

class Uninstaller {
 public:
  Uninstaller(System& system, std::string key) : sys_(system), key_(std::move(key)) {}

  void ReadLog() {
    ReadFiles();
    ReadRegistryKeys();
  }

  // The product's files: what its log names, its uninstall program and the copy of it,
  // each by its full and its short name, noted while they are there to have one.
  void NoteOwnFiles() {
    for (const LoggedFile& file : files_) Own(file.path);
    uninstaller_ = ProgramOfCommand(sys_.ReadText(Root::LocalMachine, key_, "UninstallString").value_or(""));
    if (uninstaller_.empty()) return;
    Own(uninstaller_);
    Own(UninstallerCopy());
  }

  // What the next start would do to bring a file of the product back: the pending moves
  // (NT), the renames of "WININIT.INI" (the 95 family) and the run-once "move" commands.
  // A shared file that stays for other products keeps what waits for it.
  void TakeBackRestartWork() {
    TakeBackPendingMoves();
    TakeBackWininitRenames();
    for (const Root root : {Root::LocalMachine, Root::CurrentUser}) TakeBackRunOnceMoves(root);
  }

  void RemoveFiles() {
    for (LoggedFile& file : files_) {
      const std::size_t problems = problems_.size();
      RemoveFile(file);
      file.done = problems_.size() == problems;
    }
  }

  // Takes the product's use off a shared file's count; true when the file may go.
  bool ReleaseShare(const std::string& path) {
    std::string name = path;
    std::optional<std::uint32_t> count = sys_.ReadDword(Root::LocalMachine, SharedDLLsKey, name);
    if (!count) {
      name = sys_.ShortPath(path);
      if (!name.empty() && !SameText(name, path)) count = sys_.ReadDword(Root::LocalMachine, SharedDLLsKey, name);
    }
    if (!count) return true;
    if (*count > 1) {
      if (!sys_.WriteDword(Root::LocalMachine, SharedDLLsKey, name, *count - 1))
        Problem("the shared count of " + path + " (" + ErrorText() + ")");
      return false;
    }
    const bool remove = !sys_.Exists(path) || sys_.Ask("The shared file\n\n" + path +
                                                       "\n\nis no longer used by any installed program. Do you want "
                                                       "to remove it?\n\nPrograms that still use it may stop working.");
    if (sys_.DeleteValue(Root::LocalMachine, SharedDLLsKey, name))
      touchedMachineKeys_.insert(SharedDLLsKey);
    else
      Problem("the shared count of " + path + " (" + ErrorText() + ")");
    return remove;
  }

  // Only the values the log names; a key goes when nothing is left in it. Deeper keys
  // first, so that a logged key whose only content was a logged key goes too.
  void RemoveRegistryKeys() {
    std::stable_sort(keys_.begin(), keys_.end(), [](const LoggedKey& a, const LoggedKey& b) {
      return std::count(a.key.begin(), a.key.end(), '\\') > std::count(b.key.begin(), b.key.end(), '\\');
    });
    for (LoggedKey& k : keys_) k.done = RemoveLoggedValues(k);
    for (LoggedKey& k : keys_)
      if (sys_.KeyExists(k.root, k.key) && sys_.ValueNames(k.root, k.key).empty() &&
          sys_.SubKeyNames(k.root, k.key).empty() && !sys_.DeleteKey(k.root, k.key)) {
        Problem("the registry key " + RootName(k.root) + "\\" + k.key);
        k.done = false;
      }
  }

  // The AutoPlay player that still names a file of the product: what stood before comes
  // back, or, with nothing (or only the product itself) kept, the product's value goes.
  // Another program that took the player over since keeps it. Runs before the logged keys
  // go, so that those the player's keys leave empty go with them.
  void GiveBackAutoPlay() {
    // Without the machine's classes there is no player to give back; a look at the classes
    // root would make them.
    if (!sys_.KeyExists(Root::LocalMachine, kMachineClasses)) return;
    for (const setup::TAutoPlayBackup& pair : setup::kAutoPlayBackups) {
      const std::string key = WithoutTrailingBackslash(pair.target);
      const std::optional<std::string> current = sys_.ReadText(Root::ClassesRoot, key, "");
      if (!current || !NamesOwnFile(*current)) continue;
      const std::optional<std::string> saved = sys_.ReadText(Root::ClassesRoot, pair.backup, "");
      const bool putBack = saved && !NamesOwnFile(*saved);
      if (!(putBack ? sys_.WriteText(Root::ClassesRoot, key, "", *saved)
                    : sys_.DeleteValue(Root::ClassesRoot, key, ""))) {
        Problem("the default value of HKEY_CLASSES_ROOT\\" + key + " (" + ErrorText() + ")");
        continue;
      }
      if (sys_.KeyExists(Root::ClassesRoot, pair.backup) && !sys_.DeleteKey(Root::ClassesRoot, pair.backup))
        Problem("the registry key HKEY_CLASSES_ROOT\\" + std::string(pair.backup));
    }
  }

  // The machine's keys of shared counts and help files whose last values were the
  // product's: a prefix that Wine made has neither.
  void RemoveEmptiedMachineKeys() {
    for (const std::string& key : touchedMachineKeys_)
      if (sys_.KeyExists(Root::LocalMachine, key) && sys_.ValueNames(Root::LocalMachine, key).empty() &&
          sys_.SubKeyNames(Root::LocalMachine, key).empty() && !sys_.DeleteKey(Root::LocalMachine, key))
        Problem("the registry key HKEY_LOCAL_MACHINE\\" + key);
  }

  // The program runs from its file: on Windows that goes at the next restart.
  void RemoveUninstaller() {
    if (uninstaller_.empty()) return;
    folders_.push_back(ParentFolder(uninstaller_));
    for (const std::string& file : {UninstallerCopy(), uninstaller_}) {
      if (!sys_.Exists(file) || sys_.RemoveFile(file)) continue;
      // Only a file in use waits for the restart: a failing disk would fail it then too.
      const std::uint32_t error = sys_.LastError();
      if (error != kAccessDenied && error != kSharingViolation)
        Problem(file + " (" + sys_.Cause(error) + ")");
      else if (sys_.DeleteAtRestart(file))
        goneAtRestart_.insert(Upper(file));
      else
        Problem(file + " (" + ErrorText() + ")");
    }
  }

  // The folders of the product's files that are now empty, and their parents that
  // become empty, up to the machine's own folders. A folder left with only what goes at
  // the next restart (the running uninstall program) goes then too.
  void RemoveEmptiedFolders() {
    // By the folders the paths lead to, as well as by their spelling: a log entry spelt
    // otherwise (in 8.3) must not lead past them.
    std::unordered_set<std::string> keptNames, keptFolders;
    for (const std::string& folder : MachineFolders()) {
      keptNames.insert(Upper(WithoutTrailingBackslash(folder)));
      if (std::optional<std::string> identity = sys_.FolderIdentity(folder)) keptFolders.insert(std::move(*identity));
    }
    const auto isMachineFolder = [&](const std::string& dir) {
      if (IsDriveRoot(dir) || keptNames.contains(Upper(dir))) return true;
      const std::optional<std::string> identity = sys_.FolderIdentity(dir);
      return identity && keptFolders.contains(*identity);
    };
    std::vector<std::string> folders = DistinctFolders();
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
      return std::count(a.begin(), a.end(), '\\') > std::count(b.begin(), b.end(), '\\');
    });
    for (const std::string& folder : folders)
      for (std::string dir = folder; !dir.empty() && !isMachineFolder(dir); dir = ParentFolder(dir)) {
        if (!sys_.Exists(dir) || sys_.RemoveFolder(dir)) continue;
        std::string cause = ErrorText();
        // Already going at the restart, with the folders above it that could.
        if (goneAtRestart_.contains(Upper(dir))) break;
        const std::vector<std::string> entries = sys_.FolderEntries(dir);
        if (HoldsOnlyWhatGoesAtRestart(dir, entries)) {
          if (sys_.DeleteAtRestart(dir)) {
            goneAtRestart_.insert(Upper(dir));
            continue;
          }
          cause = ErrorText();
        } else if (!entries.empty()) {
          break;  // what the user keeps there keeps the folder
        }
        Problem(dir + " (" + cause + ")");
        failedFolders_.push_back(dir);
        break;
      }
  }

  void RemoveKeyTree(Root root, const std::string& key) {
    for (const std::string& sub : sys_.SubKeyNames(root, key)) RemoveKeyTree(root, Join(key, sub));
    if (!sys_.DeleteKey(root, key)) Problem("the registry key " + RootName(root) + "\\" + key);
  }

  // A killed installation's temporary files beside the product's files, and in the Windows
  // folder where its settings file lies, would stay for good: nothing writes there again.
  void RemoveDeadTemporaries() {
    std::vector<std::string> folders = DistinctFolders();
    folders.push_back(WithoutTrailingBackslash(sys_.WindowsDirectory()));
    for (const std::string& folder : folders)
      if (!folder.empty()) sys_.RemoveDeadTemporaries(folder);
    RemoveSpentCleanupBatches();
  }

  // The clean-up batch of a setup run that was killed or cancelled, once the copy of the setup
  // program and the folder it was for are gone: nothing else would ever remove it.
  void RemoveSpentCleanupBatches() {
    const std::string temp = WithoutTrailingBackslash(sys_.TempDirectory());
    if (temp.empty()) return;
    for (const std::string& name : sys_.FolderEntries(temp)) {
      if (!cleanup_batch::IsBatchName(name)) continue;
      const std::string batch = InFolder(temp, name);
      const std::optional<std::string> text = sys_.ReadSmallFile(batch);
      if (!text || text->size() > cleanup_batch::kMaxSize) continue;
      const std::optional<cleanup_batch::Targets> targets = cleanup_batch::Parse(batch, *text);
      if (targets && !sys_.Exists(targets->program) && !sys_.Exists(targets->folder)) sys_.RemoveFile(batch);
    }
  }

  // The setup program's helpers in the Windows folder, once nothing waits to run them.
  void RemoveSetupHelpers() {
    const std::string windows = WithoutTrailingBackslash(sys_.WindowsDirectory());
    if (windows.empty()) return;
    for (const char* name : kSetupHelpers) {
      const std::string helper = InFolder(windows, name);
      if (!sys_.Exists(helper) || WaitsInRunOnce(helper)) continue;
      if (!sys_.RemoveFile(helper)) Problem(helper + " (" + ErrorText() + ")");
    }
  }

  // With something left to remove, the log keeps what is left, so that the uninstall can be
  // run again for it; what is done leaves the log.
  void ForgetWhatIsDone() {
    // A folder that could not go keeps the entries of its files, which lead a second run to it.
    for (const LoggedFile& file : files_)
      if (file.done && !UnderFailedFolder(file.path)) Forget(file.place);
    for (const LoggedKey& key : keys_)
      if (key.done) Forget(key.place);
    for (const LogPlace& place : halfWritten_) Forget(place);
  }

  // A registry that cannot be written keeps nothing of what was done to it: reported once.
  void SaveRegistry() {
    if (sys_.SaveRegistry() || registryUnsaved_) return;
    registryUnsaved_ = true;
    Problem("the product's entries in the registry, which could not be written (" + ErrorText() + ")");
  }
  bool RegistryUnsaved() const { return registryUnsaved_; }

  const std::vector<std::string>& Problems() const { return problems_; }
  const std::vector<std::string>& Notes() const { return notes_; }

 private:
  std::string UninstallerCopy() const { return ParentFolder(uninstaller_) + "\\" + kUninstallerCopy; }

  void Own(const std::string& path) {
    own_.insert(FileKey(path));
    if (const std::string shortName = sys_.ShortPath(path); !shortName.empty()) {
      own_.insert(Upper(shortName));
      shortNames_[Upper(path)] = Upper(shortName);
    }
  }
  void Disown(const std::string& path) {
    own_.erase(FileKey(path));
    if (const auto found = shortNames_.find(Upper(path)); found != shortNames_.end()) own_.erase(found->second);
  }
  bool IsOwn(const std::string& path) { return own_.contains(FileKey(path)); }

  // A value that names a file of the product: itself, as an icon's location, or as the
  // program of a command.
  bool NamesOwnFile(const std::string& value) {
    const std::string text = Trim(value);
    const std::vector<std::string> words = CommandWords(text);
    return IsOwn(text) || IsOwn(IconFile(text)) || IsOwn(ProgramOfCommand(text)) ||
           (!words.empty() && (IsOwn(words.front()) || IsOwn(IconFile(words.front()))));
  }

  // A file name as Windows compares names: without enclosing blanks and quotes, "/" as "\",
  // an 8.3 name taken back to the long one it stands for, letter case aside.
  std::string FileKey(const std::string& name) {
    std::string path = Trim(name);
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = Trim(path.substr(1, path.size() - 2));
    std::replace(path.begin(), path.end(), '/', '\\');
    // Only a name with a "~" can be a short one; the others cost no look at the disk.
    if (path.find('~') != std::string::npos)
      if (std::string longName = sys_.LongPath(path); !longName.empty()) path = std::move(longName);
    return Upper(path);
  }

  // A move onto a file of the product or of one of its files (a copy that waited for the
  // restart because the file was in use) goes; deletes stay.
  void TakeBackPendingMoves() {
    const std::optional<std::string> list = sys_.ReadMultiText(Root::LocalMachine, kSessionManager, kPendingRenames);
    if (!list) return;
    std::string kept;
    bool takenBack = false;
    for (const PendingMove& move : ParsePendingMoves(*list)) {
      if (!move.target.empty() && (IsOwn(FromNtPath(move.source)) || IsOwn(FromNtPath(move.target)))) {
        takenBack = true;
        RemoveWaitingCopy(FromNtPath(move.source));
        continue;
      }
      kept += move.source + '\0' + move.target + '\0';
    }
    if (!takenBack) return;
    const bool done = kept.empty()
                          ? sys_.DeleteValue(Root::LocalMachine, kSessionManager, kPendingRenames)
                          : sys_.WriteMultiText(Root::LocalMachine, kSessionManager, kPendingRenames, kept + '\0');
    if (!done) Problem("the moves of the product's files at the next restart (" + ErrorText() + ")");
  }

  // Each key is the destination ("NUL" to delete), its value the file that takes its place.
  void TakeBackWininitRenames() {
    const std::string ini = WithoutTrailingBackslash(sys_.WindowsDirectory()) + "\\WININIT.INI";
    if (!sys_.Exists(ini)) return;
    for (const auto& [dest, source] : sys_.IniSection(ini, "Rename")) {
      if (SameText(Trim(dest), "NUL") || !(IsOwn(dest) || IsOwn(source))) continue;
      if (!sys_.DeleteIniKey(ini, "Rename", dest))
        Problem("the rename of " + dest + " in " + ini + " (" + ErrorText() + ")");
      else
        RemoveWaitingCopy(Trim(source));
    }
  }

  // "move [/Y] source dest", as the setup program leaves it for the next start, alone or
  // in the batch file it runs when the system would not move a file in use; such a batch
  // goes with its entry.
  void TakeBackRunOnceMoves(Root root) {
    for (const std::string& name : sys_.ValueNames(root, kRunOnce)) {
      const std::vector<std::string> words = CommandWords(sys_.ReadText(root, kRunOnce, name).value_or(""));
      std::string batch;
      std::vector<std::string> copies;  // what the product's moves would bring in
      bool movesOwnFile = MovesOwnFile(words, copies);
      if (!movesOwnFile && words.size() == 1 && Upper(words[0]).ends_with(".BAT")) {
        batch = words[0];
        const std::string text = sys_.ReadSmallFile(batch).value_or("");
        for (std::size_t at = 0; at < text.size() && !movesOwnFile;) {
          const std::size_t end = std::min(text.find('\n', at), text.size());
          movesOwnFile = MovesOwnFile(CommandWords(Trim(std::string_view(text).substr(at, end - at))), copies);
          at = end + 1;
        }
      }
      if (!movesOwnFile) continue;
      if (!sys_.DeleteValue(root, kRunOnce, name)) {
        Problem("the registry value \"" + name + "\" of " + RootName(root) + "\\" + kRunOnce);
        continue;
      }
      if (!batch.empty()) sys_.RemoveFile(batch);
      for (const std::string& copy : copies) RemoveWaitingCopy(copy);
    }
  }

  // Notes the file that a "move" of a file of the product would bring in.
  bool MovesOwnFile(const std::vector<std::string>& words, std::vector<std::string>& copies) {
    if (words.empty() || !SameText(words[0], "move")) return false;
    std::vector<std::string> paths;
    std::copy_if(words.begin() + 1, words.end(), std::back_inserter(paths),
                 [](const std::string& w) { return !w.starts_with('/'); });
    if (std::none_of(paths.begin(), paths.end(), [&](const std::string& p) { return IsOwn(p); })) return false;
    copies.push_back(paths.front());
    return true;
  }

  // A new copy of a file of the product that waited for the restart to take its place:
  // with the move taken back nothing would ever take it away.
  void RemoveWaitingCopy(const std::string& path) {
    if (path.empty() || !sys_.Exists(path)) return;
    folders_.push_back(ParentFolder(path));
    if (!sys_.RemoveFile(path)) Problem(path + " (" + ErrorText() + ")");
  }

  // A folder that holds something, all of which goes at the next restart.
  bool HoldsOnlyWhatGoesAtRestart(const std::string& dir, const std::vector<std::string>& entries) const {
    return !entries.empty() && std::all_of(entries.begin(), entries.end(), [&](const std::string& name) {
      return goneAtRestart_.contains(Upper(dir + "\\" + name));
    });
  }

  bool UnderFailedFolder(const std::string& path) const {
    return std::any_of(failedFolders_.begin(), failedFolders_.end(),
                       [&](const std::string& dir) { return Upper(path).starts_with(Upper(dir) + "\\"); });
  }

  std::vector<std::string> MachineFolders() {
    std::vector<std::string> folders{sys_.WindowsDirectory(), sys_.SystemDirectory()};
    for (const Root root : {Root::CurrentUser, Root::LocalMachine})
      for (const std::string& name : sys_.ValueNames(root, kShellFolders))
        if (auto path = sys_.ReadText(root, kShellFolders, name)) folders.push_back(*path);
    for (const char* name : kProgramFolderValues)
      if (auto path = sys_.ReadText(Root::LocalMachine, kCurrentVersion, name)) folders.push_back(*path);
    return folders;
  }

  static std::string RootName(Root root) {
    switch (root) {
      case Root::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
      case Root::CurrentUser:
        return "HKEY_CURRENT_USER";
      case Root::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
      case Root::Users:
        return "HKEY_USERS";
      case Root::CurrentConfig:
        return "HKEY_CURRENT_CONFIG";
      case Root::DynData:
        return "HKEY_DYN_DATA";
    }
    return "?";
  }

  void ReadFiles() {
    // The servers first: they are unregistered while their files are still there.
    const std::string activeX = Join(key_, "ActiveX");
    for (const std::string& name : NumberedNames(sys_.ValueNames(Root::LocalMachine, activeX), "File", false)) {
      const std::string entry = sys_.ReadText(Root::LocalMachine, activeX, name).value_or("");
      const auto semicolon = entry.rfind(';');
      if (semicolon == std::string::npos) continue;
      if (std::string path = LoggedPath(entry.substr(0, semicolon)); !path.empty())
        files_.push_back({std::move(path), true, Trim(entry.substr(semicolon + 1)) == "1", {activeX, name}});
    }
    for (const std::string& log : NumberedNames(sys_.SubKeyNames(Root::LocalMachine, key_), "Files", true)) {
      const std::string key = Join(key_, log);
      for (const std::string& name : NumberedNames(sys_.ValueNames(Root::LocalMachine, key), "File", false))
        if (std::string path = LoggedPath(sys_.ReadText(Root::LocalMachine, key, name).value_or("")); !path.empty())
          files_.push_back({std::move(path), false, false, {key, name}});
    }
  }

  // A path as a log entry holds it, hand-edited or not: blanks around it are no part of it.
  static std::string LoggedPath(std::string_view text) { return Trim(text); }

  void ReadRegistryKeys() {
    const std::string log = Join(key_, "RegistryKeys");
    for (const std::string& name : NumberedNames(sys_.SubKeyNames(Root::LocalMachine, log), "RegistryKey", false)) {
      const std::string entry = Join(log, name);
      const std::optional<std::string> logged = sys_.ReadText(Root::LocalMachine, entry, "Key");
      const std::optional<std::uint32_t> root = sys_.ReadDword(Root::LocalMachine, entry, "Root");
      // An installation killed while it wrote the entry: nothing tells which key it meant, and
      // that installation run again logs its component anew.
      if (!logged || !root) {
        notes_.push_back("The registry entry " + name +
                         " of the uninstall information was left half-written by an installation that was stopped; "
                         "it was passed over.");
        halfWritten_.push_back({entry, {}});
        continue;
      }
      std::string key = *logged;
      key.erase(0, key.find_first_not_of('\\'));
      key = WithoutTrailingBackslash(key);
      // A key at a root itself is no key of the product.
      if (key.empty() || *root >= std::size(kRootsByNumber)) {
        Problem("the registry entry " + name + " of the uninstall information names no key");
        continue;
      }
      std::vector<LoggedValue> values;
      const std::string entries = Join(entry, "Entries");
      for (std::string& value : sys_.ValueNames(Root::LocalMachine, entries)) {
        std::string text = sys_.ReadText(Root::LocalMachine, entries, value).value_or("");
        values.push_back({std::move(value), std::move(text)});
      }
      keys_.push_back({kRootsByNumber[*root], key, std::move(values), {entry, {}}});
    }
  }

  void RemoveFile(const LoggedFile& file) {
    folders_.push_back(ParentFolder(file.path));
    if (!ReleaseShare(file.path)) {
      Disown(file.path);
      return;
    }
    if (sys_.Exists(file.path)) {
      // A server that a stopped run already unregistered is passed over, so that the run can
      // be repeated until it finishes. One that stays registered keeps its file for that run.
      if (file.server && IsRegistered(file))
        if (const std::optional<std::string> why =
                file.program ? sys_.UnregisterProgram(file.path) : sys_.UnregisterLibrary(file.path)) {
          Problem("the COM server " + file.path + " could not be unregistered (" + *why + ")");
          return;
        }
      if (!sys_.RemoveFile(file.path)) {
        Problem(file.path + " (" + ErrorText() + ")");
        return;
      }
    } else if (file.server) {
      ForgetWaitingRegistrations(file.path);
    }
    ForgetHelpFile(file.path);
  }

  // The setup program's helper would register a file that is gone at the next start: the
  // entry goes, and with it what keeps the helper.
  void ForgetWaitingRegistrations(const std::string& path) {
    const std::string file = FileKey(path);
    for (const Root root : {Root::LocalMachine, Root::CurrentUser})
      for (const std::string& name : sys_.ValueNames(root, kRunOnce)) {
        const std::vector<std::string> words = CommandWords(sys_.ReadText(root, kRunOnce, name).value_or(""));
        if (words.size() < 2 || !IsSetupHelper(words.front()) || !NamesFile(words.back(), file)) continue;
        if (!sys_.DeleteValue(root, kRunOnce, name))
          Problem("the registry value \"" + name + "\" of " + RootName(root) + "\\" + kRunOnce);
      }
  }

  bool IsSetupHelper(const std::string& program) {
    const std::string windows = WithoutTrailingBackslash(sys_.WindowsDirectory());
    return std::any_of(std::begin(kSetupHelpers), std::end(kSetupHelpers),
                       [&](const char* helper) { return SameText(program, InFolder(windows, helper)); });
  }

  // A help file is registered under its name in capitals with its folder; the registration
  // goes with the file.
  void ForgetHelpFile(const std::string& path) {
    const auto slash = path.rfind('\\');
    if (slash == std::string::npos) return;
    const std::string name = Upper(path.substr(slash + 1));
    const std::optional<std::string> folder = sys_.ReadText(Root::LocalMachine, kHelpFiles, name);
    if (!folder || !SameText(WithoutTrailingBackslash(Trim(*folder)), ParentFolder(path))) return;
    if (sys_.DeleteValue(Root::LocalMachine, kHelpFiles, name))
      touchedMachineKeys_.insert(kHelpFiles);
    else
      Problem("the registry value \"" + name + "\" of HKEY_LOCAL_MACHINE\\" + kHelpFiles);
  }

  // A class names the server's file, or its registration waits in a run-once entry for the
  // next start.
  bool IsRegistered(const LoggedFile& file) {
    const char* serverKey = file.program ? "LocalServer32" : "InprocServer32";
    const std::string name = FileKey(file.path);
    // The classes of the machine and of the user, which the classes root shows together.
    for (const Root root : {Root::LocalMachine, Root::CurrentUser})
      for (const std::string& id : sys_.SubKeyNames(root, kClasses))
        if (NamesFile(sys_.ReadText(root, std::string(kClasses) + "\\" + id + "\\" + serverKey, "").value_or(""), name))
          return true;
    return WaitsInRunOnce(file.path);
  }

  bool WaitsInRunOnce(const std::string& path) {
    const std::string file = FileKey(path);
    for (const Root root : {Root::LocalMachine, Root::CurrentUser})
      for (const std::string& name : sys_.ValueNames(root, kRunOnce))
        if (NamesFile(sys_.ReadText(root, kRunOnce, name).value_or(""), file)) return true;
    return false;
  }

  // The text, its program or one of its words names the file (given by its FileKey).
  bool NamesFile(const std::string& text, const std::string& file) {
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) return false;
    std::vector<std::string> candidates = CommandWords(trimmed);
    candidates.push_back(trimmed);
    candidates.push_back(ProgramOfCommand(trimmed));
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const std::string& c) { return !c.empty() && FileKey(c) == file; });
  }

  // Only the values the log names; true when none of them is left.
  bool RemoveLoggedValues(const LoggedKey& k) {
    if (!sys_.KeyExists(k.root, k.key)) return true;
    bool done = true;
    const std::vector<std::string> present = sys_.ValueNames(k.root, k.key);
    for (const LoggedValue& value : k.values) {
      const bool there =
          std::any_of(present.begin(), present.end(), [&](const std::string& p) { return SameText(p, value.name); });
      if (there && HoldsWhatWasWritten(k, value) && !sys_.DeleteValue(k.root, k.key, value.name)) {
        Problem("the registry value \"" + value.name + "\" of " + RootName(k.root) + "\\" + k.key);
        done = false;
      }
    }
    return done;
  }

  // Another program may have taken the value over since (a file type that a player made
  // its own): it keeps it.
  bool HoldsWhatWasWritten(const LoggedKey& k, const LoggedValue& value) {
    if (const std::optional<std::string> text = sys_.ReadText(k.root, k.key, value.name)) return *text == value.text;
    // The log keeps a number's entry text (mostly empty), not the number.
    if (const std::optional<std::uint32_t> number = sys_.ReadDword(k.root, k.key, value.name))
      return value.text.empty() || value.text == std::to_string(*number);
    return false;
  }

  void Forget(const LogPlace& place) {
    if (place.value.empty())
      RemoveKeyTree(Root::LocalMachine, place.key);
    else if (!sys_.DeleteValue(Root::LocalMachine, place.key, place.value))
      Problem("the registry value \"" + place.value + "\" of HKEY_LOCAL_MACHINE\\" + place.key);
  }

  // The folders of the product's files, each once.
  std::vector<std::string> DistinctFolders() const {
    std::vector<std::string> folders;
    std::unordered_set<std::string> seen;
    for (const std::string& f : folders_)
      if (!f.empty() && seen.insert(Upper(f)).second) folders.push_back(f);
    return folders;
  }

  // The system's own words for the last error, with its number.
  std::string ErrorText() { return sys_.Cause(sys_.LastError()); }
  void Problem(std::string what) { problems_.push_back(std::move(what)); }

  System& sys_;
  std::string key_;
  std::string uninstaller_;
  std::unordered_set<std::string> own_;                      // upper case
  std::unordered_map<std::string, std::string> shortNames_;  // upper case
  std::unordered_set<std::string> goneAtRestart_;            // upper case
  std::unordered_set<std::string> touchedMachineKeys_;       // a value of the product went from them
  std::vector<LoggedFile> files_;
  std::vector<LoggedKey> keys_;
  std::vector<LogPlace> halfWritten_;
  std::vector<std::string> folders_;
  std::vector<std::string> failedFolders_;  // emptied, but they would not go
  std::vector<std::string> problems_;
  std::vector<std::string> notes_;  // what was passed over, not wrong
  bool registryUnsaved_ = false;
};

// Why the uninstall does not run while another program holds the prefix's lock.
std::string LockRefusal(const PrefixLock& lock) {
  const std::string wait = " Wait until it has ended, then run the uninstall again.";
  switch (lock.state) {
    case PrefixLock::State::SetupRuns:
      return "Setup is installing into this computer (" + lock.file + " is locked); nothing is removed while it runs." +
             wait;
    case PrefixLock::State::UninstallRuns:
      return "Another uninstall is running on this computer (" + lock.file + " is locked)." + wait;
    case PrefixLock::State::RestartRuns:
      return "The work of a restart of Windows is being done on this computer (" + lock.file + " is locked)." + wait;
    case PrefixLock::State::OtherRuns:
      return "Another installation or uninstall is running on this computer (" + lock.file + " is locked)." + wait;
    case PrefixLock::State::Failed:
    case PrefixLock::State::Held:
      break;
  }
  return "The uninstall could not lock this computer's installations for its work (" + lock.file +
         "): " + lock.reason + ". Nothing was removed.";
}

// The run-once entry of an installation that finishes after the restart, if one waits.
std::optional<std::string> PendingResume(System& system) {
  return engine::WaitingResume(system.ValueNames(Root::LocalMachine, kRunOnce));
}

}  // namespace

std::string ProductNameArgument(const std::string& arguments) {
  std::string name = Trim(arguments);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = Trim(name.substr(1, name.size() - 2));
  return name;
}

ExitCode Uninstall(System& system, const std::string& productName) {
  // The name picks the key below the uninstall root; a backslash would pick another.
  if (productName.empty() || productName.find('\\') != std::string::npos) {
    system.Tell(
        "Start the uninstall program with the name of the product to remove, for example: uninstall.exe Sonabird32",
        true);
    return NothingDone;
  }
  const PrefixLock lock = system.LockPrefix();
  if (lock.state != PrefixLock::State::Held) {
    system.Tell(LockRefusal(lock), true);
    return NothingDone;
  }
  const std::string key = UninstallRoot + productName;
  if (!system.KeyExists(Root::LocalMachine, key)) {
    system.Tell(productName + " is not installed on this computer: there is no uninstall information for it (" +
                    "HKEY_LOCAL_MACHINE\\" + key + ").",
                true);
    return NothingDone;
  }
  const std::string display = system.ReadText(Root::LocalMachine, key, "DisplayName").value_or(productName);
  // The resume after the restart would finish an installation whose files were gone.
  if (const std::optional<std::string> resume = PendingResume(system)) {
    system.Tell("An installation waits for Windows to restart to finish its work (the run-once entry \"" + *resume +
                    "\"). Restart Windows first, then run the uninstall of " + display + " again.",
                true);
    return NothingDone;
  }
  if (!system.Ask("Are you sure you want to completely remove " + display + " and all of its components?"))
    return NothingDone;

  Uninstaller u(system, key);
  u.ReadLog();
  u.NoteOwnFiles();
  u.RemoveFiles();
  u.TakeBackRestartWork();
  u.GiveBackAutoPlay();
  u.RemoveRegistryKeys();
  u.RemoveEmptiedMachineKeys();
  u.RemoveSetupHelpers();
  // What is done is on disk before the uninstall program goes; with something left, or a
  // registry that cannot be written, the program stays to be run again for it.
  u.SaveRegistry();
  if (u.Problems().empty()) u.RemoveUninstaller();
  u.RemoveDeadTemporaries();
  u.RemoveEmptiedFolders();
  const bool complete = u.Problems().empty();
  if (complete)
    u.RemoveKeyTree(Root::LocalMachine, key);
  else
    u.ForgetWhatIsDone();
  u.SaveRegistry();

  std::string notes;
  for (const std::string& n : u.Notes()) notes += "\n\n" + n;
  if (u.Problems().empty()) {
    system.Tell(display + " was removed from your computer." + notes, false);
    return Removed;
  }
  std::string text = display + " was removed, but these items could not be removed:\n";
  for (const std::string& p : u.Problems()) text += "\n" + p;
  if (!complete || u.RegistryUnsaved())
    text += "\n\nThe uninstall information of " + display +
            " keeps them: run the uninstall again once they can be removed.";
  system.Tell(text + notes, true);
  return PartlyRemoved;
}

AnswerScript::AnswerScript(const std::string& script) {
  std::size_t start = 0;
  while (start <= script.size()) {
    const auto comma = std::min(script.find(',', start), script.size());
    const std::string word = Upper(Trim(std::string_view(script).substr(start, comma - start)));
    if (!word.empty()) answers_.push_back(word == "YES" || word == "Y");
    start = comma + 1;
  }
}

bool AnswerScript::Next() { return next_ < answers_.size() && answers_[next_++]; }

}  // namespace uninstall
