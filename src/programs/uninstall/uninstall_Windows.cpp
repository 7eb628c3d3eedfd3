// "uninstall.exe" on Windows: the uninstall program over the Windows API, started with
// the product name as its only argument (by the product's "UninstallString").
// SONABIRD_UNINSTALL_ANSWERS ("yes,no,...") answers the questions without a user; the
// messages then go to the standard error stream instead of message boxes.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/prefix_lock_layout.h"
#include "programs/uninstall/uninstall_Program.h"
#include "programs/uninstall/uninstall_System.h"

namespace uninstall {
namespace {

// Lets the uninstall logic, entered through Uninstall, work on the live system by answering its
// System calls with direct Windows API calls. WinMain picks scripted or interactive answers,
// builds one WindowsSystem, cuts the program's own name off the command line and passes both on.
// Registry methods open a key for the length of one call through Key, and the value readers share
// Query. The only state kept between calls is the answer script and the handle that holds the
// prefix's lock. Text goes through the ANSI calls; the lock file alone is opened by its wide name.
constexpr const char* kTitle = "Uninstall";
// A COM program that does not end its unregistration in this time is left running.
constexpr DWORD kServerWaitMs = 60000;

HKEY Handle(Root root) { return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<std::uint32_t>(root))); }

// An open key that closes itself.
class Key {
 public:
  // Opens an existing key and creates none, so a write through a Key fails when the key is
  // missing. Callers pass just the access they need and must test the object before using get().
  Key(Root root, const std::string& key, REGSAM access) {
    // A failed open leaves null here, which both the bool test and the destructor rely on.
    if (RegOpenKeyExA(Handle(root), key.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A value's type and bytes; nothing when it cannot be read.
std::optional<std::pair<DWORD, std::string>> Query(Root root, const std::string& key, const std::string& name) {
  // Asks for the size first, then for the bytes. A value that grows between the two calls makes
  // the second one fail, and the caller sees it as unreadable.
  const Key k(root, key, KEY_QUERY_VALUE);
  if (!k) return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::string bytes(size, '\0');
  if (RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // The second call reports how many bytes it really wrote, which can be fewer than the first one
  // announced if the value shrank meanwhile.
  bytes.resize(size);
  return std::make_pair(type, bytes);
}

// Under Wine, the prefix's lock file by its Windows name (empty when no prefix can be named);
// nothing on Windows itself, which has no prefix. The prefix is Wine's: $WINEPREFIX, else ~/.wine.
std::optional<std::wstring> PrefixLockFile() {
  using ToDosName = WCHAR*(CDECL*)(const char*);
  // Wine's kernel32 exports this function and Windows' own does not, so finding it is also the
  // test for running under Wine.
  const auto toDos = reinterpret_cast<ToDosName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (!toDos) return std::nullopt;
  std::string root;
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
    root = prefix;
  else if (const char* home = std::getenv("HOME"); home && *home)
    root = std::string(home) + "/.wine";
  else
    return std::wstring();
  // Turns the Unix path into a Windows one: with HOME=/home/u and no WINEPREFIX, the folder is
  // /home/u/.wine. An empty WINEPREFIX counts as unset.
  WCHAR* name = toDos((root + "/" + win::RunLockFile).c_str());
  if (!name) return std::wstring();
  std::wstring file(name);
  // The name was allocated on the process heap, so it is copied first and then has to be given
  // back there.
  HeapFree(GetProcessHeap(), 0, name);
  return file;
}

// Converts to the ANSI code page, where characters it lacks are replaced. LockPrefix therefore
// uses the result only to name the file in messages and opens the file by the wide name. Empty
// text gives an empty string.
std::string Narrow(const std::wstring& text) {
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// One byte of an open file locked without waiting.
bool LockByte(HANDLE file, DWORD byte) {
  // The offset of the byte travels in the OVERLAPPED structure; the 1 and 0 in the call are the
  // low and high halves of the length. A byte past the end of the file can be locked too, so a
  // newly created, empty lock file works.
  OVERLAPPED at{};
  at.Offset = byte;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}
// No other program holds the byte (it is locked and unlocked at once).
bool ByteFree(HANDLE file, DWORD byte) {
  // Any failure to lock counts as not free. The answer holds only for the moment of the call, and
  // the byte must not be one this handle already holds, since its own exclusive lock would refuse
  // the second.
  if (!LockByte(file, byte)) return false;
  OVERLAPPED at{};
  at.Offset = byte;
  UnlockFileEx(file, 0, 1, 0, &at);
  return true;
}

class WindowsSystem : public System {
 public:
  explicit WindowsSystem(std::optional<AnswerScript> script) : script_(std::move(script)) {}
  // Closing the handle lets go of both bytes that LockPrefix took, so the prefix stays locked as
  // long as this object lives.
  ~WindowsSystem() override {
    if (lock_ != INVALID_HANDLE_VALUE) CloseHandle(lock_);
  }
  WindowsSystem(const WindowsSystem&) = delete;
  WindowsSystem& operator=(const WindowsSystem&) = delete;

  // The same bytes of the same file as the Linux programs lock: the Wine server keeps a
  // Windows program's locks as record locks, which theirs see.
  PrefixLock LockPrefix() override {
    const std::optional<std::wstring> file = PrefixLockFile();
    // The default PrefixLock says Held with no file name: on Windows itself there is nothing to
    // lock, and the uninstall goes on.
    if (!file) return {};
    PrefixLock found;
    found.file = Narrow(*file);
    if (file->empty()) {
      found.state = PrefixLock::State::Failed;
      found.file = std::string("~/.wine/") + win::RunLockFile;
      found.reason = "neither WINEPREFIX nor HOME is set";
      return found;
    }
    // Not inherited by the programs this one starts.
    const HANDLE handle = CreateFileW(file->c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      found.state = PrefixLock::State::Failed;
      found.reason = ErrorMessage(GetLastError());
      return found;
    }
    // Held by another program, or a failure of the lock itself.
    const auto refused = [&](PrefixLock::State held) {
      // Read before anything else is called, since a later API call may replace the error. Only a
      // lock violation means that another program holds the byte; other errors become Failed with
      // the system's words.
      const DWORD error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION) return held;
      found.reason = ErrorMessage(error);
      return PrefixLock::State::Failed;
    };
    // The own kind's byte first, as the Linux programs do.
    if (!LockByte(handle, win::UninstallLockByte)) {
      // With its own kind's byte refused, another uninstall is the holder and the run's byte is
      // not tried.
      found.state = refused(PrefixLock::State::UninstallRuns);
    } else if (!LockByte(handle, win::RunLockByte)) {
      // A refused run byte is first put down to setup, then checked. If setup's byte turns out to
      // be free, the restart's byte decides: held gives RestartRuns, free gives OtherRuns. If
      // setup's byte is held, SetupRuns stands.
      found.state = refused(PrefixLock::State::SetupRuns);
      // Setup holds its own byte while it holds the run's.
      if (found.state == PrefixLock::State::SetupRuns && ByteFree(handle, win::SetupLockByte))
        found.state = ByteFree(handle, win::RestartLockByte) ? PrefixLock::State::OtherRuns
                                                             : PrefixLock::State::RestartRuns;
    }
    if (found.state != PrefixLock::State::Held) {
      // Also releases the uninstall byte when only the run's byte was refused, so that a refused
      // program leaves no lock behind.
      CloseHandle(handle);
      return found;
    }
    // From here the destructor owns the handle; closing it earlier would drop the lock in the
    // middle of the run.
    lock_ = handle;
    return found;
  }

  // A key that cannot be opened for reading counts as missing.
  bool KeyExists(Root root, const std::string& key) override { return static_cast<bool>(Key(root, key, KEY_READ)); }

  // Collects all names before returning. Enumeration goes by index, and deleting a subkey shifts
  // the indexes of the rest, so a caller can delete from the finished list without skipping any.
  std::vector<std::string> SubKeyNames(Root root, const std::string& key) override {
    std::vector<std::string> names;
    const Key k(root, key, KEY_READ);
    if (!k) return names;
    // A key name has at most 255 characters, plus the closing NUL.
    char name[256];
    for (DWORD i = 0;; ++i) {
      // Set again on each pass: the call takes the buffer's size in it and returns the name's
      // length without the NUL, which would be too small a size for a longer next name.
      DWORD size = sizeof name;
      if (RegEnumKeyExA(k.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, size);
    }
    return names;
  }

  std::vector<std::string> ValueNames(Root root, const std::string& key) override {
    std::vector<std::string> names;
    const Key k(root, key, KEY_READ);
    if (!k) return names;
    // The longest value name is 16383 characters, plus the closing NUL.
    std::vector<char> name(16384);
    for (DWORD i = 0;; ++i) {
      DWORD size = static_cast<DWORD>(name.size());
      if (RegEnumValueA(k.get(), i, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name.data(), size);
    }
    return names;
  }

  std::optional<std::string> ReadText(Root root, const std::string& key, const std::string& name) override {
    const auto value = Query(root, key, name);
    if (!value || (value->first != REG_SZ && value->first != REG_EXPAND_SZ)) return std::nullopt;
    // Stored text usually carries its closing NUL, and the cut drops it with whatever follows.
    // Without a NUL, find gives npos and the whole text is kept. Variables in a REG_EXPAND_SZ
    // value stay unexpanded.
    return value->second.substr(0, value->second.find('\0'));
  }

  bool WriteText(Root root, const std::string& key, const std::string& name, const std::string& text) override {
    const Key k(root, key, KEY_SET_VALUE);
    // The size counts the closing NUL, which a REG_SZ value is expected to store.
    return k && RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }

  std::optional<std::uint32_t> ReadDword(Root root, const std::string& key, const std::string& name) override {
    const auto value = Query(root, key, name);
    if (!value || value->first != REG_DWORD || value->second.size() != 4) return std::nullopt;
    std::uint32_t number = 0;
    // The lowest byte is stored first, so the loop starts at the last one: bytes 78 56 34 12 give
    // 0x12345678.
    for (int i = 3; i >= 0; --i)
      number = number << 8 | static_cast<unsigned char>(value->second[static_cast<std::size_t>(i)]);
    return number;
  }

  bool WriteDword(Root root, const std::string& key, const std::string& name, std::uint32_t value) override {
    const Key k(root, key, KEY_SET_VALUE);
    const DWORD data = value;
    return k && RegSetValueExA(k.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                               sizeof data) == ERROR_SUCCESS;
  }

  std::optional<std::string> ReadMultiText(Root root, const std::string& key, const std::string& name) override {
    auto value = Query(root, key, name);
    if (!value || value->first != REG_MULTI_SZ) return std::nullopt;
    return std::move(value->second);
  }

  bool WriteMultiText(Root root, const std::string& key, const std::string& name, const std::string& bytes) override {
    const Key k(root, key, KEY_SET_VALUE);
    // Nothing is appended, so the caller's bytes must bring the NUL after each string and the one
    // that ends the list.
    return k && RegSetValueExA(k.get(), name.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                               static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  }

  bool DeleteValue(Root root, const std::string& key, const std::string& name) override {
    const Key k(root, key, KEY_SET_VALUE);
    // An empty name means the key's default value. Deleting a value that is not there gives false.
    return k && RegDeleteValueA(k.get(), name.c_str()) == ERROR_SUCCESS;
  }

  bool DeleteKey(Root root, const std::string& key) override {
    return RegDeleteKeyA(Handle(root), key.c_str()) == ERROR_SUCCESS;
  }
  bool SaveRegistry() override {
    // Changes made under HKEY_CLASSES_ROOT are covered as well, since that root is a merged view
    // of keys in these two. The first failure ends the loop.
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      if (const LONG rc = RegFlushKey(root); rc != ERROR_SUCCESS) {
        // RegFlushKey returns its error instead of setting the last error, so it is stored here
        // for LastError to find.
        SetLastError(static_cast<DWORD>(rc));
        return false;
      }
    return true;
  }

  bool Exists(const std::string& path) override { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }
  bool RemoveFolder(const std::string& path) override { return RemoveDirectoryA(path.c_str()) != 0; }
  bool DeleteAtRestart(const std::string& path) override {
    // A null new name together with the delay flag asks for deletion. The request is recorded
    // under HKEY_LOCAL_MACHINE, so it needs administrator rights.
    return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  }

  std::optional<std::string> ReadSmallFile(const std::string& path) override {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> text;
    LARGE_INTEGER size{};
    // A file of exactly 65536 bytes is still read. An empty file gives an empty string, not
    // nothing.
    if (GetFileSizeEx(file, &size) && size.QuadPart <= kSmallFileLimit) {
      std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
      DWORD read = 0;
      // A short read is dropped, so the caller gets the whole file or nothing.
      if (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size())
        text = std::move(bytes);
    }
    CloseHandle(file);
    return text;
  }

  std::vector<std::string> FolderEntries(const std::string& path) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
  }

  std::vector<std::pair<std::string, std::string>> IniSection(const std::string& file,
                                                              const std::string& section) override {
    std::vector<std::pair<std::string, std::string>> entries;
    // The section is cut at the buffer's end: the buffer grows until it holds it whole.
    std::vector<char> buffer(4096);
    DWORD n = 0;
    for (;;) {
      n = GetPrivateProfileSectionA(section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
      // A cut section returns the buffer's size less 2: with 4096 bytes that is 4094, so the test
      // fails and the buffer doubles. Growth ends at 16 MiB, where a still longer section stays
      // cut.
      if (n + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
      buffer.resize(buffer.size() * 2);
    }
    // The buffer holds lines each ended by a NUL: for "A=1" and "B=2" they start at 0 and 4, and
    // at 8 the loop ends. The first equals sign splits, so "a=b=c" gives key "a" and value "b=c";
    // a line without one is skipped.
    for (std::size_t at = 0; at < n && buffer[at];) {
      const std::string line(buffer.data() + at);
      at += line.size() + 1;
      const auto equals = line.find('=');
      if (equals != std::string::npos) entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return entries;
  }

  bool DeleteIniKey(const std::string& file, const std::string& section, const std::string& key) override {
    // A null value makes this call delete the key.
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, file.c_str()) != 0;
  }

  std::string ShortPath(const std::string& path) override {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
    // On success the call returns the length without the NUL; for a buffer that is too small, the
    // size it would need. A result above MAX_PATH thus means that the buffer was not filled. The
    // other path queries below test the same way.
    return n == 0 || n > MAX_PATH ? std::string() : std::string(buffer, n);
  }
  std::string LongPath(const std::string& path) override {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetLongPathNameA(path.c_str(), buffer, sizeof buffer);
    return n == 0 || n > MAX_PATH ? std::string() : std::string(buffer, n);
  }
  std::optional<std::string> FolderIdentity(const std::string& path) override {
    // Asking for no access is enough to read attributes and identity. Without the backup-semantics
    // flag, Windows does not open a folder this way.
    const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    // A file opens here as well, so the attribute check turns it away.
    if (!known || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
           std::to_string(info.nFileIndexLow);
  }
  std::string WindowsDirectory() override {
    char buffer[MAX_PATH + 1];
    const UINT n = GetWindowsDirectoryA(buffer, sizeof buffer);
    return n == 0 || n > MAX_PATH ? std::string() : std::string(buffer, n);
  }
  std::string SystemDirectory() override {
    char buffer[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
    return n == 0 || n > MAX_PATH ? std::string() : std::string(buffer, n);
  }
  // Unlike the Windows and system folders, this path ends with a backslash.
  std::string TempDirectory() override {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof buffer, buffer);
    return n == 0 || n > MAX_PATH ? std::string() : std::string(buffer, n);
  }
  std::uint32_t LastError() override { return GetLastError(); }
  // Gives one line without the line break that system texts end with: code 5 becomes "Access is
  // denied.", which Cause turns into "Access is denied; system error 5". A code without a text
  // gives "System error" and its number.
  std::string ErrorMessage(std::uint32_t code) override {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : "System error " + std::to_string(code) + ".";
    // The system allocated this buffer, and the message already has its own copy.
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
      message.pop_back();
    return message;
  }
  // The setup program's temporary files are told dead by their Linux writer's process and
  // lock, which a Windows program cannot see: the native programs remove them.
  void RemoveDeadTemporaries(const std::string& folder) override { (void)folder; }

  // Loads the library into this process and runs its own unregistration there. Each successful
  // OleInitialize, even one that finds OLE already initialised, needs its OleUninitialize, so
  // every path after the first return goes through the end.
  std::optional<std::string> UnregisterLibrary(const std::string& path) override {
    if (const HRESULT ole = OleInitialize(nullptr); FAILED(ole)) return "OLE could not be initialised (" + Cause(static_cast<std::uint32_t>(ole)) + ")";
    std::optional<std::string> why;
    if (HMODULE library = LoadLibraryA(path.c_str())) {
      using Unregister = HRESULT(STDAPICALLTYPE*)();
      if (auto unregister =
              reinterpret_cast<Unregister>(reinterpret_cast<void*>(GetProcAddress(library, "DllUnregisterServer")))) {
        if (const HRESULT result = unregister(); FAILED(result)) why = UnregistrationResult(result);
      } else {
        why = "it has no DllUnregisterServer function (" + Cause(GetLastError()) + ")";
      }
      // Runs after the cause was taken, as it may change the last error. A library that stays
      // loaded could not be deleted afterwards.
      FreeLibrary(library);
    } else {
      why = "it could not be loaded (" + Cause(GetLastError()) + ")";
    }
    OleUninitialize();
    return why;
  }

  // Waited for, so that the file is free to go afterwards.
  std::optional<std::string> UnregisterProgram(const std::string& path) override {
    // The quotes keep a path with blanks together as the program's first argument. CreateProcessA
    // takes the command line as a writable buffer, hence the non-const string.
    std::string command = "\"" + path + "\" /UNREGSERVER";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return "it could not be started (" + Cause(GetLastError()) + ")";
    // A timeout or a failed wait both count as not ended. Closing the handles below does not stop
    // the process.
    const bool ended = WaitForSingleObject(process.hProcess, kServerWaitMs) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!ended) return "it did not end within " + std::to_string(kServerWaitMs / 1000) + " seconds";
    return std::nullopt;
  }

  bool Ask(const std::string& text) override {
    if (script_) return script_->Next();
    // No is the default button, so a stray Enter does not agree. A box that cannot be shown
    // returns 0, which also counts as No.
    return MessageBoxA(nullptr, text.c_str(), kTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  void Tell(const std::string& text, bool problem) override {
    if (script_) {
      std::fprintf(stderr, "%s\n", text.c_str());
      return;
    }
    MessageBoxA(nullptr, text.c_str(), kTitle, MB_OK | (problem ? MB_ICONWARNING : MB_ICONINFORMATION));
  }

 private:
  // Being set at all is what switches Ask and Tell from message boxes to the script and the error
  // stream.
  std::optional<AnswerScript> script_;
  // Stays invalid until LockPrefix succeeds on a prefix, and so for the whole run on Windows
  // itself.
  HANDLE lock_ = INVALID_HANDLE_VALUE;
};

// The command line after the program's own name (quoted or up to the first blank).
std::string ArgumentsOfCommandLine(const char* line) {
  std::string text = line ? line : "";
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at < text.size() && text[at] == '"') {
    const auto close = text.find('"', at + 1);
    // A quote that is never closed takes the rest of the line as the program's name and leaves no
    // arguments.
    at = close == std::string::npos ? text.size() : close + 1;
  } else {
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
  }
  return text.substr(at);
}

}  // namespace
}  // namespace uninstall

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::optional<uninstall::AnswerScript> script;
  if (const char* answers = std::getenv("SONABIRD_UNINSTALL_ANSWERS")) script.emplace(answers);
  // Lives until WinMain returns, so the prefix's lock covers the whole of Uninstall.
  uninstall::WindowsSystem system(std::move(script));
  return uninstall::Uninstall(system,
                              uninstall::ProductNameArgument(uninstall::ArgumentsOfCommandLine(GetCommandLineA())));
}
