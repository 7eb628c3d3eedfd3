// WinINet over libcurl. Each connection handle owns a curl multi handle, whose
// connection pool keeps the server connection (and the FTP login) between
// transfers; each transfer is an easy handle on it, driven only while the caller
// waits in a WinINet call, and paused when the caller reads slower than the data come.
// While a call waits, the caller's wait hook runs now and then, and may close handles.
#include "platform/win/wininet.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/registry.h"

namespace win {

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting call runs the caller's wait hook.
constexpr auto kWaitTurn = std::chrono::milliseconds(50);

// Data are taken from the connection in large blocks, whatever the caller reads at a time.
constexpr std::size_t kHighWater = 1 << 20;  // bytes held before the transfer is paused
constexpr long kReceiveBlock = 256 * 1024;

// The user's settings, as WinINet keeps them (milliseconds; missing or 0: the default).
constexpr const char* kInternetSettingsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr std::uint32_t kDefaultTimeout = 60000;

// A connection that is not made within connect, or a transfer that receives nothing
// for receive while the caller waits, fails with ERROR_INTERNET_TIMEOUT.
struct Timeouts {
  std::uint32_t connect = kDefaultTimeout;
  std::uint32_t receive = kDefaultTimeout;
};

std::uint32_t SettingOrDefault(HKEY key, std::string_view name) {
  const std::optional<RegData> data = QueryValue(key, name);
  if (!data || data->type != REG_DWORD || data->bytes.size() != 4) return kDefaultTimeout;
  std::uint32_t value = 0;
  std::memcpy(&value, data->bytes.data(), 4);
  return value ? value : kDefaultTimeout;
}

Timeouts ReadTimeoutSettings() {
  Timeouts t;
  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, kInternetSettingsKey, KEY_READ) != ERROR_SUCCESS) return t;
  t.connect = SettingOrDefault(key.get(), "ConnectTimeout");
  t.receive = SettingOrDefault(key.get(), "ReceiveTimeout");
  return t;
}

enum class Kind { Session, FtpConnection, HttpConnection, FtpFile, HttpRequest };

// A connection's multi handle, shared by its transfers: a transfer still in a waiting call
// when its connection is closed keeps it until the call has ended.
using MultiPtr = std::shared_ptr<CURLM>;

MultiPtr NewMulti() {
  return MultiPtr(curl_multi_init(), [](CURLM* m) { curl_multi_cleanup(m); });
}

// One transfer on a connection's multi handle.
struct Transfer {
  MultiPtr multi;  // first: it goes after the easy handle has left it
  CURL* easy = nullptr;
  curl_slist* headersOut = nullptr;
  std::string data;  // received, not yet read, from readPos on
  std::size_t readPos = 0;
  std::size_t wanted = 0;  // what the caller waits for; the pause threshold grows to it
  bool paused = false;
  bool started = false;
  bool attached = false;  // in the multi handle
  bool done = false;
  bool closed = false;  // its handle or connection was closed while a call waited on it
  CURLcode result = CURLE_OK;
  bool ftp = false;
  std::chrono::milliseconds receiveTimeout{kDefaultTimeout};
  Clock::time_point lastProgress;  // the last bytes from the server while the caller waited
  // HTTP: the final answer's status line and headers.
  std::string statusLine;
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  bool headersDone = false;
  // FTP: the command last sent (its verb only: a password never lands here).
  std::string lastVerb;
  bool responseStarts = true;
  bool retrAccepted = false;

  std::size_t Buffered() const { return data.size() - readPos; }

  void Detach() {
    if (attached) curl_multi_remove_handle(multi.get(), easy);
    attached = false;
  }

  ~Transfer() {
    Detach();
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headersOut);
  }
};

struct Node {
  Kind kind = Kind::Session;
  HINTERNET parent = nullptr;
  std::vector<HINTERNET> children;
  std::string agent;
  Timeouts timeouts;  // sessions and connections
  // Connections.
  std::string host;
  INTERNET_PORT port = 0;
  std::string user;
  std::string password;
  MultiPtr multi;
  std::string ftpDir;  // "" is the login folder, otherwise an absolute path
  // Files and requests.
  std::string path;  // URL path, already escaped
  bool head = false;
  std::unique_ptr<Transfer> transfer;
};

// A call that waits holds its node, so that a handle closed by the wait hook is freed only
// after the call.
using NodePtr = std::shared_ptr<Node>;

