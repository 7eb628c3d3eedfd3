// Self-registration of product libraries and the start of Windows programs.
#include "platform/win/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/win/KestrineRegServer32.exe.h"
#include "platform/win/KestrineRegServer64.exe.h"
#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "platform/win/wine_server.h"

extern char** environ;

namespace win {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::size_t kMaxSections = 96;
// Bigger than any library an installation ships; a bigger file is not read whole.
constexpr std::uintmax_t kMaxImageSize = std::uintmax_t{1} << 30;
constexpr std::uint32_t kHresultProcNotFound = 0x8007007F;
// The loader looks names up as counted strings of at most this many bytes.
constexpr std::size_t kMaxExportNameLength = 0xFFFF;

// Bounds-checked little-endian reads from an image held in memory.
class Bytes {
 public:
  explicit Bytes(const std::vector<std::uint8_t>& data) : data_(data) {}
  bool Has(std::uint64_t offset, std::uint64_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  std::uint16_t U16(std::uint64_t offset) const {
    const std::uint8_t* p = data_.data() + offset;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  std::uint32_t U32(std::uint64_t offset) const {
    const std::uint8_t* p = data_.data() + offset;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  // The zero-terminated text at offset; nothing when it runs off the end or is longer
  // than maxLength.
  std::optional<std::string> Text(std::uint64_t offset, std::size_t maxLength) const {
    if (!Has(offset, 1)) return std::nullopt;
    const auto begin = data_.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto limit =
        begin + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(maxLength + 1, data_.size() - offset));
    const auto end = std::find(begin, limit, std::uint8_t{0});
    if (end == limit) return std::nullopt;
    return std::string(begin, end);
  }

 private:
  const std::vector<std::uint8_t>& data_;
};

struct Section {
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawPointer = 0;
};

// The file offset of count bytes at a relative virtual address, when they lie in one
// section's data in the file.
std::optional<std::uint64_t> RvaToOffset(const std::vector<Section>& sections, const Bytes& bytes, std::uint32_t rva,
                                         std::uint64_t count) {
  for (const Section& s : sections) {
    if (rva < s.virtualAddress) continue;
    const std::uint64_t inSection = rva - s.virtualAddress;
    if (inSection >= s.rawSize || count > s.rawSize - inSection) continue;
    const std::uint64_t offset = std::uint64_t{s.rawPointer} + inSection;
    if (bytes.Has(offset, count)) return offset;
  }
  return std::nullopt;
}

// Only for an image whose headers PeExportNames has read.
bool IsPe32Plus(const std::vector<std::uint8_t>& image) {
  const Bytes bytes(image);
  return bytes.U16(std::uint64_t{bytes.U32(0x3c)} + 24) == kPe32PlusMagic;
}

std::optional<std::vector<std::uint8_t>> ReadImage(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > kMaxImageSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) return std::nullopt;
  return data;
}

std::map<std::string, ExportAnswer>& RegisterAnswers() {
  static std::map<std::string, ExportAnswer> answers;
  return answers;
}

// Programs started and not yet seen to end; reaped at the next start.
std::vector<pid_t>& Started() {
  static std::vector<pid_t> started;
  return started;
}

// ---- The self-registration helper ----

// How long a helper whose output ended is given to end itself before it is described
// as one that stopped answering.
constexpr auto kHelperEndWait = std::chrono::seconds(30);
constexpr const char* kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr std::string_view kRegServerRunOnceName = "KestrineRegServer";

std::string RegServerPath(bool pe32plus) {
  return GetWindowsDirectory() + (pe32plus ? "\\KestrineRegServer64.exe" : "\\KestrineRegServer32.exe");
}

std::vector<std::string> RegServerArguments(const std::string& library, bool unregister) {
  if (unregister) return {"/u", library};
  return {library};
}

// The command that registers the library at Wine's next start.
std::string RegServerCommand(const std::string& library, bool pe32plus) {
  std::string command = Quoted(RegServerPath(pe32plus));
  for (const std::string& argument : RegServerArguments(library, false)) command += " " + Quoted(argument);
  return command;
}

ExportAnswer NoResult(std::string failure) { return {std::nullopt, std::move(failure)}; }

// The cause behind the last registry call that answered rc, as a message names it.
std::string RegistryCause(LSTATUS rc) {
  const std::optional<RegistryFileError> file = LastRegistryFileError();
  if ((rc == ERROR_REGISTRY_IO_FAILED || rc == ERROR_BADDB) && file) return file->what();
  return ErrorText(static_cast<std::uint32_t>(rc));
}

// The helper in the Windows folder, written again when it is missing or differs; why it
// could not be written, nothing when it is there.
std::optional<std::string> PlaceRegServer(bool pe32plus) {
  const std::string_view program = pe32plus ? texts::KestrineRegServer64 : texts::KestrineRegServer32;
  const std::string path = RegServerPath(pe32plus);
  const std::optional<fs::path> file = ResolvePath(path);
  if (!file) return "the Windows folder " + GetWindowsDirectory() + " lies outside the prefix";
  std::error_code ec;
  if (fs::file_size(*file, ec) == program.size() && !ec) {
    std::ifstream in(*file, std::ios::binary);
    std::string present(program.size(), '\0');
    if (in.read(present.data(), static_cast<std::streamsize>(present.size())) && present == program)
      return std::nullopt;
  }
  const int err = WriteFileAtomically(*file, program);
  if (err == 0) return std::nullopt;
  SetLastError(ErrorFromErrno(err));
  return "the registration helper " + path + " could not be written (" + LastErrorText() + ")";
}

// Wine keeps this file in every prefix it has made or brought up to date; a prefix laid out
// without Wine is left alone until Wine's own start, which brings it up to date first.
bool PrefixMadeByWine() {
  std::error_code ec;
  return fs::exists(CurrentPrefix().Root() / ".update-timestamp", ec);
}

ExportAnswer AddRegServerRunOnce(const std::string& command) {
  const auto failed = [](LSTATUS rc) {
    return NoResult("its registration could not be left for Wine's next start (" + RegistryCause(rc) + ")");
  };
  RegKey key;
  if (const LSTATUS rc = key.Create(HKEY_LOCAL_MACHINE, kRunOnceKey, KEY_QUERY_VALUE | KEY_SET_VALUE);
      rc != ERROR_SUCCESS)
    return failed(rc);
  std::string name(kRegServerRunOnceName);
  for (int n = 1; QueryValue(key.get(), name); ++n) name = std::string(kRegServerRunOnceName) + std::to_string(n);
  const std::string data = command + '\0';
  LSTATUS rc = RegSetValueEx(key.get(), name, REG_SZ, data.data(), static_cast<std::uint32_t>(data.size()));
  if (rc == ERROR_SUCCESS) rc = RegFlushKey(key.get());
  return rc == ERROR_SUCCESS ? ExportAnswer{0, {}} : failed(rc);
}

// Removes the helper's RunOnce entries that run exactly command: 0 when one went, nothing
// when there was none or the change could not be written.
ExportAnswer WithdrawRegServerRunOnce(const std::string& command) {
  const ExportAnswer none =
      NoResult("it was registered under Wine, which cannot run in this prefix to undo that");
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kRunOnceKey, KEY_READ | KEY_SET_VALUE) != ERROR_SUCCESS) return none;
  std::vector<std::string> names;
  std::string name;
  for (std::uint32_t i = 0; RegEnumValue(key.get(), i, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i)
    if (CharUpper(name).starts_with(CharUpper(kRegServerRunOnceName)) &&
        CharUpper(ReadRegText(key.get(), name).value_or("")) == CharUpper(command))
      names.push_back(name);
  if (names.empty()) return none;
  for (const std::string& n : names) RegDeleteValue(key.get(), n);
  if (const LSTATUS rc = RegFlushKey(key.get()); rc != ERROR_SUCCESS)
    return NoResult("its registration waiting for Wine's next start could not be withdrawn (" + RegistryCause(rc) +
                    ")");
  return {0, {}};
}

// One helper per word size serves a run's registrations under wine: Wine starts once for
// all of them, and nothing waits for its server to end (the registry store hands our
// changes to it meanwhile and takes what it wrote once it has ended).
class RegServerSession {
 public:
  static std::unique_ptr<RegServerSession> Start(bool pe32plus) {
    const fs::path prefix = CurrentPrefix().Root();
    // The server reads the hives when it starts: what this process changed must be there.
    try {
      FlushRegistry();
    } catch (const RegistryFileError&) {
      // Stays pending and goes to the server with the next hand-over.
    }
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return nullptr;
    }
    WineProcess::Options options;
    // Its own folder, never the run's (the loader's folder must be free to go).
    if (const std::optional<fs::path> dir = ResolvePath(GetWindowsDirectory())) options.directory = *dir;
    options.input = in[0];
    options.outputPipe = out[1];
    std::optional<WineProcess> process =
        WineProcess::Start(prefix, {ResolvePathOrNowhere(RegServerPath(pe32plus)).string(), "/serve"}, options);
    ::close(in[0]);
    ::close(out[1]);
    if (!process) {
      ::close(in[1]);
      ::close(out[0]);
      return nullptr;
    }
    WatchRegistryUnderWine();
    auto session = std::unique_ptr<RegServerSession>(
        new RegServerSession(std::move(*process), in[1], out[0], RegServerPath(pe32plus)));
    session->prefix_ = prefix;
    // Until the server holds its lock, a fold of the hives could be read by it half-way.
    while (!WineServerRunning(prefix) && !session->process_.Ended() && !session->Readable()) WaitTurn();
    return session;
  }

