/* Preloaded into a program under test, kills it (SIGKILL, as a power cut or the OOM killer
 * would) at the Nth call of one kind on a path that matches a shell pattern:
 *   SONABIRD_KILL_CALL    "rename" (the destination of rename/renameat/renameat2, or of linkat,
 *                         which gives an unnamed file its name, is matched; the program dies
 *                         before the call) or "create" (open/openat with
 *                         O_CREAT; the program dies right after the file is made)
 *   SONABIRD_KILL_PATTERN fnmatch pattern on the path as the program gives it
 *   SONABIRD_KILL_AT      N, counted from 1 in each process
 *   SONABIRD_KILL_SIGNAL  optional: instead of dying, send this signal ("TERM", "HUP" or "INT")
 *                         to SONABIRD_KILL_TO, "parent" (the program that started this one) or
 *                         "group" (the whole process group), and go on with the call
 * Without the variables it only passes calls on. */
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Counts(const char* call, const char* path) {
  static int seen = 0;
  const char* want = getenv("SONABIRD_KILL_CALL");
  const char* pattern = getenv("SONABIRD_KILL_PATTERN");
  const char* at = getenv("SONABIRD_KILL_AT");
  if (!want || !pattern || !at || !path || strcmp(want, call) != 0) return 0;
  if (fnmatch(pattern, path, 0) != 0) return 0;
  return ++seen == atoi(at);
}

int SignalNamed(const char* name) {
  if (!name) return 0;
  if (strcmp(name, "TERM") == 0) return SIGTERM;
  if (strcmp(name, "HUP") == 0) return SIGHUP;
  if (strcmp(name, "INT") == 0) return SIGINT;
  return 0;
}

void Note(const char* what, const char* call, const char* path) {
  if (write(2, what, strlen(what)) < 0 || write(2, call, strlen(call)) < 0 || write(2, " ", 1) < 0 ||
      write(2, path, strlen(path)) < 0 || write(2, "\n", 1) < 0) {
  }
}

void Die(const char* call, const char* path) {
  if (const int signal = SignalNamed(getenv("SONABIRD_KILL_SIGNAL"))) {
    const char* to = getenv("SONABIRD_KILL_TO");
    Note("kill_at: signalled at ", call, path);
    kill(to && strcmp(to, "group") == 0 ? 0 : getppid(), signal);
    return;
  }
  Note("kill_at: killed at ", call, path);
  raise(SIGKILL);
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

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  if (Counts("rename", to)) Die("rename", to);
  return NEXT(rename)(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  if (Counts("rename", to)) Die("rename", to);
  return NEXT(linkat)(fromDir, from, toDir, to, flags);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  if (Counts("rename", to)) Die("rename", to);
  return NEXT(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  if (Counts("rename", to)) Die("rename", to);
  return NEXT(renameat2)(fromDir, from, toDir, to, flags);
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