struct State {
  std::map<std::uintptr_t, NodePtr> handles;
  std::uintptr_t nextHandle = 0xCC0004;
  std::string lastResponse;
  std::map<std::uint32_t, INTERNET_PORT> defaultPorts;
  InternetWaitHook waitHook;
  std::vector<Transfer*> driven;  // the transfers of the calls waiting now, innermost last
};

State& S() {
  static State state;
  return state;
}

void InitCurl() {
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

bool IsOpen(HINTERNET h) { return S().handles.count(reinterpret_cast<std::uintptr_t>(h)) != 0; }

HINTERNET AddHandle(std::unique_ptr<Node> node) {
  auto h = reinterpret_cast<HINTERNET>(S().nextHandle);
  S().nextHandle += 4;
  if (node->parent) S().handles.at(reinterpret_cast<std::uintptr_t>(node->parent))->children.push_back(h);
  S().handles.emplace(reinterpret_cast<std::uintptr_t>(h), std::move(node));
  return h;
}

// The node of a handle of one of the wanted kinds; nullptr with the error set.
NodePtr Lookup(HINTERNET h, std::initializer_list<Kind> kinds) {
  auto it = S().handles.find(reinterpret_cast<std::uintptr_t>(h));
  if (it == S().handles.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (std::find(kinds.begin(), kinds.end(), it->second->kind) == kinds.end()) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return it->second;
}

template <class R>
R Fail(std::uint32_t code, R result) {
  SetLastError(code);
  return result;
}

std::uint32_t ErrorOf(CURLcode c, bool ftp) {
  switch (c) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_LOGIN_DENIED:
      return ERROR_INTERNET_LOGIN_FAILURE;
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    // An HTTP transfer meets another protocol only through a redirect.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ftp ? ERROR_INTERNET_UNRECOGNIZED_SCHEME : ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_WEIRD_SERVER_REPLY:  // ERROR_HTTP_INVALID_SERVER_RESPONSE for HTTP
      return ftp ? static_cast<std::uint32_t>(ERROR_INTERNET_EXTENDED_ERROR) : 12152u;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_QUOTE_ERROR:
      return ERROR_INTERNET_EXTENDED_ERROR;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// ---- curl callbacks ----

std::size_t OnData(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  if (t.Buffered() >= std::max(kHighWater, t.wanted)) {
    t.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t.readPos > 0 && t.readPos >= t.data.size() / 2) {
    t.data.erase(0, t.readPos);
    t.readPos = 0;
  }
  t.data.append(ptr, len);
  t.lastProgress = Clock::now();
  t.headersDone = true;  // curl passes on only the final answer's data
  return len;
}

std::string TrimLine(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return std::string(s);
}

const std::string* FindHeader(const Transfer& t, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [n, v] : t.headers)
    if (lstrcmpi(n, name) == 0) found = &v;
  return found;
}

// curl follows a 3xx answer that names a new place; it fails the transfer when it
// cannot (too many redirects, another protocol).
bool IsFollowedRedirect(const Transfer& t) {
  return t.status >= 300 && t.status < 400 && FindHeader(t, "Location") != nullptr;
}

std::size_t OnHeader(char* ptr, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  t.lastProgress = Clock::now();
  if (t.ftp) return len;  // FTP responses come through OnDebug
  const std::string line = TrimLine(std::string_view(ptr, len));
  if (line.starts_with("HTTP/")) {
    t.statusLine = line;
    t.headers.clear();
    const auto sp = line.find(' ');
    t.status = sp == std::string::npos ? 0 : std::strtol(line.c_str() + sp + 1, nullptr, 10);
    S().lastResponse = line + "\r\n";
  } else if (line.empty()) {
    // A 1xx answer or a redirect that curl follows is followed by the final one; a
    // redirect that curl does not follow shows itself by its data or its end.
    if (t.status >= 200 && !IsFollowedRedirect(t)) t.headersDone = true;
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    t.headers.emplace_back(line.substr(0, colon), value);
  }
  return len;
}

int OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view text(data, size);
  if (type == CURLINFO_HEADER_OUT) {
    t.lastVerb = std::string(text.substr(0, text.find_first_of(" \r\n")));
    t.responseStarts = true;
  } else if (type == CURLINFO_HEADER_IN) {
    t.lastProgress = Clock::now();
    if (t.responseStarts) {
      S().lastResponse.clear();
      t.responseStarts = false;
    }
    S().lastResponse += text;
    if (t.lastVerb == "RETR" && !text.empty() && text[0] == '1') t.retrAccepted = true;
  }
  return 0;
}

// ---- transfers ----

// Marks every transfer of the multi handle that has ended: a call made from the wait hook
// may end the waiting call's transfer too.
void CheckFinished(CURLM* multi) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    char* owner = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
    if (auto* t = reinterpret_cast<Transfer*>(owner)) {
      t->done = true;
      t->result = msg->data.result;
      if (t->result == CURLE_OK) t->headersDone = true;
    }
  }
}

