// The loader program, a distribution's "setup.exe": unpacks "setup.1" (beside it, or
// inside itself when it is the self-extracting program) into a private temporary folder,
// runs the setup program from there and removes the folder again, unless the run ended
// for a restart: the run after the restart starts the setup program from there, and its
// clean-up removes the folder.
//
// It stands alone (the standard library, zlib and the date arithmetic of platform/win):
// it must stay small, and it must not touch a Windows prefix before the setup program does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cmp_TInstall_sfx.h"
#include "engine/loader_folder.h"
#include "platform/win/datetime.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kPrologueSize = 5;
constexpr std::int64_t kHeaderSize = 172;
constexpr std::size_t kNameCapacity = 100;

// A failure the user is told about; the loader ends with exit code 2.
struct LoaderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::int32_t Int32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

class InputFile {
 public:
  explicit InputFile(const fs::path& path) : path_(path), in_(path, std::ios::binary) {
    if (!in_) throw LoaderError("cannot open " + path.string() + ": " + std::strerror(errno));
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::int64_t>(in_.tellg());
  }
  std::int64_t Size() const { return size_; }
  const fs::path& Path() const { return path_; }
  std::vector<std::uint8_t> Read(std::int64_t at, std::int64_t count) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    in_.clear();
    in_.seekg(at);
    in_.read(reinterpret_cast<char*>(bytes.data()), count);
    if (in_.gcount() != count) throw LoaderError("cannot read " + path_.string());
    return bytes;
  }

 private:
  fs::path path_;
  std::ifstream in_;
  std::int64_t size_ = 0;
};

// Where "setup.1" lies: a whole file, or a part of the self-extracting program.
struct SetupArchive {
  fs::path file;
  std::int64_t start = 0;
  std::int64_t end = 0;  // one past the last byte
  bool selfExtracting = false;
};

// The trailer at the end of the loader's own file; nothing for a plain loader.
std::optional<engine::TSfxTrailer> OwnTrailer(InputFile& self) {
  const auto size = static_cast<std::int64_t>(engine::TSfxTrailer::Size);
  if (self.Size() < size) return std::nullopt;
  const std::vector<std::uint8_t> raw = self.Read(self.Size() - size, size);
  engine::TSfxTrailer::Bytes bytes{};
  std::copy(raw.begin(), raw.end(), bytes.begin());
  const std::optional<engine::TSfxTrailer> trailer = engine::TSfxTrailer::Load(bytes);
  if (trailer && !trailer->FitsFile(self.Size()))
    throw LoaderError(self.Path().string() +
                      " is damaged: its self-extraction information points outside the file. Copy or download the "
                      "distribution again.");
  return trailer;
}

std::uint64_t UInt(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t bytes) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < bytes; ++i) u |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return u;
}

// Where the loader's own program ends in its file (its ELF headers, tables and segments):
// a self-extracting program has the archives and the trailer behind that.
std::int64_t ProgramEnd(InputFile& self) {
  constexpr std::int64_t kElfHeader = 64;
  if (self.Size() < kElfHeader) return self.Size();
  const std::vector<std::uint8_t> h = self.Read(0, kElfHeader);
  if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' || h[4] != 2) return self.Size();
  std::uint64_t end = UInt(h, 0x28, 8) + UInt(h, 0x3A, 2) * UInt(h, 0x3C, 2);  // section headers
  const std::uint64_t phoff = UInt(h, 0x20, 8), phentsize = UInt(h, 0x36, 2), phnum = UInt(h, 0x38, 2);
  if (phentsize < 0x28 || phoff + phentsize * phnum > static_cast<std::uint64_t>(self.Size())) return self.Size();
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::vector<std::uint8_t> ph =
        self.Read(static_cast<std::int64_t>(phoff + i * phentsize), static_cast<std::int64_t>(phentsize));
    end = std::max(end, UInt(ph, 0x08, 8) + UInt(ph, 0x20, 8));
  }
  return static_cast<std::int64_t>(std::min<std::uint64_t>(end, static_cast<std::uint64_t>(self.Size())));
}

SetupArchive FindSetupArchive(const fs::path& self) {
  InputFile own(self);
  if (const std::optional<engine::TSfxTrailer> t = OwnTrailer(own))
    return {self, t->SetupStart, std::int64_t{t->SetupEnd} + 1, true};
  const fs::path beside = self.parent_path() / "setup.1";
  std::error_code ec;
  // Bytes behind the program but no trailer: a self-extracting program whose end was
  // changed or cut off, not a loader that looks for "setup.1" beside it.
  if (!fs::exists(beside, ec) && ProgramEnd(own) < own.Size())
    throw LoaderError(self.string() +
                      " is damaged: its self-extraction information at the end of the file is missing (the file "
                      "was changed or cut short). Copy or download the distribution again.");
  InputFile archive(beside);
  return {beside, 0, archive.Size(), false};
}

