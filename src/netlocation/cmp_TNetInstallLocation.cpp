/*
 * Fetches one remote file at a time over HTTP or FTP through WinINet, whose functions are looked
 * up at run time. A download logs in, opens the remote file, copies it chunk by chunk into a local
 * file and closes the transfer, reporting each chunk to the event handlers. The library, the
 * Internet handle and the connection stay open between downloads and are given back by the
 * destructor. A process-wide unit, which must be started before a location is made, holds the list
 * of locations, the active one, the cancel flag and the function that error messages use to ask
 * for the server's response.
 */
#include "netlocation/cmp_TNetInstallLocation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "foundation/routines_Strings.h"
#include "platform/vcl/file_errors.h"
#include "platform/vcl/message_pump.h"
#include "platform/win/files.h"

namespace netlocation {

namespace {

// The most one read asks for, and the size of the buffer ReceiveFile passes to ReadChunk; the two
// must stay equal.
constexpr std::uint32_t kChunkSize = 8192;
// Chunks reach the local file in writes of this size, and pending messages run a few
// times per 100 ms, not after each chunk: both would cost more than the transfer.
constexpr std::size_t kWriteBlock = 1 << 20;
constexpr auto kPumpInterval = std::chrono::milliseconds(25);
constexpr std::uint32_t kSizeAnswerLength = 33;
constexpr std::uint32_t kResponseLength = 3000;
// How many leading bytes of an HTTP answer are searched for "404".
constexpr std::size_t kErrorPagePrefix = 30;

// Null before the start and after the stop. Destructors, the wait hook and the error texts test it
// directly, because NetLocationUnit() would raise there.
std::unique_ptr<TNetLocationUnit> unit;

// Used while an error message is being built, so a missing unit or active location gives an empty
// name instead of a second error. The static string gives the returned reference something lasting
// to refer to.
const std::string& ActiveHostname() {
  static const std::string none;
  return unit && unit->ActiveNetLocation ? unit->ActiveNetLocation->LoginInformation().Hostname : none;
}

bool IsBlank(const std::string& s) { return vcl::Trim(s).empty(); }

// The local file of a download, written in large blocks; what it was given reaches the
// file when a block fills and at the end.
class TDestFile {
 public:
  // Reserving the whole block up front keeps the inserts from reallocating. The file is held by
  // reference and must outlive this object.
  explicit TDestFile(win::File& File) : file_(File) { block_.reserve(kWriteBlock); }
  // False when the file took fewer bytes than it was given.
  bool Write(const char* Data, std::size_t Count) {
    // The block is emptied before a chunk that would overflow it. With full chunks of 8192 bytes,
    // 128 fill the block of 1048576 exactly, and the 129th causes the write.
    if (block_.size() + Count > kWriteBlock && !Flush()) return false;
    block_.insert(block_.end(), Data, Data + Count);
    return true;
  }
  bool Flush() {
    // An empty block counts as written, so a final flush after no data succeeds.
    const bool whole = block_.empty() || file_.Write(block_.data(), block_.size()) == block_.size();
    // Cleared even after a short write, so the flush that ReceiveFile makes on its error path does
    // not write the same bytes again.
    block_.clear();
    return whole;
  }

 private:
  win::File& file_;
  std::vector<char> block_;
};

// Lets pending window messages run at most every kPumpInterval (and at the first call).
class TBoundedPump {
 public:
  // With calls at 0, 10, 24 and 25 ms, messages run at 0 and at 25. The steady clock keeps a
  // change of the system time from stretching or shortening the interval.
  void Run() {
    const auto now = std::chrono::steady_clock::now();
    if (ran_ && now - last_ < kPumpInterval) return;
    ran_ = true;
    // Noted before the messages run, so a handler that gets back here within the interval returns
    // at once instead of pumping again.
    last_ = now;
    vcl::PumpMessages();
  }

