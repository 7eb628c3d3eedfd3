// The prefix's Wine server (whether it runs, waiting for its end) and Wine processes
// started on the prefix without a shell.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

class PrefixRunLock;

// The folders in which a server of the prefix would hold its lock: "server-<dev>-<ino>"
// (the prefix folder's device and inode in hex) under ".wine-<uid>", and under the folder
// that the prefix's file "wineserver" names where Wine's build keeps one; both in $TMPDIR
// when it is set (an absolute path), else in "/tmp", as Wine looks for them.
std::vector<std::filesystem::path> WineServerFolders(const std::filesystem::path& prefix);
// Whether a Wine server of the prefix runs now: it holds the lock of its folder's "lock".
bool WineServerRunning(const std::filesystem::path& prefix);
// Waits, as "wineserver -w" does, until no server of the prefix runs; pump runs between
// the looks, so that a window stays alive meanwhile.
void WaitForWineServer(const std::filesystem::path& prefix, const std::function<void()>& pump = {});

// What runs while this process waits for a Wine program or server and the caller gave no pump
// of its own: the application's message pump, so that its windows repaint and take clicks.
// An empty one removes it.
void SetWaitPump(std::function<void()> pump);
// Runs pump, else the installed one, then sleeps a moment: one turn of a wait.
void WaitTurn(const std::function<void()>& pump = {});

// The executable file of that name on the PATH.
std::optional<std::filesystem::path> FindOnPath(std::string_view name);

// A process of wine on a prefix: "wine" with args, WINEPREFIX set to the prefix, and
// WINEDEBUG=-all unless the user set WINEDEBUG (a quiet one always has it).
class WineProcess {
 public:
  struct Options {
    std::filesystem::path directory;   // empty: the current one
    bool quiet = false;                // output and Wine's diagnostics go nowhere
    bool windowless = false;           // no display reaches it: Wine shows no window
    int input = -1;                    // not -1: the descriptor that becomes its standard input
    int outputPipe = -1;               // not -1: the descriptor that becomes its standard output
    PrefixRunLock* runLock = nullptr;  // not null: handed to it, and through Wine to what it starts
  };
  // Nothing when wine is not on the PATH or cannot be started.
  static std::optional<WineProcess> Start(const std::filesystem::path& prefix, const std::vector<std::string>& args,
                                          const Options& options);
  WineProcess(WineProcess&& other) noexcept;
  WineProcess& operator=(WineProcess&& other) noexcept;
  WineProcess(const WineProcess&) = delete;
  WineProcess& operator=(const WineProcess&) = delete;
  ~WineProcess();  // waits for a process still running

  pid_t Pid() const { return pid_; }
  // Gives the process up without waiting; the caller reaps it.
  pid_t Detach() {
    const pid_t pid = pid_;
    pid_ = -1;
    return pid;
  }
  // Whether it has ended; never blocks.
  bool Ended();
  // Waits for the end; the exit code, or -1 when it was killed by a signal.
  int Wait();
  // The signal that killed it; 0 while it runs or when it exited.
  int Signal() const { return signal_; }

 private:
  explicit WineProcess(pid_t pid) : pid_(pid) {}
  void Ending(pid_t waited, int status);
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  int signal_ = 0;
};

// Whether the folder is a made prefix: it holds the machine's hive ("system.reg"). A folder
// without one (new from mkdir, or holding only a user's hive) is not made yet.
bool PrefixMade(const std::filesystem::path& prefix);

// Makes the prefix with Wine's own "wineboot --init", quietly and without a window (Wine's
// own "being updated" box would cover ours), and waits until Wine has written it (its
// server ended); pump runs meanwhile. What the folder holds already stays. Throws
// PrefixError naming the folder and the cause when Wine cannot be started or leaves no
// machine hive behind (a full disk, a folder it may not write).
void MakePrefixWithWine(const std::filesystem::path& prefix, const std::function<void()>& pump);

namespace testing {
// Answers whether the server of a prefix runs instead of its lock; empty restores the lock.
using WineServerProbe = std::function<bool(const std::filesystem::path& prefix)>;
void SetWineServerProbe(WineServerProbe probe);
}  // namespace testing

}  // namespace win