// The name part of an archive entry's source path; refused when it could leave the folder.
std::string EntryName(const std::vector<std::uint8_t>& header) {
  const std::size_t length = header[20];
  if (length == 0 || length > kNameCapacity) throw LoaderError("an entry of setup.1 has no valid name");
  const std::string path(reinterpret_cast<const char*>(header.data()) + 21, length);
  const std::size_t cut = path.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
    throw LoaderError("setup.1 holds an entry with the unusable name " + path);
  return name;
}

double DoubleAt(const std::vector<std::uint8_t>& b, std::size_t at) {
  const std::uint64_t bits = UInt(b, at, 8);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The file gets the date its entry keeps, as the engine's extraction gives it: a second
// run of one distribution then unpacks the same setup program file, whose install record
// it finds again. A date a file cannot have is left as the unpacking's; so is one that
// cannot be set, which costs only the reuse of that record.
void SetEntryDate(const fs::path& target, double fileDate) {
  const win::DosFileDate date = win::DateTimeToFileDate(fileDate);
  if (date == -1) return;
  const timespec times[2] = {{0, UTIME_OMIT}, {win::FileDateToUnix(date), 0}};
  (void)::utimensat(AT_FDCWD, target.c_str(), times, 0);
}

void Inflate(const std::vector<std::uint8_t>& stream, const fs::path& target, std::int64_t expectedSize, mode_t mode) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw LoaderError("cannot create " + target.string() + ": " + std::strerror(errno));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    ::close(fd);
    throw LoaderError("cannot start decompressing");
  }
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::vector<std::uint8_t> out(64 * 1024);
  std::int64_t written = 0;
  int rc = Z_OK;
  bool ok = true;
  while (ok && rc != Z_STREAM_END) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t n = out.size() - z.avail_out;
    ok = (rc == Z_OK || rc == Z_STREAM_END) && (n > 0 || rc == Z_STREAM_END) &&
         ::write(fd, out.data(), n) == static_cast<ssize_t>(n);
    written += static_cast<std::int64_t>(n);
  }
  inflateEnd(&z);
  ok = ::close(fd) == 0 && ok;
  if (!ok || written != expectedSize) throw LoaderError("setup.1 is damaged: cannot unpack " + target.string());
}

// Unpacks every entry into Folder; the first, the setup program, becomes executable.
// Returns the setup program's path.
fs::path Unpack(const SetupArchive& where, const fs::path& folder) {
  InputFile in(where.file);
  const std::int64_t length = where.end - where.start;
  const auto damaged = [&](const std::string& what) {
    return LoaderError("setup.1 in " + where.file.string() + " is damaged: " + what);
  };
  if (length < kPrologueSize) throw damaged("too short");
  const std::vector<std::uint8_t> prologue = in.Read(where.start, kPrologueSize);
  const std::int32_t count = Int32At(prologue, 0);
  if (prologue[4] != 0) throw damaged("it is a disk volume");
  if (count < 1 || count > (length - kPrologueSize) / kHeaderSize) throw damaged("bad file count");
  fs::path setupProgram;
  std::int64_t at = kPrologueSize;
  for (std::int32_t i = 0; i < count; ++i) {
    if (at < kPrologueSize || at > length - kHeaderSize) throw damaged("a header lies outside the archive");
    const std::vector<std::uint8_t> header = in.Read(where.start + at, kHeaderSize);
    const std::int64_t dataEnd = Int32At(header, 16);
    const std::int64_t next = Int32At(header, 124);
    const std::int64_t size = Int32At(header, 128);
    const std::int64_t dataStart = Int32At(header, 132);
    const std::int64_t compressed = Int32At(header, 136);
    if (dataStart < 0 || dataEnd < dataStart || dataEnd >= length || dataEnd - dataStart + 1 != compressed || size < 0)
      throw damaged("a file's data lies outside the archive");
    const fs::path target = folder / EntryName(header);
    Inflate(in.Read(where.start + dataStart, compressed), target, size, i == 0 ? 0700 : 0600);
    SetEntryDate(target, DoubleAt(header, 4));
    if (i == 0) setupProgram = target;
    at = next;
  }
  return setupProgram;
}