// A transfer given up by its caller leaves its connection, and what it had received goes.
void Cancel(Transfer& t) {
  t.Detach();
  t.done = true;
  t.result = CURLE_ABORTED_BY_CALLBACK;
  t.data.clear();
  t.readPos = 0;
}

// Runs the caller's wait hook; whether it cancels the waiting call.
bool WaitHookCancels(const Transfer& t) {
  // A copy: the hook may replace itself.
  const InternetWaitHook hook = S().waitHook;
  return (hook && hook()) || t.closed;
}

// Keeps the transfer on the list of those driven while a call waits on it.
class Driven {
 public:
  explicit Driven(Transfer& t) : t_(t) { S().driven.push_back(&t); }
  ~Driven() { std::erase(S().driven, &t_); }
  Driven(const Driven&) = delete;
  Driven& operator=(const Driven&) = delete;

 private:
  Transfer& t_;
};

// Runs the transfer until stop() holds or it ends; a server that sends nothing for the
// receive time-out ends it; the wait hook runs every kWaitTurn and may cancel it.
void Drive(Transfer& t, const std::function<bool()>& stop) {
  const Driven driven(t);
  t.lastProgress = Clock::now();
  auto nextTurn = t.lastProgress + kWaitTurn;
  while (!t.done && !stop()) {
    if (t.paused) {
      t.paused = false;
      curl_easy_pause(t.easy, CURLPAUSE_CONT);
      continue;
    }
    int running = 0;
    if (curl_multi_perform(t.multi.get(), &running) != CURLM_OK) {
      t.done = true;
      t.result = CURLE_RECV_ERROR;
      break;
    }
    CheckFinished(t.multi.get());
    if (t.done || stop()) break;
    const auto now = Clock::now();
    const auto silent = now - t.lastProgress;
    if (silent >= t.receiveTimeout) {
      t.done = true;
      t.result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (now >= nextTurn) {
      if (WaitHookCancels(t)) {
        Cancel(t);
        break;
      }
      nextTurn = Clock::now() + kWaitTurn;
      continue;  // the hook took its time: the transfer first
    }
    // Short waits: curl does not always wake the poll when an FTP data connection is ready.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.receiveTimeout - silent).count();
    curl_multi_poll(t.multi.get(), nullptr, 0, static_cast<int>(std::clamp<long long>(left, 1, 50)), nullptr);
  }
}

std::string UrlOf(const Node& conn, bool ftp, const std::string& path) {
  CURLU* u = curl_url();
  curl_url_set(u, CURLUPART_SCHEME, ftp ? "ftp" : "http", 0);
  curl_url_set(u, CURLUPART_HOST, conn.host.c_str(), 0);
  curl_url_set(u, CURLUPART_PORT, std::to_string(conn.port).c_str(), 0);
  curl_url_set(u, CURLUPART_PATH, path.c_str(), 0);
  char* out = nullptr;
  std::string url;
  if (curl_url_get(u, CURLUPART_URL, &out, 0) == CURLUE_OK) url = out;
  curl_free(out);
  curl_url_cleanup(u);
  return url;
}

std::unique_ptr<Transfer> NewTransfer(const Node& conn, bool ftp, const std::string& path, const std::string& agent) {
  auto t = std::make_unique<Transfer>();
  t->ftp = ftp;
  t->multi = conn.multi;
  t->easy = curl_easy_init();
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, UrlOf(conn, ftp, path).c_str());
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(conn.timeouts.connect));
  t->receiveTimeout = std::chrono::milliseconds(conn.timeouts.receive);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBlock);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<char*>(t.get()));
  if (!conn.user.empty() || !conn.password.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, conn.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, conn.password.c_str());
  }
  if (ftp) {
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, t.get());
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  } else {
    // A redirect may move to HTTPS, as servers commonly do, but never to another protocol.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // Credentials go only where the server asks for them, as WinINet sends them.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    if (!agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  }
  return t;
}