  RegServerSession(const RegServerSession&) = delete;
  RegServerSession& operator=(const RegServerSession&) = delete;
  // The helper ends at the end of its input; nothing waits for it.
  ~RegServerSession() {
    ::close(to_);
    ::close(from_);
    Started().push_back(process_.Detach());
  }

  const fs::path& Prefix() const { return prefix_; }
  bool Alive() { return !broken_ && !process_.Ended(); }

  // The export's result; without one, what became of the helper.
  ExportAnswer Run(const std::string& library, bool unregister) {
    if (!ready_) {
      if (ReadLine() != "ready") return Gone();
      ready_ = true;
    }
    if (!WriteLine(std::string(unregister ? "u " : "r ") + library)) return Gone();
    const std::optional<std::string> answer = ReadLine();
    if (!answer) return Gone();
    try {
      return {static_cast<std::int32_t>(std::stoll(*answer)), {}};
    } catch (const std::exception&) {
      broken_ = true;
      return NoResult("the registration helper " + program_ + " answered \"" + *answer + "\", which is no result");
    }
  }

 private:
  RegServerSession(WineProcess process, int to, int from, std::string program)
      : process_(std::move(process)), to_(to), from_(from), program_(std::move(program)) {}

  // Its output ended: it is ending, or stopped answering.
  ExportAnswer Gone() {
    broken_ = true;
    const auto deadline = std::chrono::steady_clock::now() + kHelperEndWait;
    while (!process_.Ended() && std::chrono::steady_clock::now() < deadline) WaitTurn();
    std::string how = "stopped answering";
    if (process_.Ended())
      how = process_.Signal() != 0 ? "was killed by signal " + std::to_string(process_.Signal()) + " (" +
                                         ::strsignal(process_.Signal()) + ")"
                                   : "ended with exit code " + std::to_string(process_.Wait());
    return NoResult("the registration helper " + program_ + " " + how + " before the library's function returned");
  }

