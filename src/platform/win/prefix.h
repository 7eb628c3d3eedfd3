// The Wine-style prefix that stands for the Windows machine, and Windows paths over it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/prefix_lock_layout.h"

namespace win {

struct PrefixError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Prefix {
 public:
  explicit Prefix(std::filesystem::path root);
  ~Prefix();
  Prefix(const Prefix&) = delete;
  Prefix& operator=(const Prefix&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // Creates the folders and drive links the engine needs where they are missing;
  // what a prefix made by Wine already has is left alone.
  void EnsureLayout() const;
  // Throws PrefixError when the prefix cannot serve: its layout could not be made (the
  // folder and the system's reason), or its paths would pass the system's length limit.
  void RequireUsable() const;
  // Its path leaves no room for Windows paths of MAX_PATH characters within the system's limit.
  bool TooLong() const;
  // The folder a drive letter leads to, or nothing when the prefix maps no such drive.
  std::optional<std::filesystem::path> DriveRoot(char letter) const;
  struct Drive {
    char letter;  // 'a' to 'z'
    std::filesystem::path root;
  };
  // Every drive the prefix maps, in letter order; valid until the next call.
  const std::vector<Drive>& MappedDrives() const;
  // Changes whenever the drive links are read again (they changed), across prefixes too.
  std::uint64_t DriveTableVersion() const;
  // The Windows user name the prefix's profile folders are made for.
  static std::string UserName();

 private:
  struct DriveTable;

  // Why Windows paths below the folder of drive C: would not fit, if they would not.
  std::optional<std::string> PathLengthProblem(const std::filesystem::path& driveC) const;

  std::filesystem::path root_;
  // The first part of the layout that could not be made, with the system's reason.
  mutable std::string layoutError_;
  // The drive links as they were last read; read again when "dosdevices" changed.
  mutable std::unique_ptr<DriveTable> drives_;
  mutable std::uint64_t driveTableVersion_ = 0;
};

// Where the process-wide prefix lies: $WINEPREFIX, else ~/.wine.
std::filesystem::path DefaultPrefixRoot();
// The process-wide prefix: DefaultPrefixRoot(); laid out on first use.
Prefix& CurrentPrefix();
// Where the process-wide prefix lies, without laying it out: a program that may not write the
// prefix yet (it holds no run lock) asks this.
std::filesystem::path CurrentPrefixRoot();
// Points the process at another prefix (tests, tools); its layout is made at once.
void SetCurrentPrefix(const std::filesystem::path& root);
// Forgets the current prefix; the next use takes $WINEPREFIX again.
void ResetCurrentPrefix();
// Called before the process changes or forgets its prefix, to hand back what it holds
// of the old one (the registry keeps one hook here; a layer below cannot call up).
void SetPrefixLeaveHook(void (*hook)());

// The architecture a prefix needs for the Wine installed here, as Wine writes it in the
// registry files: "win64" where a 64-bit Wine is installed or nothing is known, "win32"
// for a 32-bit Wine alone; $WINEARCH decides when set.
std::string WineArchitecture();

// "C:/a/./b\\..\\c" -> "C:\a\c". A relative path is taken from the current
// directory; ".." never climbs above a drive's root. Empty when the path has no
// drive (a UNC name, a bad drive letter).
std::string NormalizeWindowsPath(std::string_view path);

// The Linux path a Windows path names. Each existing component is matched without
// regard to case, else as the 8.3 name GetShortPathName gives an entry (a real entry of
// that name wins); the rest is kept as given. Nothing when no mapped drive leads there.
std::optional<std::filesystem::path> ResolvePath(std::string_view windowsPath);
// As ResolvePath; missing is set when a component was looked for and is not there, so
// the path names nothing (as far as the lookup saw) and need not be looked at again.
std::optional<std::filesystem::path> ResolvePath(std::string_view windowsPath, bool& missing);
// As ResolvePath, but an unresolvable path yields a path that never exists, so
// callers that only test or open get a plain "not found".
std::filesystem::path ResolvePathOrNowhere(std::string_view windowsPath);
// How a Linux path looks from Windows: through the drive whose target holds it
// (the longest match), else Z:.
std::string ToWindowsPath(const std::filesystem::path& linuxPath);
// As ToWindowsPath, through the drives of that prefix (which need not be laid out).
std::string ToWindowsPath(const std::filesystem::path& linuxPath, const Prefix& prefix);

// A name this process adds to or removes from a folder (a file, a folder, either side
// of a rename), as a Linux path.
struct FolderEntryChange {
  std::filesystem::path entry;
  bool added;
};
// Runs change, the system call that makes these changes (true when it succeeded), and
// keeps the case-blind name lookup of their folders current without reading them again.
bool ChangeFolderEntries(std::initializer_list<FolderEntryChange> changes, const std::function<bool()>& change);

// Folders that ResolvePath found are kept for later calls while they stay the same folder
// (checked by device and inode; this process's own removals and renames through the file
// calls drop them), and the names of folders while their stamp stays. While a scope lives
// (one operation), each is looked at once: changes by other programs meanwhile are not
// seen; this process's own changes through the file calls are. Scopes nest.
class PathResolutionScope {
 public:
  PathResolutionScope();
  ~PathResolutionScope();
  PathResolutionScope(const PathResolutionScope&) = delete;
  PathResolutionScope& operator=(const PathResolutionScope&) = delete;
  // What the scopes hold is no longer true (another disk was put in, for one).
  static void Forget();
};

std::string GetCurrentDirectory();
void SetCurrentDirectory(std::string_view windowsPath);

// The run lock of a prefix, taken without waiting and held while the object lives: an
// installation run, an uninstall and the restart's work each take it, so only one of them
// writes the prefix.
// Record locks on bytes of its RunLockFile (open-file-description locks, which Wine's
// locks of a Windows program see): the kernel drops them when the process ends, however
// it ends, so a killed run never blocks the next; programs the run starts do not inherit it,
// unless the holder hands it to one (HandTo).
// The environment variable that names, in a program started by the holder of a run lock,
// the descriptor of the lock file it hands over.
inline constexpr const char* RunLockHandOverVariable = "SONABIRD_RUN_LOCK";

class PrefixRunLock {
 public:
  enum class State { Held, Busy, Failed };  // Busy: another process holds it
  enum class Runner { Setup, Uninstall, Restart };
  // A program that was handed the lock of this prefix (HandTo) holds it at once.
  explicit PrefixRunLock(const std::filesystem::path& prefix, Runner runner = Runner::Setup);
  ~PrefixRunLock();
  PrefixRunLock(PrefixRunLock&& other) noexcept;
  PrefixRunLock& operator=(PrefixRunLock&&) = delete;
  PrefixRunLock(const PrefixRunLock&) = delete;
  PrefixRunLock& operator=(const PrefixRunLock&) = delete;