void Start(Transfer& t) {
  curl_multi_add_handle(t.multi.get(), t.easy);
  t.started = true;
  t.attached = true;
}

// Runs a transfer that carries no data to its end (an FTP login or folder change).
CURLcode RunToEnd(Transfer& t) {
  Start(t);
  Drive(t, [] { return false; });
  return t.result;
}

std::string Escape(std::string_view segment) {
  char* e = curl_easy_escape(nullptr, segment.data(), static_cast<int>(segment.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// An FTP URL path: the folder from the root when absolute (the "%2F" that curl
// turns into "CWD /"), otherwise from the login folder.
std::string FtpUrlPath(const std::string& dir, std::string_view name, bool isDir) {
  std::string path = "/";
  if (dir.starts_with("/")) path += "%2F";
  for (const auto& seg : Segments(dir)) path += Escape(seg) + "/";
  if (!isDir) {
    const auto segs = Segments(name);
    for (std::size_t i = 0; i < segs.size(); ++i) path += (i ? "/" : "") + Escape(segs[i]);
  }
  return path;
}

std::string JoinFtpDir(const std::string& current, std::string_view dir) {
  if (dir.starts_with("/")) return std::string(dir);
  if (current.empty()) return std::string(dir);
  return current + (current.ends_with("/") ? "" : "/") + std::string(dir);
}

curl_socket_t NoSocket(void*, curlsocktype, curl_sockaddr*) { return CURL_SOCKET_BAD; }

// Looks the host up as curl does, under the transfer's time-outs, and connects to
// nothing; the answer stays in the connection's name cache for the requests.
CURLcode LookUpHost(const Node& conn) {
  auto t = NewTransfer(conn, false, "/", conn.agent);
  curl_easy_setopt(t->easy, CURLOPT_OPENSOCKETFUNCTION, &NoSocket);
  const CURLcode rc = RunToEnd(*t);
  return rc == CURLE_COULDNT_CONNECT ? CURLE_OK : rc;
}

bool HasControlChars(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void CloseNode(std::uintptr_t id) {
  auto it = S().handles.find(id);
  if (it == S().handles.end()) return;
  // A call waiting on the handle or its connection ends, cancelled; the node goes after it.
  const Node& node = *it->second;
  for (Transfer* t : S().driven)
    if (t == node.transfer.get() || (node.multi && t->multi == node.multi)) t->closed = true;
  for (HINTERNET child : std::vector<HINTERNET>(it->second->children))
    CloseNode(reinterpret_cast<std::uintptr_t>(child));
  it = S().handles.find(id);
  if (HINTERNET parent = it->second->parent) {
    auto p = S().handles.find(reinterpret_cast<std::uintptr_t>(parent));
    if (p != S().handles.end()) std::erase(p->second->children, reinterpret_cast<HINTERNET>(id));
  }
  S().handles.erase(it);
}

}  // namespace

HINTERNET InternetOpenA(const char* agent, std::uint32_t accessType, const char* proxy, const char* proxyBypass,
                        std::uint32_t flags) {
  // The preconfigured proxy is the environment's, which curl reads itself.
  (void)accessType, (void)proxy, (void)proxyBypass, (void)flags;
  InitCurl();
  auto node = std::make_unique<Node>();
  node->kind = Kind::Session;
  node->agent = agent ? agent : "";
  node->timeouts = ReadTimeoutSettings();
  return AddHandle(std::move(node));
}

HINTERNET InternetConnectA(HINTERNET internet, const char* serverName, INTERNET_PORT port, const char* userName,
                           const char* password, std::uint32_t service, std::uint32_t flags, std::uintptr_t context) {
  (void)flags, (void)context;
  const NodePtr session = Lookup(internet, {Kind::Session});
  if (!session) return nullptr;
  if (service != INTERNET_SERVICE_FTP && service != INTERNET_SERVICE_HTTP)
    return Fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  const bool ftp = service == INTERNET_SERVICE_FTP;
  auto node = std::make_unique<Node>();
  node->kind = ftp ? Kind::FtpConnection : Kind::HttpConnection;
  node->parent = internet;
  node->agent = session->agent;
  node->timeouts = session->timeouts;
  node->host = serverName ? serverName : "";
  if (node->host.empty() || HasControlChars(node->host)) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  if (port == INTERNET_INVALID_PORT_NUMBER) {
    auto it = S().defaultPorts.find(service);
    port = it != S().defaultPorts.end() ? it->second : (ftp ? 21 : 80);
  }
  node->port = port;
  node->user = userName ? userName : "";
  node->password = password ? password : "";
  node->multi = NewMulti();
  if (ftp) {
    S().lastResponse.clear();
    auto login = NewTransfer(*node, true, "/", node->agent);
    curl_easy_setopt(login->easy, CURLOPT_NOBODY, 1L);
    if (const CURLcode rc = RunToEnd(*login); rc != CURLE_OK) return Fail<HINTERNET>(ErrorOf(rc, true), nullptr);
  } else if (const CURLcode rc = LookUpHost(*node); rc != CURLE_OK) {
    return Fail<HINTERNET>(ErrorOf(rc, false), nullptr);
  }
  if (!IsOpen(internet)) return Fail<HINTERNET>(ERROR_INTERNET_OPERATION_CANCELLED, nullptr);
  return AddHandle(std::move(node));
}

bool FtpSetCurrentDirectoryA(HINTERNET connect, const char* directory) {
  const NodePtr conn = Lookup(connect, {Kind::FtpConnection});
  if (!conn) return false;
  const std::string dir = directory ? directory : "";
  if (HasControlChars(dir)) return Fail(ERROR_INVALID_PARAMETER, false);
  const std::string target = JoinFtpDir(conn->ftpDir, dir);
  auto cwd = NewTransfer(*conn, true, FtpUrlPath(target, "", true), conn->agent);
  curl_easy_setopt(cwd->easy, CURLOPT_NOBODY, 1L);
  if (const CURLcode rc = RunToEnd(*cwd); rc != CURLE_OK) return Fail(ErrorOf(rc, true), false);
  conn->ftpDir = target;
  return true;
}

HINTERNET FtpOpenFileA(HINTERNET connect, const char* fileName, std::uint32_t access, std::uint32_t flags,
                       std::uintptr_t context) {
  (void)context;
  const NodePtr conn = Lookup(connect, {Kind::FtpConnection});
  if (!conn) return nullptr;
  if (access != GENERIC_READ) return Fail<HINTERNET>(ERROR_INTERNET_INVALID_OPERATION, nullptr);
  const std::string name = fileName ? fileName : "";
  if (name.empty() || HasControlChars(name)) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  for (HINTERNET child : conn->children)
    if (S().handles.at(reinterpret_cast<std::uintptr_t>(child))->kind == Kind::FtpFile)
      return Fail<HINTERNET>(ERROR_FTP_TRANSFER_IN_PROGRESS, nullptr);
  auto t = NewTransfer(*conn, true, FtpUrlPath(conn->ftpDir, name, false), conn->agent);
  curl_easy_setopt(t->easy, CURLOPT_TRANSFERTEXT, (flags & 3) == 1 ? 1L : 0L);
  Start(*t);
  // The file is open once the server has accepted the RETR (or the data have begun).
  Transfer& tr = *t;
  Drive(tr, [&] { return tr.retrAccepted || tr.Buffered() > 0; });
  if (tr.done && tr.result != CURLE_OK) return Fail<HINTERNET>(ErrorOf(tr.result, true), nullptr);
  if (!IsOpen(connect)) return Fail<HINTERNET>(ERROR_INTERNET_OPERATION_CANCELLED, nullptr);
  auto node = std::make_unique<Node>();
  node->kind = Kind::FtpFile;
  node->parent = connect;
  node->transfer = std::move(t);
  return AddHandle(std::move(node));
}

HINTERNET HttpOpenRequestA(HINTERNET connect, const char* verb, const char* objectName, const char* version,
                           const char* referrer, const char** acceptTypes, std::uint32_t flags,
                           std::uintptr_t context) {
  // Nothing is cached here, so the cache flags need nothing.
  (void)version, (void)flags, (void)context;
  const NodePtr conn = Lookup(connect, {Kind::HttpConnection});
  if (!conn) return nullptr;
  const std::string v = verb && *verb ? verb : "GET";
  if (v != "GET" && v != "HEAD") return Fail<HINTERNET>(ERROR_INTERNET_INVALID_OPERATION, nullptr);
  std::string object = objectName && *objectName ? objectName : "/";
  if (HasControlChars(object)) return Fail<HINTERNET>(ERROR_INTERNET_INVALID_URL, nullptr);
  if (!object.starts_with("/")) object.insert(0, "/");
  std::string path;
  for (std::size_t i = 0, start = 0; i <= object.size(); ++i)
    if (i == object.size() || object[i] == '/') {
      if (i > start) path += Escape(std::string_view(object).substr(start, i - start));
      if (i < object.size()) path += '/';
      start = i + 1;
    }
  auto node = std::make_unique<Node>();
  node->kind = Kind::HttpRequest;
  node->parent = connect;
  node->path = path;
  node->head = v == "HEAD";
  node->transfer = NewTransfer(*conn, false, path, conn->agent);
  Transfer& t = *node->transfer;
  if (node->head) curl_easy_setopt(t.easy, CURLOPT_NOBODY, 1L);
  std::string accept;
  for (const char** a = acceptTypes; a && *a; ++a) accept += (accept.empty() ? "" : ", ") + std::string(*a);
  if (!accept.empty()) t.headersOut = curl_slist_append(t.headersOut, ("Accept: " + accept).c_str());
  if (referrer && *referrer) curl_easy_setopt(t.easy, CURLOPT_REFERER, referrer);
  return AddHandle(std::move(node));
}

bool HttpSendRequestA(HINTERNET request, const char* headers, std::uint32_t headersLength, void* optional,
                      std::uint32_t optionalLength) {
  const NodePtr req = Lookup(request, {Kind::HttpRequest});
  if (!req) return false;
  Transfer& t = *req->transfer;
  if (t.started || optionalLength != 0 || (optional && optionalLength))
    return Fail(ERROR_INTERNET_INVALID_OPERATION, false);
  std::string_view extra;
  if (headers)
    extra = headersLength == 0xFFFFFFFFu ? std::string_view(headers) : std::string_view(headers, headersLength);
  std::size_t start = 0;
  while (start < extra.size()) {
    std::size_t end = extra.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = extra.size();
    if (end > start)
      t.headersOut = curl_slist_append(t.headersOut, std::string(extra.substr(start, end - start)).c_str());
    start = end + 1;
  }
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headersOut);
  // What an earlier request's server said is no answer to this one.
  S().lastResponse.clear();
  Start(t);
  Drive(t, [&] { return t.headersDone; });
  // With the answer in, an error that follows it is its data's: the reads report it.
  if (!t.headersDone && t.done && t.result != CURLE_OK) return Fail(ErrorOf(t.result, false), false);
  return true;
}

bool HttpQueryInfoA(HINTERNET request, std::uint32_t infoLevel, void* buffer, std::uint32_t* bufferLength,
                    std::uint32_t* index) {
  const NodePtr req = Lookup(request, {Kind::HttpRequest});
  if (!req) return false;
  const Transfer& t = *req->transfer;
  if (!t.headersDone) return Fail(12019u /* ERROR_INTERNET_INCORRECT_HANDLE_STATE */, false);
  if (!bufferLength) return Fail(ERROR_INVALID_PARAMETER, false);
  std::string value;
  switch (infoLevel & 0xFFFF) {
    case HTTP_QUERY_CONTENT_LENGTH: {
      const std::string* h = FindHeader(t, "Content-Length");
      if (!h) return Fail(ERROR_HTTP_HEADER_NOT_FOUND, false);
      value = *h;
      break;
    }
    case HTTP_QUERY_STATUS_CODE:
      value = std::to_string(t.status);
      break;
    default:
      return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST, false);
  }
  if (index) *index = 1;
  if (infoLevel & HTTP_QUERY_FLAG_NUMBER) {
    if (*bufferLength < 4 || !buffer) {
      *bufferLength = 4;
      return Fail(ERROR_INSUFFICIENT_BUFFER, false);
    }
    const auto n = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    std::memcpy(buffer, &n, 4);
    *bufferLength = 4;
    return true;
  }
  if (!buffer || *bufferLength < value.size() + 1) {
    *bufferLength = static_cast<std::uint32_t>(value.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER, false);
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *bufferLength = static_cast<std::uint32_t>(value.size());
  return true;
}

bool InternetQueryDataAvailable(HINTERNET file, std::uint32_t* bytesAvailable, std::uint32_t flags,
                                std::uintptr_t context) {
  (void)flags, (void)context;
  const NodePtr node = Lookup(file, {Kind::FtpFile, Kind::HttpRequest});
  if (!node) return false;
  Transfer& t = *node->transfer;
  if (!t.started || !bytesAvailable) return Fail(ERROR_INTERNET_INVALID_OPERATION, false);
  Drive(t, [&] { return t.Buffered() > 0; });
  if (t.Buffered() == 0 && t.done && t.result != CURLE_OK) return Fail(ErrorOf(t.result, t.ftp), false);
  *bytesAvailable = static_cast<std::uint32_t>(t.Buffered());
  return true;
}

bool InternetReadFile(HINTERNET file, void* buffer, std::uint32_t bytesToRead, std::uint32_t* bytesRead) {
  const NodePtr node = Lookup(file, {Kind::FtpFile, Kind::HttpRequest});
  if (!node) return false;
  Transfer& t = *node->transfer;
  if (!bytesRead || (!buffer && bytesToRead)) return Fail(ERROR_INVALID_PARAMETER, false);
  if (!t.started) return Fail(ERROR_INTERNET_INVALID_OPERATION, false);
  *bytesRead = 0;
  // A synchronous read waits for the whole count or the end of the data.
  t.wanted = bytesToRead;
  Drive(t, [&] { return t.Buffered() >= bytesToRead; });
  if (t.Buffered() == 0 && t.done && t.result != CURLE_OK) return Fail(ErrorOf(t.result, t.ftp), false);
  const std::size_t n = std::min<std::size_t>(bytesToRead, t.Buffered());
  if (n) std::memcpy(buffer, t.data.data() + t.readPos, n);
  t.readPos += n;
  *bytesRead = static_cast<std::uint32_t>(n);
  return true;
}

bool InternetCloseHandle(HINTERNET handle) {
  const auto id = reinterpret_cast<std::uintptr_t>(handle);
  if (!S().handles.count(id)) return Fail(ERROR_INVALID_HANDLE, false);
  CloseNode(id);
  return true;
}

bool InternetGetLastResponseInfoA(std::uint32_t* error, char* buffer, std::uint32_t* bufferLength) {
  if (!error || !bufferLength) return Fail(ERROR_INVALID_PARAMETER, false);
  const std::string& text = S().lastResponse;
  *error = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  if (!buffer || *bufferLength < text.size() + 1) {
    *bufferLength = static_cast<std::uint32_t>(text.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER, false);
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *bufferLength = static_cast<std::uint32_t>(text.size());
  return true;
}

InternetWaitHook SetInternetWaitHook(InternetWaitHook hook) { return std::exchange(S().waitHook, std::move(hook)); }

std::vector<TModuleExport> WinInetExports() {
  return {
      TModuleExport::Proc("InternetGetLastResponseInfoA", &InternetGetLastResponseInfoA),
      TModuleExport::Proc("InternetOpenA", &InternetOpenA),
      TModuleExport::Proc("InternetConnectA", &InternetConnectA),
      TModuleExport::Proc("FtpSetCurrentDirectoryA", &FtpSetCurrentDirectoryA),
      TModuleExport::Proc("InternetCloseHandle", &InternetCloseHandle),
      TModuleExport::Proc("InternetQueryDataAvailable", &InternetQueryDataAvailable),
      TModuleExport::Proc("InternetReadFile", &InternetReadFile),
      TModuleExport::Proc("FtpOpenFileA", &FtpOpenFileA),
      TModuleExport::Proc("HttpOpenRequestA", &HttpOpenRequestA),
      TModuleExport::Proc("HttpSendRequestA", &HttpSendRequestA),
      TModuleExport::Proc("HttpQueryInfoA", &HttpQueryInfoA),
  };
}

namespace testing {

void SetInternetDefaultPort(std::uint32_t service, INTERNET_PORT port) { S().defaultPorts[service] = port; }

int OpenInternetHandles() { return static_cast<int>(S().handles.size()); }

void ResetInternet() {
  while (!S().handles.empty()) CloseNode(S().handles.begin()->first);
  S().lastResponse.clear();
  S().defaultPorts.clear();
  S().waitHook = nullptr;
}

}  // namespace testing

}  // namespace win