  bool Readable() const {
    pollfd p{from_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  bool WriteLine(std::string line) {
    line += '\n';
    // A helper that is gone must not end this program with SIGPIPE.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(to_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::sigaction(SIGPIPE, &old, nullptr);
    return done == line.size();
  }

  // The windows stay alive while the helper works: the wait pump runs between looks.
  std::optional<std::string> ReadLine() {
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 0);
      if (ready < 0 && errno != EINTR) return std::nullopt;
      if (ready > 0) {
        char chunk[256];
        const ssize_t n = ::read(from_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      WaitTurn();
    }
  }

  WineProcess process_;
  int to_ = -1;
  int from_ = -1;
  fs::path prefix_;
  std::string program_;  // its Windows path, for messages
  std::string buffer_;
  bool ready_ = false;
  bool broken_ = false;  // it failed to answer: the next registration starts another
};

std::map<bool, std::unique_ptr<RegServerSession>>& RegServerSessions() {
  static std::map<bool, std::unique_ptr<RegServerSession>> sessions;
  return sessions;
}

RegServerSession* SessionFor(bool pe32plus) {
  auto& sessions = RegServerSessions();
  auto& session = sessions[pe32plus];
  // A session belongs to the prefix it started on.
  if (session && (session->Prefix() != CurrentPrefix().Root() || !session->Alive())) session.reset();
  if (!session) session = RegServerSession::Start(pe32plus);
  return session.get();
}

// The helper under wine; the export's result is the number it prints. A helper that a
// library took down with it is that registration's failure.
ExportAnswer RunRegServerUnderWine(const std::string& library, bool pe32plus, bool unregister) {
  RegServerSession* session = SessionFor(pe32plus);
  if (!session) return NoResult("the registration helper " + RegServerPath(pe32plus) + " could not be started under Wine");
  return session->Run(library, unregister);
}

testing::Launcher& LauncherSlot() {
  static testing::Launcher launcher;
  return launcher;
}

void ReapEnded() {
  std::erase_if(Started(), [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

bool IsFile(const std::string& path) {
  const std::uint32_t attributes = GetFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WithProgramExtension(const std::string& name) {
  const auto slash = name.find_last_of("\\/");
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + ".exe";
}

// Starts wine with the program, its arguments and the prefix; no shell sees any of it.
std::optional<WineProcess> SpawnWithWine(const testing::LaunchRecord& record) {
  std::vector<std::string> args{ResolvePathOrNowhere(record.program).string()};
  args.insert(args.end(), record.arguments.begin(), record.arguments.end());
  WineProcess::Options options;
  if (const std::optional<fs::path> dir = ResolvePath(record.directory)) options.directory = *dir;
  // A program started hidden has no console: what it prints (a batch's lines) goes nowhere.
  options.quiet = record.showCmd == SW_HIDE;
  return WineProcess::Start(CurrentPrefix().Root(), args, options);
}

}  // namespace

std::optional<std::vector<std::string>> PeExportNames(const std::vector<std::uint8_t>& image) {
  const Bytes bytes(image);
  if (!bytes.Has(0, 64) || image[0] != 'M' || image[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = bytes.U32(0x3c);
  if (!bytes.Has(pe, 24) || std::memcmp(image.data() + pe, "PE\0\0", 4) != 0) return std::nullopt;
  const std::uint16_t sectionCount = bytes.U16(pe + 6);
  const std::uint16_t optionalSize = bytes.U16(pe + 20);
  const std::uint64_t optional = pe + 24;
  if (sectionCount == 0 || sectionCount > kMaxSections || !bytes.Has(optional, optionalSize) || optionalSize < 2)
    return std::nullopt;
  std::uint64_t countOffset = 0;
  switch (bytes.U16(optional)) {
    case kPe32Magic:
      countOffset = 92;
      break;
    case kPe32PlusMagic:
      countOffset = 108;
      break;
    default:
      return std::nullopt;
  }
  if (optionalSize < countOffset + 12) return std::nullopt;
  std::vector<std::string> names;
  if (bytes.U32(optional + countOffset) == 0) return names;
  const std::uint32_t exportRva = bytes.U32(optional + countOffset + 4);
  if (exportRva == 0) return names;

  const std::uint64_t table = optional + optionalSize;
  if (!bytes.Has(table, std::uint64_t{40} * sectionCount)) return std::nullopt;
  std::vector<Section> sections;
  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t s = table + 40 * i;
    sections.push_back({bytes.U32(s + 12), bytes.U32(s + 8), bytes.U32(s + 16), bytes.U32(s + 20)});
  }
  const auto directory = RvaToOffset(sections, bytes, exportRva, 40);
  if (!directory) return std::nullopt;
  const std::uint32_t nameCount = bytes.U32(*directory + 24);
  const auto nameTable = RvaToOffset(sections, bytes, bytes.U32(*directory + 32), std::uint64_t{4} * nameCount);
  if (nameCount != 0 && !nameTable) return std::nullopt;
  // Names that share their text could otherwise spell gigabytes out of a small file;
  // real tables never hold more name text than the file itself.
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    const auto at = RvaToOffset(sections, bytes, bytes.U32(*nameTable + 4ull * i), 1);
    std::optional<std::string> name = at ? bytes.Text(*at, kMaxExportNameLength) : std::nullopt;
    if (!name) return std::nullopt;
    total += name->size() + 1;
    if (total > image.size()) return std::nullopt;
    names.push_back(std::move(*name));
  }
  return names;
}

std::optional<ProductLibrary> ProductLibrary::Load(std::string_view windowsPath) {
  const std::string path = NormalizeWindowsPath(windowsPath);
  if (path.empty() || !IsFile(path)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  const std::optional<std::vector<std::uint8_t>> image = ReadImage(ResolvePathOrNowhere(path));
  std::optional<std::vector<std::string>> exports = image ? PeExportNames(*image) : std::nullopt;
  if (!exports) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return std::nullopt;
  }
  ProductLibrary library;
  library.path_ = path;
  library.exports_ = std::move(*exports);
  library.pe32plus_ = IsPe32Plus(*image);
  return library;
}

bool ProductLibrary::HasExport(std::string_view name) const {
  // Export names match exactly, as GetProcAddress matches them.
  if (std::find(exports_.begin(), exports_.end(), name) != exports_.end()) return true;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return false;
}

ExportAnswer ProductLibrary::DllRegisterServer() const {
  if (!HasExport("DllRegisterServer")) return {static_cast<std::int32_t>(kHresultProcNotFound), {}};
  return RunServerExport(false);
}

ExportAnswer ProductLibrary::DllUnregisterServer() const {
  if (!HasExport("DllUnregisterServer")) return {static_cast<std::int32_t>(kHresultProcNotFound), {}};
  return RunServerExport(true);
}

ExportAnswer ProductLibrary::RunServerExport(bool unregister) const {
  const auto set = RegisterAnswers().find(CharUpper(path_));
  const testing::Launcher& recorder = LauncherSlot();
  if (recorder || set != RegisterAnswers().end()) {
    if (recorder) recorder({RegServerPath(pe32plus_), RegServerArguments(path_, unregister), GetCurrentDirectory(), SW_HIDE});
    return set == RegisterAnswers().end() ? ExportAnswer{0, {}} : set->second;
  }
  if (std::optional<std::string> failure = PlaceRegServer(pe32plus_)) return NoResult(std::move(*failure));
  if (FindOnPath("wine") && PrefixMadeByWine()) return RunRegServerUnderWine(path_, pe32plus_, unregister);
  const std::string registration = RegServerCommand(path_, pe32plus_);
  if (!unregister) return AddRegServerRunOnce(registration);
  // Never registered: its registration still waits for Wine's next start.
  return WithdrawRegServerRunOnce(registration);
}

void PrepareRegistrations() {
  if (LauncherSlot() || !FindOnPath("wine") || !PrefixMadeByWine()) return;
  constexpr bool kPe32Plus = true;
  if (PlaceRegServer(kPe32Plus)) SessionFor(kPe32Plus);
}

void EndRegistrations() { RegServerSessions().clear(); }

std::string Quoted(std::string_view Word) { return "\"" + std::string(Word) + "\""; }

std::vector<std::string> CommandLineWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// An unquoted program path may hold spaces, so the shortest run of words that names an
// existing file is the program.
std::optional<ProgramCommand> ParseProgramCommand(std::string_view CommandLine) {
  const std::vector<std::string> words = CommandLineWords(CommandLine);
  std::string candidate;
  for (std::size_t i = 0; i < words.size(); ++i) {
    candidate += (i ? " " : "") + words[i];
    const std::string program = NormalizeWindowsPath(WithProgramExtension(candidate));
    if (program.empty() || !IsFile(program)) continue;
    ProgramCommand command;
    command.program = program;
    command.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
    return command;
  }
  return std::nullopt;
}

namespace {

struct ProgramStart {
  std::uint32_t result = 0;
  std::optional<WineProcess> process;  // none when a recorder took the start
};

ProgramStart StartProgram(std::string_view CommandLine, int ShowCmd) {
  ReapEnded();
  std::optional<ProgramCommand> command = ParseProgramCommand(CommandLine);
  if (!command) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {ERROR_FILE_NOT_FOUND, {}};
  }
  testing::LaunchRecord record;
  record.program = std::move(command->program);
  record.arguments = std::move(command->arguments);
  record.directory = GetCurrentDirectory();
  record.showCmd = ShowCmd;
  // The program's Wine server reads the registry once and writes its own copy back when
  // it ends: what this process changed must be there first.
  try {
    FlushRegistry();
  } catch (const RegistryFileError&) {
    // Stays pending and goes at the next flush; the program starts all the same.
  }
  if (const testing::Launcher& recorder = LauncherSlot()) {
    recorder(record);
    return {33, {}};
  }
  std::optional<WineProcess> process = SpawnWithWine(record);
  if (!process) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {ERROR_FILE_NOT_FOUND, {}};
  }
  WatchRegistryUnderWine();
  return {33, std::move(process)};
}

}  // namespace

bool CanStartWindowsPrograms() { return LauncherSlot() || FindOnPath("wine"); }

std::uint32_t WinExec(std::string_view CommandLine, int ShowCmd) {
  ProgramStart start = StartProgram(CommandLine, ShowCmd);
  if (start.process) Started().push_back(start.process->Detach());
  return start.result;
}

std::uint32_t WinExecAndWait(std::string_view CommandLine, int ShowCmd, const std::function<void()>& pump) {
  const fs::path prefix = CurrentPrefix().Root();
  const bool serverBefore = WineServerRunning(prefix);
  ProgramStart start = StartProgram(CommandLine, ShowCmd);
  if (start.result < 32) return start.result;
  while (start.process && !start.process->Ended()) WaitTurn(pump);
  // The server writes what the program changed when it ends, a few seconds after its
  // last program. One that already served other programs may run on for long: the
  // registry then takes what it wrote once it has ended.
  if (!serverBefore) WaitForWineServer(prefix, pump);
  ReloadRegistry();
  return start.result;
}

namespace {

bool IsWebAddress(std::string_view file) {
  // A page on this machine (a product's page in its build tree) opens the same way.
  static constexpr std::string_view kSchemes[] = {"http://", "https://", "ftp://", "mailto:", "file://"};
  for (std::string_view scheme : kSchemes)
    if (file.size() > scheme.size() && CharUpper(file.substr(0, scheme.size())) == CharUpper(scheme)) return true;
  return false;
}

// The address goes to the desktop's opener as one argument: no shell reads it.
std::uint32_t OpenWebAddress(const std::string& address, int ShowCmd) {
  testing::LaunchRecord record{"xdg-open", {address}, GetCurrentDirectory(), ShowCmd};
  if (const testing::Launcher& recorder = LauncherSlot()) {
    recorder(record);
    return 33;
  }
  const std::optional<fs::path> opener = FindOnPath("xdg-open");
  if (!opener) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  std::string arg0 = "xdg-open", arg1 = address;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, opener->c_str(), nullptr, nullptr, argv, environ) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return ERROR_FILE_NOT_FOUND;
  }
  Started().push_back(pid);
  return 33;
}

std::vector<std::pair<std::int32_t, std::uint32_t>>& Notices() {
  static std::vector<std::pair<std::int32_t, std::uint32_t>> notices;
  return notices;
}

}  // namespace

std::uint32_t ShellExecute(std::string_view Verb, std::string_view File, std::string_view Parameters,
                           std::string_view Directory, int ShowCmd) {
  (void)Verb;
  ReapEnded();
  if (IsWebAddress(File)) return OpenWebAddress(std::string(File), ShowCmd);
  const std::string saved = GetCurrentDirectory();
  const bool moved = !Directory.empty() && Directory != ".";
  if (moved) SetCurrentDirectory(Directory);
  std::string command = Quoted(File);
  if (!Parameters.empty()) command += " " + std::string(Parameters);
  const std::uint32_t result = WinExec(command, ShowCmd);
  if (moved) SetCurrentDirectory(saved);
  return result;
}

void SHChangeNotify(std::int32_t EventId, std::uint32_t Flags, const void* Item1, const void* Item2) {
  (void)Item1;
  (void)Item2;
  Notices().emplace_back(EventId, Flags);
  try {
    FlushRegistry();
  } catch (const RegistryFileError&) {
    // The notice carries no answer; the write goes at the next flush.
  }
}

namespace testing {

std::vector<std::pair<std::int32_t, std::uint32_t>> ShellNotices() { return Notices(); }
void ResetShellNotices() { Notices().clear(); }

void SetLauncher(Launcher recorder) { LauncherSlot() = std::move(recorder); }

void SetRegisterServerAnswer(std::string_view windowsPath, ExportAnswer Answer) {
  RegisterAnswers()[CharUpper(NormalizeWindowsPath(windowsPath))] = std::move(Answer);
}

void ClearRegisterServerResults() { RegisterAnswers().clear(); }

}  // namespace testing

}  // namespace win