 private:
  bool ran_ = false;
  std::chrono::steady_clock::time_point last_;
};

// While a WinINet call of a download waits for the server, pending messages run, and a
// cancel given meanwhile ends the call. A cancel given before the download began leaves it
// its first chunk.
class TServerWait {
 public:
  // Remembers whether the cancel flag was already set. If it was, the hook never ends a call, and
  // the loop in ReceiveFile stops the download after its first chunk.
  explicit TServerWait(TBoundedPump& Pump) : cancellable_(!Aborted()) {
    // The hook keeps pointers to this object and to the pump, so the object cannot be copied and
    // the pump must outlive it. The hook found here is put back by the destructor, which lets a
    // download started from a message handler nest inside another.
    previous_ = win::SetInternetWaitHook([this, &Pump] {
      Pump.Run();
      cancelled_ = cancellable_ && Aborted();
      return cancelled_;
    });
  }
  ~TServerWait() { win::SetInternetWaitHook(std::move(previous_)); }
  TServerWait(const TServerWait&) = delete;
  TServerWait& operator=(const TServerWait&) = delete;
  // The user's cancel ended a call.
  bool Cancelled() const { return cancelled_; }

 private:
  static bool Aborted() { return unit && unit->NetInstallAborted; }
  bool cancellable_;
  bool cancelled_ = false;
  win::InternetWaitHook previous_;
};

// A remote name must stay a file of the server folder: no folder parts, no way up.
bool IsPlainRemoteName(const std::string& name) {
  // "data.cab" and "a..b" pass; "..", "sub/data.cab" and an empty name do not. The cast to
  // unsigned keeps bytes from 0x80 up from comparing as negative and being refused as control
  // characters.
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

// ---- Errors ----

namespace {
// Reads the last error of the thread, so it must run before another Windows call replaces it.
std::string CompletedMessage(const std::string& Msg) {
  // The error first: asking for the server's response may set another.
  const std::string error = InternetErrorName(win::GetLastError());
  return vcl::Format("%s. Error message %s. Server %s. Response from server %s", Msg, error, ActiveHostname(),
                     GetLastServerResponse());
}
}  // namespace

// The text is completed while the exception is constructed. Throw it right after the failing call,
// or set the last error by hand when no call failed, as OpenRemoteFile does.
ENIL::ENIL(const std::string& Msg) : vcl::Exception(CompletedMessage(Msg)) {}

// Three tables cover runs of consecutive codes, and the codes that stand alone are tested one by
// one. The runs do not overlap, so the order of the tests does not matter.
std::string InternetErrorName(std::uint32_t Code) {
  // The position is the code minus 12001, so no entry may be left out or moved: 12002 gives index
  // 1, ERROR_INTERNET_TIMEOUT, and 12029 gives index 28, ERROR_INTERNET_CANNOT_CONNECT.
  static const std::array<const char*, 32> internet = {"ERROR_INTERNET_OUT_OF_HANDLES",
                                                       "ERROR_INTERNET_TIMEOUT",
                                                       "ERROR_INTERNET_EXTENDED_ERROR",
                                                       "ERROR_INTERNET_INTERNAL_ERROR",
                                                       "ERROR_INTERNET_INVALID_URL",
                                                       "ERROR_INTERNET_UNRECOGNIZED_SCHEME",
                                                       "ERROR_INTERNET_NAME_NOT_RESOLVED",
                                                       "ERROR_INTERNET_PROTOCOL_NOT_FOUND",
                                                       "ERROR_INTERNET_INVALID_OPTION",
                                                       "ERROR_INTERNET_BAD_OPTION_LENGTH",
                                                       "ERROR_INTERNET_OPTION_NOT_SETTABLE",
                                                       "ERROR_INTERNET_SHUTDOWN",
                                                       "ERROR_INTERNET_INCORRECT_USER_NAME",
                                                       "ERROR_INTERNET_INCORRECT_PASSWORD",
                                                       "ERROR_INTERNET_LOGIN_FAILURE",
                                                       "ERROR_INTERNET_INVALID_OPERATION",
                                                       "ERROR_INTERNET_OPERATION_CANCELLED",
                                                       "ERROR_INTERNET_INCORRECT_HANDLE_TYPE",
                                                       "ERROR_INTERNET_INCORRECT_HANDLE_STATE",
                                                       "ERROR_INTERNET_NOT_PROXY_REQUEST",
                                                       "ERROR_INTERNET_REGISTRY_VALUE_NOT_FOUND",
                                                       "ERROR_INTERNET_BAD_REGISTRY_PARAMETER",
                                                       "ERROR_INTERNET_NO_DIRECT_ACCESS",
                                                       "ERROR_INTERNET_NO_CONTEXT",
                                                       "ERROR_INTERNET_NO_CALLBACK",
                                                       "ERROR_INTERNET_REQUEST_PENDING",
                                                       "ERROR_INTERNET_INCORRECT_FORMAT",
                                                       "ERROR_INTERNET_ITEM_NOT_FOUND",
                                                       "ERROR_INTERNET_CANNOT_CONNECT",
                                                       "ERROR_INTERNET_CONNECTION_ABORTED",
                                                       "ERROR_INTERNET_CONNECTION_RESET",
                                                       "ERROR_INTERNET_FORCE_RETRY"};
  // Codes 12130 to 12138, in order.
  static const std::array<const char*, 9> gopher = {
      "ERROR_GOPHER_PROTOCOL_ERROR",  "ERROR_GOPHER_NOT_FILE",
      "ERROR_GOPHER_DATA_ERROR",      "ERROR_GOPHER_END_OF_DATA",
      "ERROR_GOPHER_INVALID_LOCATOR", "ERROR_GOPHER_INCORRECT_LOCATOR_TYPE",
      "ERROR_GOPHER_NOT_GOPHER_PLUS", "ERROR_GOPHER_ATTRIBUTE_NOT_FOUND",
      "ERROR_GOPHER_UNKNOWN_LOCATOR"};
  // Codes 12150 to 12155, in order.
  static const std::array<const char*, 6> http = {
      "ERROR_HTTP_HEADER_NOT_FOUND", "ERROR_HTTP_DOWNLEVEL_SERVER",      "ERROR_HTTP_INVALID_SERVER_RESPONSE",
      "ERROR_HTTP_INVALID_HEADER",   "ERROR_HTTP_INVALID_QUERY_REQUEST", "ERROR_HTTP_HEADER_ALREADY_EXISTS"};
  // The lower bound is tested first because the subtraction is unsigned and would wrap for a
  // smaller code. Null means that the code is not in this table.
  auto in = [&](const auto& names, std::uint32_t first) -> const char* {
    return Code >= first && Code < first + names.size() ? names[Code - first] : nullptr;
  };
  if (Code == 6) return "ERROR_INVALID_HANDLE";
  if (Code == 12036) return "ERROR_INTERNET_HANDLE_EXISTS";
  if (Code == 12041) return "ERROR_INTERNET_MIXED_SECURITY";
  if (Code == 12110) return "ERROR_FTP_TRANSFER_IN_PROGRESS";
  if (Code == 12111) return "ERROR_FTP_DROPPED";
  for (const char* name : {in(internet, 12001), in(gopher, 12130), in(http, 12150)})
    if (name) return name;
  return "Unregistered error code";
}

// Part of building an error message, so each failure gives a fixed text and raises nothing.
std::string GetLastServerResponse() {
  const TInternetGetLastResponseInfo info = unit ? unit->GetLastResponseInfo : nullptr;
  if (!info) return "No server response";
  std::uint32_t error = 0;
  // Goes in as the room in the buffer and comes back as the length of the text; the result is cut
  // to the buffer in any case.
  std::uint32_t length = kResponseLength;
  std::array<char, kResponseLength> text{};
  if (!info(&error, text.data(), &length)) return "No server response";
  return std::string(text.data(), std::min(length, kResponseLength));
}

// "pub\disk1" gives "pub/disk1"; no slash is added in front or behind. A folder of spaces alone
// counts as blank.
std::string ServerPath(const std::string& Dir) {
  if (IsBlank(Dir)) return "/";
  std::string path = Dir;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// ---- Login information ----

const vcl::TEnumInfo& InternetProtocolInfo() {
  static const vcl::TEnumInfo info{"TInternetProtocol", {"ipFTP", "ipHTTP"}};
  return info;
}

const vcl::TClassInfo& TCustomLoginInformation::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomLoginInformation>("TCustomLoginInformation", &vcl::TPersistent::StaticClass()).Build();
  return info;
}

const vcl::TClassInfo& TLoginInformation::StaticClass() {
  using T = TLoginInformation;
  // Built once, at the first call. The defaults given here repeat the initial values of the
  // members in the class, so change both together.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<T>("TLoginInformation", &TCustomLoginInformation::StaticClass())
          .Field("Anonymous", &T::Anonymous, true)
          .Field("Directory", &T::Directory, std::string())
          .Field("Hostname", &T::Hostname, std::string())
          .Field("Password", &T::Password, std::string())
          .Field("Protocol", InternetProtocolInfo(), &T::Protocol, ipHTTP)
          .Field("Username", &T::Username, std::string())
          .Build();
  return info;
}

// Copies the login data but not location_, so the target still belongs to its own location.
void TCustomLoginInformation::Assign(const vcl::TPersistent& Source) {
  if (const auto* s = dynamic_cast<const TCustomLoginInformation*>(&Source)) {
    Anonymous = s->Anonymous;
    Directory = s->Directory;
    Hostname = s->Hostname;
    Password = s->Password;
    Protocol = s->Protocol;
    Username = s->Username;
    return;
  }
  vcl::TPersistent::Assign(Source);
}

bool TCustomLoginInformation::IsFilledIn() const {
  if (Anonymous) return !IsBlank(Hostname);
  return !IsBlank(Hostname) || !IsBlank(Password) || !IsBlank(Username);
}

// ---- The location ----

const vcl::TClassInfo& TCustomNetInstallLocation::StaticClass() {
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<TCustomNetInstallLocation>("TCustomNetInstallLocation", &vcl::TComponent::StaticClass())
          .Build();
  return info;
}

const vcl::TClassInfo& TNetInstallLocation::StaticClass() {
  using T = TNetInstallLocation;
  using B = TCustomNetInstallLocation;
  // The events are members of the base class, hence the casts to member pointers of the class
  // being registered. This is the class that forms can create; its base is registered without
  // that.
  static const vcl::TClassInfo info =
      vcl::TClassBuilder<T>("TNetInstallLocation", &TCustomNetInstallLocation::StaticClass())
          .Creatable()
          .Persistent("LoginInformation", [](T& o) -> TLoginInformation& { return o.LoginInformation(); })
          .Event("OnBeforeLogin", static_cast<TLoginEvent T::*>(&B::OnBeforeLogin))
          .Event("OnAfterLogin", static_cast<TLoginEvent T::*>(&B::OnAfterLogin))
          .Event("OnBeforeDownload", static_cast<vcl::TNotifyEvent T::*>(&B::OnBeforeDownload))
          .Event("OnDataReceived", static_cast<TDataReceivedEvent T::*>(&B::OnDataReceived))
          .Event("OnAfterDownload", static_cast<TNotifyWithAbortFlag T::*>(&B::OnAfterDownload))
          .Build();
  return info;
}

// Raises when the unit has not been started, because the new location enters the unit's list at
// once.
TCustomNetInstallLocation::TCustomNetInstallLocation(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), loginInformation_(std::make_unique<TLoginInformation>()) {
  loginInformation_->location_ = this;
  NetLocationList().Add(this);
}

// The order matters: the connection is closed before the Internet handle it was opened from, and
// both before the library is freed, since the close function lies in it. The unit may already be
// stopped, so each use of it is guarded.
TCustomNetInstallLocation::~TCustomNetInstallLocation() {
  if (unit && unit->ActiveNetLocation == this) unit->ActiveNetLocation = nullptr;
  if (connection_ && procs_.InternetCloseHandle(connection_)) connection_ = nullptr;
  if (internet_ && procs_.InternetCloseHandle(internet_)) internet_ = nullptr;
  if (loaded_) {
    win::FreeLibrary(library_);
    // The shared pointer leads into the library. It stays valid while another location holds the
    // library loaded and is dropped with the last one.
    if (unit && --unit->LoadedLocations == 0) unit->GetLastResponseInfo = nullptr;
  }
  loginInformation_.reset();
  if (unit) {
    if (unit->DefaultNetLocation == this) unit->DefaultNetLocation = nullptr;
    unit->NetLocationList.Remove(this);
  }
}

// Works on local variables and fills the members after the last look-up has succeeded. A failure
// therefore leaves the location unloaded, and the next Login tries again.
void TCustomNetInstallLocation::LoadWinINet() {
  win::HMODULE library = win::LoadLibrary("WININET.DLL");
  if (!library)
    throw ENIL_FailLoadWININET(
        "Failed to load the Wininet.dll. If this is a hybrid installation, you might want to include the WININET.DLL "
        "file in the PresetupFiles property of the TInstall component");
  Procs procs;
  TInternetGetLastResponseInfo responseInfo = nullptr;
  // The entry is the exported name, with its A for the ANSI variant where there is one; messages
  // show the plain name. The type to cast to comes from the slot, so each slot must be declared
  // with the signature of its own function.
  auto lookUp = [&](const char* entry, const char* nameInMessages, auto& slot) {
    win::FARPROC proc = win::GetProcAddress(library, entry);
    if (!proc) {
      // Released again, so the next login starts afresh and nothing points into it.
      win::FreeLibrary(library);
      throw ENIL_FailLoadDLLProc(vcl::Format("Failed to load the procedure %s from WININET.DLL", nameInMessages));
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(proc);
  };
  lookUp("InternetGetLastResponseInfoA", "InternetGetLastResponseInfo", responseInfo);
  lookUp("InternetOpenA", "InternetOpen", procs.InternetOpen);
  lookUp("InternetConnectA", "InternetConnect", procs.InternetConnect);
  lookUp("FtpSetCurrentDirectoryA", "FtpSetCurrentDirectory", procs.FtpSetCurrentDirectory);
  lookUp("InternetCloseHandle", "InternetCloseHandle", procs.InternetCloseHandle);
  lookUp("InternetQueryDataAvailable", "InternetQueryDataAvailable", procs.InternetQueryDataAvailable);
  lookUp("InternetReadFile", "InternetReadFile", procs.InternetReadFile);
  lookUp("FtpOpenFileA", "FtpOpenFile", procs.FtpOpenFile);
  lookUp("HttpOpenRequestA", "HttpOpenRequest", procs.HttpOpenRequest);
  lookUp("HttpSendRequestA", "HttpSendRequest", procs.HttpSendRequest);
  lookUp("HttpQueryInfoA", "HttpQueryInfo", procs.HttpQueryInfo);
  library_ = library;
  procs_ = procs;
  NetLocationUnit().GetLastResponseInfo = responseInfo;
  ++NetLocationUnit().LoadedLocations;
  loaded_ = true;
}

// The values are copied into the existing object, so references obtained from LoginInformation()
// stay valid.
void TCustomNetInstallLocation::SetLoginInformation(const TLoginInformation& Value) {
  loginInformation_->Assign(Value);
}

// Returns null on failure, which Login turns into an error. The invalid port number makes WinINet
// use the default port of the service. The text pointers lead into the login data, which must not
// change during the call.
win::HINTERNET TCustomNetInstallLocation::Connect() {
  const TLoginInformation& li = LoginInformation();
  const char* user = li.Username.c_str();
  const char* password = li.Password.c_str();
  if (li.Protocol == ipFTP) {
    // No user name: WinINet logs in as the anonymous user with its own password.
    if (li.Anonymous) user = password = nullptr;
    return procs_.InternetConnect(internet_, li.Hostname.c_str(), win::INTERNET_INVALID_PORT_NUMBER, user, password,
                                  win::INTERNET_SERVICE_FTP, 0, 0);
  }
  // A stored user name and password are ignored for an anonymous login.
  if (li.Anonymous) user = password = "";
  return procs_.InternetConnect(internet_, li.Hostname.c_str(), win::INTERNET_INVALID_PORT_NUMBER, user, password,
                                win::INTERNET_SERVICE_HTTP, 0, 0);
}

// Each step is skipped when its result is already there, so later downloads reuse the session, and
// a login that failed resumes at the step that failed.
void TCustomNetInstallLocation::Login() {
  // Set before anything can fail, so that error messages name this location's host.
  ActiveNetLocation() = this;
  if (!loaded_) LoadWinINet();
  if (!internet_) {
    internet_ = procs_.InternetOpen("", win::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet_) throw ENIL_OpenSession("Cannot open internet connection");
  }
  if (!connection_) {
    // Runs before Connect reads the login data, so a handler can still fill in or change it.
    // Neither login event runs when the connection is already open.
    if (OnBeforeLogin) OnBeforeLogin(this);
    connection_ = Connect();
    if (!connection_)
      throw foundation::CreateFmt<ENIL_OpenService>("Cannot connect to host %s", LoginInformation().Hostname);
    if (OnAfterLogin) OnAfterLogin(this);
  }
  // The connection is shared by successive downloads while Directory may change between them. HTTP
  // has no current folder; OpenRemoteFile puts the folder into each request instead.
  if (LoginInformation().Protocol == ipFTP) {
    const std::string path = ServerPath(LoginInformation().Directory);
    if (!procs_.FtpSetCurrentDirectory(connection_, path.c_str()))
      throw foundation::CreateFmt<ENIL_FTPSetDir>("Cannot set directory on server to %s", path);
  }
}

// Errors leave as exceptions, and OnAfterDownload then does not run. A cancel is no error: the
// method returns normally and the event receives true. The pump is declared before the wait so
// that the hook is removed while the pump still exists.
void TCustomNetInstallLocation::Download(const std::string& RemoteName, const std::string& LocalName) {
  TBoundedPump pump;
  const TServerWait wait(pump);
  try {
    Login();
    remoteName_ = RemoteName;
    localName_ = LocalName;
    if (OnBeforeDownload) OnBeforeDownload(this);
    OpenRemoteFile();
    try {
      // The same pump serves the wait hook and the loop, so together they keep to one interval.
      ReceiveFile([&pump] { pump.Run(); });
    } catch (...) {
      // The receiving error is the one to report; a failing close would only hide it.
      CloseTransfer(false);
      throw;
    }
    // After a complete transfer a failing close is itself an error and is raised.
    CloseTransfer(true);
  } catch (const ENIL&) {
    // A call that the user's cancel ended: the download stops as at a cancel between chunks.
    if (!wait.Cancelled()) throw;
    // Does nothing when the inner handler has closed the transfer or when the cancel came before
    // one was opened.
    CloseTransfer(false);
  }
  if (OnAfterDownload) OnAfterDownload(this, NetInstallAborted());
}

void TCustomNetInstallLocation::OpenRemoteFile() {
  const bool ftp = LoginInformation().Protocol == ipFTP;
  if (!IsPlainRemoteName(remoteName_)) {
    // No Windows call has failed here, so without this the message would name whatever error was
    // left from before.
    win::SetLastError(win::ERROR_INTERNET_INVALID_URL);
    if (ftp) throw foundation::CreateFmt<ENIL_FTPOpenFile>("Cannot open file %s on server", remoteName_);
    throw foundation::CreateFmt<ENIL_HTTPOpenFile>("Cannot open file %s on server", remoteName_);
  }
  if (ftp) {
    // The name is relative to the folder that Login has just set. Binary mode keeps the server
    // from converting line ends.
    transfer_ =
        procs_.FtpOpenFile(connection_, remoteName_.c_str(), win::GENERIC_READ, win::FTP_TRANSFER_TYPE_BINARY, 0);
    if (!transfer_) throw foundation::CreateFmt<ENIL_FTPOpenFile>("Cannot open file %s on server", remoteName_);
    return;
  }
  // The folder "pub\disk1" and the name "a.cab" give "pub/disk1/a.cab". An empty folder gets no
  // backslash, becomes "/" and gives "/a.cab".
  const std::string object = ServerPath(foundation::AddBackslash(LoginInformation().Directory)) + remoteName_;
  // An empty list closed by null; the accepted types are sent as a header below.
  const char* acceptTypes[] = {nullptr};
  transfer_ = procs_.HttpOpenRequest(
      connection_, "GET", object.c_str(), nullptr, nullptr, acceptTypes,
      win::INTERNET_FLAG_RELOAD | win::INTERNET_FLAG_EXISTING_CONNECT | win::INTERNET_FLAG_NO_CACHE_WRITE, 0);
  if (!transfer_) throw foundation::CreateFmt<ENIL_HTTPOpenFile>("Cannot open file %s on server", remoteName_);
  static const char kHeaders[] = "Accept: */*\r\n\r\n";
  // The size is given without the terminating zero, which must not be sent as part of the headers.
  if (!procs_.HttpSendRequest(transfer_, kHeaders, sizeof kHeaders - 1, nullptr, 0)) {
    // Download calls this method outside its inner handler, so the request has to be closed here.
    CloseTransfer(false);
    throw foundation::CreateFmt<ENIL_HTTPSendRequest>("Cannot send request for file %s to the server", remoteName_);
  }
}

// An error answer is no file, whatever its page says in its first bytes; only a 404 says
// that the file is missing.
void TCustomNetInstallLocation::CheckHttpStatus() {
  std::uint32_t status = 0;
  std::uint32_t length = sizeof status;
  // The number flag makes WinINet store the status as an integer instead of text. When the status
  // cannot be read, the download goes on, and the checks in ReceiveFile remain.
  if (!procs_.HttpQueryInfo(transfer_, win::HTTP_QUERY_STATUS_CODE | win::HTTP_QUERY_FLAG_NUMBER, &status, &length,
                            nullptr) ||
      status < 400)
    return;
  // The server's own answer, which ends the message, tells why.
  win::SetLastError(win::ERROR_INTERNET_EXTENDED_ERROR);
  if (status == 404)
    throw foundation::CreateFmt<ENIL_FileNotFound>(
        "Could not find the file %s on the server, which answered the request with status %u", remoteName_, status);
  throw foundation::CreateFmt<ENIL_HTTPStatus>("The server answered the request for file %s with status %u",
                                               remoteName_, status);
}

// The result feeds the progress events and nothing else. The end of the file is found by an empty
// read, so 0 for an unknown size does not stop a download.
std::int64_t TCustomNetInstallLocation::AnnouncedSize() {
  if (LoginInformation().Protocol == ipFTP) {
    std::uint32_t available = 0;
    if (!procs_.InternetQueryDataAvailable(transfer_, &available, 0, 0))
      throw foundation::CreateFmt<ENIL_FailDataQuery>("Could not query file %s on server", remoteName_);
    return available;
  }
  std::array<char, kSizeAnswerLength> answer{};
  std::uint32_t length = kSizeAnswerLength;
  std::uint32_t index = 0;
  if (!procs_.HttpQueryInfo(transfer_, win::HTTP_QUERY_CONTENT_LENGTH, answer.data(), &length, &index)) {
    // A missing length header is an ordinary answer and gives 0; other failures of the query
    // raise.
    if (win::GetLastError() != win::ERROR_HTTP_HEADER_NOT_FOUND)
      throw foundation::CreateFmt<ENIL_FailDataQuery>("Could not query file %s on server", remoteName_);
    return 0;
  }
  return vcl::StrToIntDef(std::string(answer.data(), std::min(length, kSizeAnswerLength)), 0);
}

// A successful read of zero bytes marks the end of the file. A chunk shorter than the buffer does
// not, so callers must go by the result and Count.
bool TCustomNetInstallLocation::ReadChunk(char* Buffer, std::uint32_t& Count) {
  Count = 0;
  if (!procs_.InternetReadFile(transfer_, Buffer, kChunkSize, &Count))
    throw foundation::CreateFmt<ENIL_ReadFile>("Could not read from file %s on the server", remoteName_);
  return Count > 0;
}

// The status and the size are asked for before the local file is created, so an error answer
// leaves a file already at that path untouched.
void TCustomNetInstallLocation::ReceiveFile(const std::function<void()>& PumpMessages) {
  const bool http = LoginInformation().Protocol == ipHTTP;
  if (http) CheckHttpStatus();
  const std::int64_t fileSize = AnnouncedSize();
  win::File local = win::File::Open(localName_, win::OpenMode::Create);
  if (!local.IsOpen()) throw vcl::EFCreateError(vcl::Format("Cannot create file %s", localName_));
  std::array<char, kChunkSize> chunk{};
  std::uint32_t count = 0;
  bool more = ReadChunk(chunk.data(), count);
  if (http && more) {
    // The search stops at the first zero byte or after 30 bytes, so binary data behind an early
    // zero is not taken for text. A page starting "<title>404 Not Found" is recognised.
    const std::string start(chunk.data(), strnlen(chunk.data(), std::min<std::size_t>(count, kErrorPagePrefix)));
    if (start.find("404") != std::string::npos)
      throw foundation::CreateFmt<ENIL_FileNotFound>("Could not find the file %s on the server", remoteName_);
  }
  std::int64_t total = 0;
  bool aborted = false;
  TDestFile dest(local);
  auto cannotWrite = [&] {
    return foundation::CreateFmt<ENIL_WriteDestFile>("%s could not write to the local dest file %s", Name(),
                                                     localName_);
  };
  try {
    // Each chunk is reported, then messages run, then the cancel flag is tested, and then the
    // chunk is written. The chunk at which a cancel is seen has thus been counted and reported but
    // is not written. A file of 20000 bytes read in full chunks reports totals of 8192, 16384 and
    // 20000.
    while (more) {
      total += count;
      DoDataReceived(count, total, fileSize, chunk.data());
      PumpMessages();
      if (NetInstallAborted()) {
        aborted = true;
        break;
      }
      // This error is not an ENIL, so Download lets it through even after a cancel.
      if (!dest.Write(chunk.data(), count)) throw cannotWrite();
      more = ReadChunk(chunk.data(), count);
    }
  } catch (...) {
    // What was received before the error stays in the file.
    dest.Flush();
    throw;
  }
  // Writes the last, partly filled block, also after a cancel. For a file smaller than one block
  // this is the first real write, so a full disk shows up here.
  if (!dest.Flush()) throw cannotWrite();
  local.Close();
  // An answer without a single byte is treated as a missing file; the empty local file stays
  // behind.
  if (total == 0 && !aborted)
    throw foundation::CreateFmt<ENIL_FileNotFound>("Could not find the file %s on the server", remoteName_);
}

// The handle is forgotten once its close has succeeded, which makes a second call harmless. With
// Raise false a failing close is silent and the handle is kept.
void TCustomNetInstallLocation::CloseTransfer(bool Raise) {
  if (!transfer_) return;
  if (procs_.InternetCloseHandle(transfer_)) {
    transfer_ = nullptr;
    return;
  }
  if (Raise) throw foundation::CreateFmt<ENIL_FTPCloseFile>("Cannot close the file %s on the server", remoteName_);
}

// The published event runs before the hook, and both get the same values. An exception from either
// ends the download through ReceiveFile's handler.
void TCustomNetInstallLocation::DoDataReceived(std::int64_t Bytes, std::int64_t TotalBytes, std::int64_t FileSize,
                                               const void* Buffer) {
  if (OnDataReceived) OnDataReceived(this, remoteName_, Bytes, TotalBytes, FileSize, Buffer);
  if (DataReceivedHook) DataReceivedHook(this, remoteName_, Bytes, TotalBytes, FileSize, Buffer);
}

// ---- The unit's process-wide objects ----

void TCustomNetInstallLocationList::Add(TCustomNetInstallLocation* Location) {
  // A location already in the list is not added twice, so one Remove is enough to take it out.
  if (!Location) throw IENetList("Cannot add a blank location to the global net location list");
  if (!Contains(Location)) items_.push_back(Location);
}

// Compares pointers without following them, so a location can pass itself while it is being
// destroyed. One that is not in the list changes nothing.
void TCustomNetInstallLocationList::Remove(const TCustomNetInstallLocation* Location) { std::erase(items_, Location); }

bool TCustomNetInstallLocationList::Contains(const TCustomNetInstallLocation* Location) const {
  return std::find(items_.begin(), items_.end(), Location) != items_.end();
}

// A second start raises instead of replacing the unit, which would lose the list of live locations
// and the cancel flag.
void StartNetLocationUnit() {
  if (unit) throw vcl::Exception("The network install location unit is already started");
  unit = std::make_unique<TNetLocationUnit>();
  vcl::RegisterClass(TNetInstallLocation::StaticClass());
}

// Locations may outlive the unit; their destructors then skip the shared bookkeeping but still
// close their handles and free the library.
void StopNetLocationUnit() {
  unit.reset();
  vcl::UnregisterClass(TNetInstallLocation::StaticClass());
}

TNetLocationUnit& NetLocationUnit() {
  if (!unit) throw vcl::Exception("The network install location unit has not been started");
  return *unit;
}

}  // namespace netlocation