  State state() const { return state_; }
  // With Busy: what kind of program holds it, when that could be told.
  std::optional<Runner> holder() const { return holder_; }
  // With Failed: why the lock file could not be opened or locked (an errno value).
  int error() const { return error_; }
  const std::filesystem::path& file() const { return file_; }
  // Whether it holds the run lock of that prefix (its lock file, however the path is written).
  bool Locks(const std::filesystem::path& prefix) const;
  // Whether this process holds the run lock of a prefix that folder lies in: every earlier
  // writer of that prefix has ended then.
  static bool HeldOver(const std::filesystem::path& folder);

  // Hands the held lock to the program about to be started with these file actions and this
  // environment: its own PrefixRunLock of the prefix then holds the lock from the holder's,
  // so that no other program takes the prefix between the two. The holder keeps it too
  // while it waits for the program; the holder's lock is then no longer let go when it ends
  // (the program may still run), unless TakeBack is called once the program ended. Without a
  // held lock, it only keeps a hand-over this process was given from reaching the program.
  void HandTo(posix_spawn_file_actions_t& actions, std::vector<std::string>& environment);
  // Keeps a hand-over this process was given from reaching a program it starts.
  static void HandNothing(std::vector<std::string>& environment);
  // The program that was handed the lock has ended: the lock is this holder's again, and its
  // end lets it go even where that program left a process behind that shares it.
  void TakeBack();

 private:
  static std::uint32_t KindByte(Runner runner);
  // Locks one byte of the file without waiting; false with error_ set when it is not taken.
  bool LockByte(std::uint32_t byte);
  void UnlockByte(std::uint32_t byte);
  // Whether another open file holds that byte.
  bool ByteHeldElsewhere(std::uint32_t byte) const;
  // The kind's byte first: whoever then finds the run's byte held can tell who holds it.
  bool Take(Runner runner);
  // On a lock file handed over by the holder that started this program.
  bool TakeOver(Runner runner);
  // Refusals name this kind from now on.
  void MarkKind(Runner runner);
  void SetHolderFromKinds(std::optional<Runner> except);

  std::filesystem::path file_;
  int fd_ = -1;
  State state_ = State::Failed;
  Runner runner_;
  std::optional<Runner> holder_;
  int error_ = 0;
  bool handedToThis_ = false;  // fd_ came from the holder that started this program
  bool handedOn_ = false;      // a program started by this process shares fd_ and may still run
  pid_t owner_ = 0;            // the process that took it: a forked copy never lets it go
};

// The run lock a program holds from its start to its last write. While it is held, the
// program's steps that take the run lock of that prefix (an installation run, the uninstall's
// work) find it held and take nothing more: two locks of one process would turn each other
// away. Before the lock goes, what the process holds of the prefix (its registry) is written
// back and forgotten, so nothing reaches the prefix once another program may hold it.
class ProgramRunLock {
 public:
  ProgramRunLock(const std::filesystem::path& prefix, PrefixRunLock::Runner runner);
  ~ProgramRunLock();
  ProgramRunLock(const ProgramRunLock&) = delete;
  ProgramRunLock& operator=(const ProgramRunLock&) = delete;

  // How the last take went: Held, or who holds the prefix instead.
  const PrefixRunLock& lock() const { return *lock_; }
  bool held() const { return lock_ && lock_->state() == PrefixRunLock::State::Held; }
  // Lets the lock go while a program this one starts takes it (the uninstall program of
  // setup's main form), and takes it again once that has ended: false when another
  // program holds it then (lock() tells who).
  void Release();
  bool Retake();

  // The program's own, while it lives; nullptr without one (tests, tools).
  static ProgramRunLock* Current();
  // Whether this program holds the run lock of that prefix.
  static bool Holds(const std::filesystem::path& prefix);
  // The program starts the one that goes on with its work (Wine's restart starts the
  // resumed setup): the lock to hand to it (PrefixRunLock::HandTo), nullptr without one.
  static PrefixRunLock* HandOverToStartedProgram();

 private:
  std::filesystem::path prefix_;
  PrefixRunLock::Runner runner_;
  std::optional<PrefixRunLock> lock_;
};

namespace testing {
// How many names the case-blind lookups of folders may keep; 0 restores the default.
void SetFolderNameLimit(std::size_t names);
}  // namespace testing

}  // namespace win
