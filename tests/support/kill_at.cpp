/* Preloaded into a program under test, kills it (SIGKILL, as a power cut or the OOM killer
 * would) at the Nth call of one kind on a path that matches a shell pattern:
 *   SONABIRD_KILL_CALL    "rename" (the destination of rename/renameat/renameat2, or of linkat,
 *                         which gives an unnamed file its name, is matched; the program dies
 *                         before the call), "renamed" (the same, the program dies right after
 *                         the call), "create" (open/openat with O_CREAT; the program dies right
 *                         after the file is made), "mkdir" (the folder to make; the program dies
 *                         before the call) or "write" (write to an open file; the program
 *                         dies right after the bytes are written)
 *   SONABIRD_KILL_PATTERN fnmatch pattern on the path as the program gives it (for "write", the
 *                         file's path as the system names it)
 *   SONABIRD_KILL_DATA    for "write": only writes whose bytes hold this text count, as it
 *                         stands or in UTF-16 (little-endian), letter case aside
 *   SONABIRD_KILL_AT      N, counted from 1 in each process
 *   SONABIRD_KILL_SIGNAL  optional: instead of dying, send this signal ("TERM", "HUP" or "INT")
 *                         to SONABIRD_KILL_TO, "parent" (the program that started this one) or
 *                         "group" (the whole process group), and go on with the call; "STOP"
 *                         stops this program itself there, alive with all it holds, and it goes
 *                         on with the call once it is sent SIGCONT
 *   SONABIRD_KILL_PROGRAM optional: fnmatch pattern on the program's file (/proc/self/exe); the
 *                         calls of other programs that inherit the variables do not count
 * Without the variables it only passes calls on. */
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsProgram(const char* pattern) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return false;
  exe[length] = '\0';
  return fnmatch(pattern, exe, 0) == 0;
}

bool ThisProgram() {
  const char* pattern = getenv("SONABIRD_KILL_PROGRAM");
  if (!pattern) return true;
  static const bool matches = IsProgram(pattern);
  return matches;
}

bool Wanted(const char* call) {
  const char* want = getenv("SONABIRD_KILL_CALL");
  return want && strcmp(want, call) == 0 && ThisProgram();
}

int Counts(const char* call, const char* path) {
  static int seen = 0;
  const char* pattern = getenv("SONABIRD_KILL_PATTERN");
  const char* at = getenv("SONABIRD_KILL_AT");
  if (!Wanted(call) || !pattern || !at || !path) return 0;
  if (fnmatch(pattern, path, 0) != 0) return 0;
  return ++seen == atoi(at);
}

int SignalNamed(const char* name) {
  if (!name) return 0;
  if (strcmp(name, "TERM") == 0) return SIGTERM;
  if (strcmp(name, "HUP") == 0) return SIGHUP;
  if (strcmp(name, "INT") == 0) return SIGINT;
  if (strcmp(name, "STOP") == 0) return SIGSTOP;
  return 0;
}

void Note(const char* what, const char* call, const char* path) {
  const auto out = [](const char* text, size_t size) { return ::syscall(SYS_write, 2, text, size) < 0; };
  if (out(what, strlen(what)) || out(call, strlen(call)) || out(" ", 1) || out(path, strlen(path)) || out("\n", 1)) {
  }
}

void Die(const char* call, const char* path) {
  if (const int signal = SignalNamed(getenv("SONABIRD_KILL_SIGNAL"))) {
    if (signal == SIGSTOP) {
      Note("kill_at: stopped at ", call, path);
      raise(SIGSTOP);
      return;
    }
    const char* to = getenv("SONABIRD_KILL_TO");
    Note("kill_at: signalled at ", call, path);
    kill(to && strcmp(to, "group") == 0 ? 0 : getppid(), signal);
    return;
  }
  Note("kill_at: killed at ", call, path);
  raise(SIGKILL);
}

bool SameLetter(unsigned char a, char b) { return tolower(a) == tolower(static_cast<unsigned char>(b)); }

// The text at data[at], one byte a character (step 1) or UTF-16 little-endian (step 2).
bool HoldsAt(const unsigned char* data, size_t size, size_t at, const char* text, size_t step) {
  const size_t length = strlen(text);
  if (at + length * step > size) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!SameLetter(data[at + i * step], text[i])) return false;
    if (step == 2 && data[at + i * step + 1] != 0) return false;
  }
  return true;
}

bool Holds(const void* buffer, size_t size, const char* text) {
  if (!text || !*text) return true;
  const auto* data = static_cast<const unsigned char*>(buffer);
  for (size_t at = 0; at < size; ++at)
    if (HoldsAt(data, size, at, text, 1) || HoldsAt(data, size, at, text, 2)) return true;
  return false;
}

template <typename F>
F* Next(F*, const char* name) {
  return reinterpret_cast<F*>(::dlsym(RTLD_NEXT, name));
}
#define NEXT(name) Next(&::name, #name)

// As the C library: an unnamed file (O_TMPFILE) takes a mode too.
bool NeedsMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

mode_t ModeOf(int flags, va_list args) { return NeedsMode(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0; }

int AfterCreate(int fd, int flags, const char* path) {
  if (fd >= 0 && (flags & O_CREAT) && Counts("create", path)) Die("create", path);
  return fd;
}

// Before a rename ("rename") or after it ("renamed").
template <typename Call>
int Renaming(const char* to, Call call) {
  if (Counts("rename", to)) Die("rename", to);
  const int rc = call();
  if (rc == 0 && Counts("renamed", to)) Die("renamed", to);
  return rc;
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  return Renaming(to, [&] { return NEXT(rename)(from, to); });
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return Renaming(to, [&] { return NEXT(linkat)(fromDir, from, toDir, to, flags); });
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  return Renaming(to, [&] { return NEXT(renameat)(fromDir, from, toDir, to); });
}

int mkdir(const char* path, mode_t mode) {
  if (Counts("mkdir", path)) Die("mkdir", path);
  return NEXT(mkdir)(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  if (Counts("mkdir", path)) Die("mkdir", path);
  return NEXT(mkdirat)(dir, path, mode);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return Renaming(to, [&] { return NEXT(renameat2)(fromDir, from, toDir, to, flags); });
}

ssize_t write(int fd, const void* buffer, size_t size) {
  const ssize_t written = NEXT(write)(fd, buffer, size);
  if (written <= 0 || !Wanted("write") || !Holds(buffer, static_cast<size_t>(written), getenv("SONABIRD_KILL_DATA")))
    return written;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return written;
  path[length] = '\0';
  if (Counts("write", path)) Die("write", path);
  return written;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return AfterCreate(NEXT(open)(path, flags, mode), flags, path);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return AfterCreate(NEXT(open64)(path, flags, mode), flags, path);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return AfterCreate(NEXT(openat)(dir, path, flags, mode), flags, path);
}

}  // extern "C"
