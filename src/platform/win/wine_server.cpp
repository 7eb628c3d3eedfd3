#include "platform/win/wine_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/win/codepage.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"

extern char** environ;

namespace fs = std::filesystem;

namespace win {
namespace {

std::function<void()>& WaitPumpSlot() {
  static std::function<void()> pump;
  return pump;
}

testing::WineServerProbe& ProbeSlot() {
  static testing::WineServerProbe probe;
  return probe;
}

// Where Wine makes its servers' folders: $TMPDIR when set (as many desktops and sandboxes
// set it), else /tmp. A server found anywhere else would not be the one Wine talks to.
fs::path ServerRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? fs::path(tmp) : fs::path("/tmp");
}

// The name the prefix's file "wineserver" gives its server's folder under that root; only
// a plain name counts, so that the file can never point the look elsewhere.
std::optional<std::string> NamedServerFolder(const fs::path& prefix) {
  std::ifstream in(prefix / "wineserver");
  std::string name;
  if (!in || !std::getline(in, name)) return std::nullopt;
  while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return std::nullopt;
  return name;
}

// Another process holds a lock on the file: the test lock that Wine's own tools make.
bool LockTaken(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool taken = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return taken;
}

}  // namespace

std::vector<fs::path> WineServerFolders(const fs::path& prefix) {
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0) return {};
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const fs::path root = ServerRoot();
  std::vector<fs::path> folders{root / (".wine-" + std::to_string(::getuid())) / name};
  if (auto named = NamedServerFolder(prefix)) folders.push_back(root / *named / name);
  return folders;
}

bool WineServerRunning(const fs::path& prefix) {
  if (const auto& probe = ProbeSlot()) return probe(prefix);
  for (const fs::path& folder : WineServerFolders(prefix))
    if (LockTaken(folder / "lock")) return true;
  return false;
}

void SetWaitPump(std::function<void()> pump) { WaitPumpSlot() = std::move(pump); }

void WaitTurn(const std::function<void()>& pump) {
  if (pump)
    pump();
  else if (const auto& installed = WaitPumpSlot())
    installed();
  // Short enough that a click is answered at once, long enough to cost nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void WaitForWineServer(const fs::path& prefix, const std::function<void()>& pump) {
  while (WineServerRunning(prefix)) WaitTurn(pump);
}

std::optional<fs::path> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      std::error_code ec;
      if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate, ec)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------

std::optional<WineProcess> WineProcess::Start(const fs::path& prefix, const std::vector<std::string>& args,
                                              const Options& options) {
  const std::optional<fs::path> wine = FindOnPath("wine");
  if (!wine) return std::nullopt;
  std::vector<std::string> argList{"wine"};
  argList.insert(argList.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argList) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env{"WINEPREFIX=" + prefix.string()};
  // Wine's diagnostics would land on the user's terminal; a user who asks for them
  // (WINEDEBUG set) gets them, unless the start is a quiet one.
  const char* debug = std::getenv("WINEDEBUG");
  const bool silence = options.quiet || !debug || !*debug;
  if (silence) env.emplace_back("WINEDEBUG=-all");
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "WINEPREFIX=", 11) == 0) continue;
    // Without a display Wine opens no window at all.
    if (options.windowless && (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0))
      continue;
    if (silence && std::strncmp(*e, "WINEDEBUG=", 10) == 0) continue;
    env.emplace_back(*e);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.runLock)
    options.runLock->HandTo(actions, env);
  else
    PrefixRunLock::HandNothing(env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::error_code ec;
  if (!options.directory.empty() && fs::is_directory(options.directory, ec))
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  if (options.quiet) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.input >= 0) posix_spawn_file_actions_adddup2(&actions, options.input, STDIN_FILENO);
  if (options.outputPipe >= 0) posix_spawn_file_actions_adddup2(&actions, options.outputPipe, STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, wine->c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return WineProcess(pid);
}

WineProcess::WineProcess(WineProcess&& other) noexcept
    : pid_(other.pid_), exitCode_(other.exitCode_), signal_(other.signal_) {
  other.pid_ = -1;
}

WineProcess& WineProcess::operator=(WineProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) Wait();
    pid_ = other.pid_;
    exitCode_ = other.exitCode_;
    signal_ = other.signal_;
    other.pid_ = -1;
  }
  return *this;
}

WineProcess::~WineProcess() {
  if (pid_ > 0) Wait();
}

namespace {

// What keeps the folder from taking a prefix: it cannot be made or written, or its filesystem
// has no room left for even the registry; nothing when none of these holds.
std::optional<std::string> WriteProblem(const fs::path& folder) {
  // A folder Wine could not make is judged by the nearest one that is there.
  std::error_code ec;
  fs::path there = folder;
  while (!fs::exists(there, ec) && there.has_relative_path()) there = there.parent_path();
  if (!fs::is_directory(there, ec)) return std::strerror(ENOTDIR);
  if (::access(there.c_str(), W_OK) != 0) return std::strerror(errno);
  struct statvfs vfs {};
  // Less than a hive's worth: what Wine still had to write found no room.
  constexpr unsigned long long kLeastRoom = 1ULL << 20;
  if (::statvfs(there.c_str(), &vfs) != 0) return std::nullopt;
  const unsigned long long room = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  if (room >= kLeastRoom) return std::nullopt;
  return std::string(std::strerror(ENOSPC)) + ", " + std::to_string(room / 1024) + " KB free on its filesystem";
}

}  // namespace

bool PrefixMade(const fs::path& prefix) {
  std::error_code ec;
  return fs::exists(prefix / "system.reg", ec);
}

void MakePrefixWithWine(const fs::path& prefix, const std::function<void()>& pump) {
  std::optional<WineProcess> boot =
      WineProcess::Start(prefix, {"wineboot", "--init"}, {.quiet = true, .windowless = true});
  // Messages are ANSI text: a folder's name is written as the program sees it.
  const std::string folder = HostTextToAnsi(prefix.string());
  if (!boot) throw PrefixError("Wine could not make the Windows prefix " + folder + ": \"wine\" could not be started.");
  while (!boot->Ended()) WaitTurn(pump);
  WaitForWineServer(prefix, pump);
  // What was read of the prefix before (the status window's language) is read again from
  // Wine's hives.
  ReloadRegistry();
  if (PrefixMade(prefix)) return;
  // Wine is quiet here (its output would land on the user's terminal): what keeps the folder
  // from taking a prefix is the cause a user can act on; how wineboot ended backs it up.
  const int code = boot->Wait();
  const std::string ended =
      code >= 0 ? "ended with code " + std::to_string(code) : "was ended by signal " + std::to_string(boot->Signal());
  const std::string how = "\"wineboot --init\" " + ended + " and left no system.reg";
  const std::optional<std::string> cause = WriteProblem(prefix);
  throw PrefixError("Wine could not make the Windows prefix " + folder + ": " +
                    (cause ? *cause + " (" + how + ")" : how) + ".");
}

void WineProcess::Ending(pid_t waited, int status) {
  const bool exited = waited == pid_ && WIFEXITED(status);
  exitCode_ = exited ? WEXITSTATUS(status) : -1;
  signal_ = waited == pid_ && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool WineProcess::Ended() {
  if (exitCode_ || pid_ <= 0) return true;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return false;
  Ending(r, status);
  return true;
}

int WineProcess::Wait() {
  if (exitCode_ || pid_ <= 0) return exitCode_.value_or(-1);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  Ending(r, status);
  return *exitCode_;
}

namespace testing {
void SetWineServerProbe(WineServerProbe probe) { ProbeSlot() = std::move(probe); }
}  // namespace testing

}  // namespace win