// A new folder that only this user can enter, with the marker in it.
fs::path MakePrivateFolder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = (fs::path(tmp && *tmp ? tmp : "/tmp") / "sonabird-loader-").string();
  std::string pattern;
  for (;;) {
    pattern = base + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
      throw LoaderError(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    // The setup program offers a command window to remove a folder whose path holds "LZH";
    // a random name must not ask for that.
    std::string drawn = pattern.substr(base.size());
    std::transform(drawn.begin(), drawn.end(), drawn.begin(), [](unsigned char c) { return std::tolower(c); });
    if (drawn.find("lzh") == std::string::npos) break;
    ::rmdir(pattern.c_str());
  }
  const fs::path folder = pattern;
  std::ofstream(folder / engine::LoaderFolderMarker) << "Made by the setup loader; removed with this folder.\n";
  return folder;
}

// ---- Requests to end: the setup program gets them, the loader stays to clean up after it ----

// What a closed terminal, a Ctrl+C and a plain "kill" send.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
std::atomic<int> endRequested{0};  // the last of them that came
std::atomic<pid_t> setupProgram{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "used from a signal handler");

void RelayEndSignal(int signal) {
  endRequested.store(signal);
  if (const pid_t child = setupProgram.load(); child > 0) ::kill(child, signal);
}

// From the start on, so that no request ends the loader with its folder left behind; a
// signal ignored on entry (nohup) stays ignored, for the setup program too.
void CatchEndSignals() {
  for (const int signal : kEndSignals) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction relay {};
    relay.sa_handler = RelayEndSignal;
    sigemptyset(&relay.sa_mask);
    relay.sa_flags = SA_RESTART;
    ::sigaction(signal, &relay, nullptr);
  }
}

sigset_t EndSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndSignals) sigaddset(&set, signal);
  return set;
}

// Starts the setup program with the end signals held back until its process id is known,
// so that none comes between and is lost; the program itself starts with them let through.
pid_t SpawnSetupProgram(const std::string& name, char* const* argv) {
  if (const int signal = endRequested.load())
    throw LoaderError(std::string("asked to end (") + strsignal(signal) + ") before the setup program started");
  const sigset_t ends = EndSignalSet();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &ends, &before);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &before);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, name.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (rc == 0) setupProgram.store(pid);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (rc != 0) throw LoaderError("cannot start " + name + ": " + std::strerror(rc));
  return pid;
}

// Runs Program with Arguments (no shell) and waits; its exit code, or 128 + the signal.
int RunAndWait(const fs::path& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> args = arguments;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = SpawnSetupProgram(name, argv.data());
  // The terminal's quit key reaches the setup program too; the loader stays to clean up after it.
  struct sigaction ignore {};
  struct sigaction oldQuit {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  setupProgram.store(0);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  if (done < 0) throw LoaderError("lost the setup program");
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const char* abbrev = sigabbrev_np(signal);
  std::fprintf(stderr, "setup: the setup program %s ended abnormally: signal %d, SIG%s (%s)\n", name.c_str(), signal,
               abbrev ? abbrev : "?", strsignal(signal));
  // As a shell reports a program that a signal ended.
  return 128 + signal;
}

// The setup program's command after a restart names it in Folder: the folder must stay
// until that run has ended and removed it.
bool ResumeWaitsIn(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / engine::LoaderResumeMark, ec);
}

int Load(int argc, char** argv) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw LoaderError("cannot find the loader's own file");
  const fs::path distribution = self.parent_path();
  const bool toDisk = argc > 1 && std::strcmp(argv[1], "*TODISK") == 0;
  const SetupArchive archive = FindSetupArchive(self);
  if (toDisk && !archive.selfExtracting)
    throw LoaderError("*TODISK copies a self-extracting setup program onto floppy disks; this one is not");
  const fs::path folder = MakePrivateFolder();
  int code = 2;
  try {
    const fs::path setup = Unpack(archive, folder);
    const std::string source = "-s" + distribution.string();
    const std::string self_name = "-e" + self.filename().string();
    std::vector<std::string> args;
    if (toDisk)
      args = {"-f", self_name, source};
    else if (archive.selfExtracting)
      args = {source, "-c", self_name};
    else
      args = {source, "-c"};
    code = RunAndWait(setup, args);
  } catch (...) {
    fs::remove_all(folder, ec);
    throw;
  }
  if (!ResumeWaitsIn(folder)) fs::remove_all(folder, ec);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  CatchEndSignals();
  try {
    return Load(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setup: %s\n", e.what());
    return 2;
  }
}
