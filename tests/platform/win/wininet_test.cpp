/*
 * Checks the module table and the WinINet calls against one HTTP and one FTP server on this
 * machine. The WinInetTest suite starts both servers once over a shared folder, and each test
 * opens its own session on them. Control goes from the session to a connection, then to a request
 * or an FTP file, and from there into reads. A failed call is judged by GetLastError straight
 * after it, and the server's own words by LastResponse. The wait tests act from inside a blocked
 * read, through the hook.
 */
#include "platform/win/wininet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/files.h"
#include "platform/win/modules.h"
#include "support/local_server.h"
#include "support/temp_prefix.h"

namespace {

using sonabird::test::LocalServer;
using sonabird::test::TempDir;
using sonabird::test::WriteAll;

// ---- module table ----

class ModuleTest : public ::testing::Test {
 protected:
  // HideExport and FailLoadLibrary act on the shared table, not on the fixture, so a fault left in
  // place could make a later test's load of WININET.DLL fail.
  void TearDown() override { win::testing::ClearModuleFaults(); }
};

// An export with a recognisable result, so that calling the looked-up address shows it is this
// function's.
int Answer() { return 42; }

TEST_F(ModuleTest, BuiltInModulesLoadByNameWithoutRegardToCase) {
  win::HMODULE a = win::LoadLibrary("WININET.DLL");
  ASSERT_NE(a, nullptr);
  // The names differ in case, in a missing extension and in a leading folder, and must all give
  // the first handle.
  for (const char* name : {"wininet.dll", "WinInet", "C:\\WINDOWS\\SYSTEM\\WININET.DLL", "wininet.DLL"})
    EXPECT_EQ(win::LoadLibrary(name), a) << name;
  // One load above and four in the loop make 5: a repeated load returns the same handle but still
  // counts.
  EXPECT_EQ(win::testing::LoadCount("wininet"), 5);
  EXPECT_EQ(win::GetProcAddress(a, "InternetReadFile"), reinterpret_cast<win::FARPROC>(&win::InternetReadFile));
  // Each load needs its own free, so five of them bring the count from 5 back to 0.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(win::FreeLibrary(a));
  EXPECT_EQ(win::testing::LoadCount("WININET.DLL"), 0);
}

TEST_F(ModuleTest, FailuresSetTheLastError) {
  EXPECT_EQ(win::LoadLibrary("NOSUCH.DLL"), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
  win::HMODULE m = win::LoadLibrary("WININET.DLL");
  EXPECT_EQ(win::GetProcAddress(m, "internetreadfile"), nullptr);  // export names keep their case
  EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);
  // The module stays loaded and only this name stops resolving; the lookup fails although the
  // export exists.
  win::testing::HideExport("WININET.DLL", "HttpQueryInfoA");
  EXPECT_EQ(win::GetProcAddress(m, "HttpQueryInfoA"), nullptr);
  EXPECT_TRUE(win::FreeLibrary(m));
  // The single load was already given back, so the handle is now stale, both for a second free and
  // for a lookup.
  EXPECT_FALSE(win::FreeLibrary(m));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  EXPECT_EQ(win::GetProcAddress(m, "InternetReadFile"), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  // The table knows this module, so the failure comes from the injected fault, with the same error
  // as an unknown name.
  win::testing::FailLoadLibrary("WININET.DLL");
  EXPECT_EQ(win::LoadLibrary("WININET.DLL"), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_MOD_NOT_FOUND);
}

TEST_F(ModuleTest, LaterModulesJoinTheTable) {
  // Registered in capitals with the extension and loaded in lower case without it: added modules
  // follow the same name matching as the built-in ones.
  win::RegisterBuiltinModule("CPUINF32.DLL", {win::TModuleExport::Proc("wincpuid", &Answer)});
  win::HMODULE m = win::LoadLibrary("cpuinf32");
  ASSERT_NE(m, nullptr);
  auto f = reinterpret_cast<int (*)()>(win::GetProcAddress(m, "wincpuid"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(), 42);
  EXPECT_TRUE(win::FreeLibrary(m));
}

// ---- WinINet ----

class WinInetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // libcurl takes "*" as a match for all hosts, so a proxy set in the environment can't come
    // between the tests and the local servers.
    setenv("no_proxy", "*", 1);
    root_ = new TempDir;
    // The size is no multiple of the 8192-byte read buffers, so the last read comes back short:
    // 8192 + 8192 + 3616.
    WriteAll(root_->path() / "files" / "data.bin", std::string(20000, 'x'));
    for (const char* name : {"stall.bin", "trickle.bin", "drop.bin", "reset.bin"})
      WriteAll(root_->path() / "files" / name, std::string(20000, 'y'));
    // Each entry ties a file name to the way the server misbehaves when that file is asked for;
    // other files are served normally.
    http_ = new LocalServer(
        "http", root_->path(),
        std::vector<std::string>{"stall.bin=stall", "trickle.bin=trickle", "drop.bin=drop", "reset.bin=reset"});
    ftp_ = new LocalServer("ftp", root_->path(), "user", "password");
  }
  // The servers go before the folder they serve.
  static void TearDownTestSuite() {
    delete ftp_;
    delete http_;
    delete root_;
  }
  void SetUp() override {
    // Connect passes port 0, which selects the service's default port; without these two lines it
    // would not reach the local servers.
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, http_->port());
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_FTP, ftp_->port());
    session_ = win::InternetOpenA("", win::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  }
  // Tests leave handles open, and some compare the number of open handles with an exact figure, so
  // nothing may pass from one test to the next.
  void TearDown() override { win::testing::ResetInternet(); }

  win::HINTERNET Connect(std::uint32_t service) {
    return win::InternetConnectA(session_, "127.0.0.1", 0, nullptr, nullptr, service, 0, 0);
  }
  // The connection's handle is not kept: it lives under session_ and is closed with it. Each call
  // therefore adds two open handles, the connection and the request.
  win::HINTERNET Request(const char* object) {
    const char* accept[] = {nullptr};
    win::HINTERNET r =
        win::HttpOpenRequestA(Connect(win::INTERNET_SERVICE_HTTP), "GET", object, nullptr, nullptr, accept, 0, 0);
    EXPECT_TRUE(win::HttpSendRequestA(r, "Accept: */*\r\n\r\n", 15, nullptr, 0));
    return r;
  }
  // Reads until the end or a failure; the bytes read, and the error of the failure (0 at the end).
  static std::pair<std::size_t, std::uint32_t> ReadAll(win::HINTERNET file) {
    std::size_t total = 0;
    char buf[8192];
    std::uint32_t n = 0;
    while (win::InternetReadFile(file, buf, sizeof buf, &n)) {
      // A successful read of zero bytes is the end of the data; a failure leaves the loop through
      // its condition instead.
      if (n == 0) return {total, 0};
      total += n;
    }
    return {total, win::GetLastError()};
  }
  // len goes in as the buffer's size and comes back as the text's length. "<failed>" keeps a
  // failed call apart from an empty response, which one test expects.
  static std::string LastResponse() {
    std::uint32_t code = 0;
    char text[300];
    std::uint32_t len = sizeof text;
    return win::InternetGetLastResponseInfoA(&code, text, &len) ? std::string(text, len) : "<failed>";
  }

  // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite.
  static TempDir* root_;
  static LocalServer* http_;
  static LocalServer* ftp_;
  win::HINTERNET session_ = nullptr;
};

TempDir* WinInetTest::root_ = nullptr;
LocalServer* WinInetTest::http_ = nullptr;
LocalServer* WinInetTest::ftp_ = nullptr;

TEST_F(WinInetTest, HandlesAreCheckedAndCloseTheirChildren) {
  EXPECT_FALSE(win::InternetCloseHandle(reinterpret_cast<win::HINTERNET>(0x1234)));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  win::HINTERNET http = Connect(win::INTERNET_SERVICE_HTTP);
  ASSERT_NE(http, nullptr);
  // The handle is valid but of the wrong kind, which gives a different error from an unknown
  // handle.
  EXPECT_FALSE(win::FtpSetCurrentDirectoryA(http, "/files"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(win::InternetConnectA(http, "127.0.0.1", 0, "", "", win::INTERNET_SERVICE_HTTP, 0, 0), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  Request("/files/data.bin");
  // The session, the connection opened above, and the connection and request made by Request: 4.
  EXPECT_EQ(win::testing::OpenInternetHandles(), 4);
  // Closing the session takes its connections and their requests along, so http is an unknown
  // handle afterwards.
  EXPECT_TRUE(win::InternetCloseHandle(session_));
  EXPECT_EQ(win::testing::OpenInternetHandles(), 0);
  EXPECT_FALSE(win::InternetCloseHandle(http));
}

TEST_F(WinInetTest, HttpQueryInfoAndReadsOfTheWholeCount) {
  win::HINTERNET r = Request("/files/data.bin");
  char small[3];
  std::uint32_t len = sizeof small;
  EXPECT_FALSE(win::HttpQueryInfoA(r, win::HTTP_QUERY_CONTENT_LENGTH, small, &len, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  // The size needed counts the terminator: "20000" takes 5 characters and 1 more. On success
  // below, len is the 5 without it.
  EXPECT_EQ(len, 6u);
  char answer[33];
  len = sizeof answer;
  ASSERT_TRUE(win::HttpQueryInfoA(r, win::HTTP_QUERY_CONTENT_LENGTH, answer, &len, nullptr));
  EXPECT_EQ(std::string(answer, len), "20000");
  std::uint32_t status = 0;
  // With the number flag the answer is a 32-bit value, not text, so the buffer is exactly that
  // size.
  len = sizeof status;
  ASSERT_TRUE(
      win::HttpQueryInfoA(r, win::HTTP_QUERY_STATUS_CODE | win::HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr));
  EXPECT_EQ(status, 200u);
  std::string body;
  char buf[8192];
  std::uint32_t n = 0;
  std::vector<std::uint32_t> counts;
  while (win::InternetReadFile(r, buf, sizeof buf, &n) && n) {
    counts.push_back(n);
    body.append(buf, n);
  }
  // Each read fills the buffer until the data runs out, however the network splits it; a short
  // count before the end would fail here.
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{8192, 8192, 3616}));
  EXPECT_EQ(body, std::string(20000, 'x'));
}

// An HTTP error status does not fail the send, which Request checks; the caller learns of it from
// the status query.
TEST_F(WinInetTest, NotFoundIsAnAnswerAndTheStatusLineTheResponse) {
  win::HINTERNET r = Request("/files/nosuch.bin");
  std::uint32_t status = 0;
  std::uint32_t len = sizeof status;
  ASSERT_TRUE(
      win::HttpQueryInfoA(r, win::HTTP_QUERY_STATUS_CODE | win::HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr));
  EXPECT_EQ(status, 404u);
  EXPECT_EQ(LastResponse(), "HTTP/1.0 404 File not found\r\n");
}

// The status, headers and data are the final answer's; a redirect that cannot end well fails the send.
TEST_F(WinInetTest, RedirectsAreFollowedToTheFinalAnswer) {
  const struct {
    const char* object;
    std::uint32_t status;  // 0: the send fails with ERROR_HTTP_REDIRECT_FAILED
    // Null where the length is not asked for. The body is compared for status 200 alone, so the
    // text of a 404 page is read but not checked.
    const char* length;
    std::string body;
  } cases[] = {
      {"/redirect/files/data.bin", 200, "20000", std::string(20000, 'x')},
      {"/redirect/redirect/files/data.bin", 200, "20000", std::string(20000, 'x')},
      {"/redirect/files/nosuch.bin", 404, nullptr, ""},
      {"/loop/files/data.bin", 0, nullptr, ""},
      {"/elsewhere/ftp/files/data.bin", 0, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    const char* accept[] = {nullptr};
    win::HINTERNET r =
        win::HttpOpenRequestA(Connect(win::INTERNET_SERVICE_HTTP), "GET", c.object, nullptr, nullptr, accept, 0, 0);
    ASSERT_NE(r, nullptr);
    if (c.status == 0) {
      // Opening the request succeeds even for these objects; the redirect is met, and fails, in
      // the send.
      EXPECT_FALSE(win::HttpSendRequestA(r, nullptr, 0, nullptr, 0));
      EXPECT_EQ(win::GetLastError(), win::ERROR_HTTP_REDIRECT_FAILED);
      continue;
    }
    ASSERT_TRUE(win::HttpSendRequestA(r, nullptr, 0, nullptr, 0));
    std::uint32_t status = 0;
    std::uint32_t len = sizeof status;
    ASSERT_TRUE(
        win::HttpQueryInfoA(r, win::HTTP_QUERY_STATUS_CODE | win::HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr));
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(LastResponse().starts_with("HTTP/1.0 " + std::to_string(c.status))) << LastResponse();
    if (c.length) {
      char answer[33];
      len = sizeof answer;
      ASSERT_TRUE(win::HttpQueryInfoA(r, win::HTTP_QUERY_CONTENT_LENGTH, answer, &len, nullptr));
      EXPECT_EQ(std::string(answer, len), c.length);
    }
    std::string body;
    char buf[8192];
    std::uint32_t n = 0;
    while (win::InternetReadFile(r, buf, sizeof buf, &n) && n) body.append(buf, n);
    if (c.status == 200) {
      EXPECT_EQ(body, c.body);
    }
  }
}

// libcurl looks names up, under its time-outs. To it a name under .localhost is the
// loopback; the system's resolver here does not know such a name.
TEST_F(WinInetTest, HostNamesAreLookedUpByTheTransfer) {
  for (std::uint32_t service : {win::INTERNET_SERVICE_HTTP, win::INTERNET_SERVICE_FTP}) {
    SCOPED_TRACE(service);
    // Names under .invalid are reserved never to resolve. The failure already shows at the
    // connect, before a file or request is opened.
    EXPECT_EQ(win::InternetConnectA(session_, "nosuchhost.invalid", 0, nullptr, nullptr, service, 0, 0), nullptr);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_NAME_NOT_RESOLVED);
    win::HINTERNET c = win::InternetConnectA(session_, "sonabird.localhost", 0, nullptr, nullptr, service, 0, 0);
    ASSERT_NE(c, nullptr) << win::GetLastError();
    const char* accept[] = {nullptr};
    // The FTP path is relative to the login folder and the file can be read once opened; an HTTP
    // request must be sent first.
    win::HINTERNET f = service == win::INTERNET_SERVICE_FTP
                           ? win::FtpOpenFileA(c, "files/data.bin", win::GENERIC_READ, win::FTP_TRANSFER_TYPE_BINARY, 0)
                           : win::HttpOpenRequestA(c, "GET", "/files/data.bin", nullptr, nullptr, accept, 0, 0);
    ASSERT_NE(f, nullptr) << win::GetLastError();
    if (service == win::INTERNET_SERVICE_HTTP) {
      ASSERT_TRUE(win::HttpSendRequestA(f, nullptr, 0, nullptr, 0));
    }
    std::uint32_t total = 0, n = 0;
    char buf[8192];
    while (win::InternetReadFile(f, buf, sizeof buf, &n) && n) total += n;
    EXPECT_EQ(total, 20000u);
  }
}

TEST_F(WinInetTest, FtpFolderFileAndResponses) {
  win::HINTERNET c = Connect(win::INTERNET_SERVICE_FTP);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(LastResponse().starts_with("257 ")) << LastResponse();  // the login ends with the folder query
  EXPECT_FALSE(win::FtpSetCurrentDirectoryA(c, "/nosuch"));
  // The extended error means that the reason is in the server's reply, here its 550 line.
  EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_EXTENDED_ERROR);
  EXPECT_TRUE(LastResponse().starts_with("550 ")) << LastResponse();
  ASSERT_TRUE(win::FtpSetCurrentDirectoryA(c, "/files"));
  win::HINTERNET f = win::FtpOpenFileA(c, "data.bin", win::GENERIC_READ, win::FTP_TRANSFER_TYPE_BINARY, 0);
  ASSERT_NE(f, nullptr);
  // f is still open, and a connection carries one transfer at a time.
  EXPECT_EQ(win::FtpOpenFileA(c, "data.bin", win::GENERIC_READ, win::FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FTP_TRANSFER_IN_PROGRESS);
  std::uint32_t available = 0;
  ASSERT_TRUE(win::InternetQueryDataAvailable(f, &available, 0, 0));
  // How much has arrived depends on timing, so any amount above zero will do.
  EXPECT_GT(available, 0u);
  std::uint32_t total = 0, n = 0;
  char buf[8192];
  while (win::InternetReadFile(f, buf, sizeof buf, &n) && n) total += n;
  EXPECT_EQ(total, 20000u);
  // Without this close, the next open would fail with the transfer-in-progress error and not with
  // the server's 550.
  EXPECT_TRUE(win::InternetCloseHandle(f));
  EXPECT_EQ(win::FtpOpenFileA(c, "nosuch.bin", win::GENERIC_READ, win::FTP_TRANSFER_TYPE_BINARY, 0), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_EXTENDED_ERROR);
  EXPECT_TRUE(LastResponse().starts_with("550 ")) << LastResponse();
  std::uint32_t code = 0;
  char tiny[4];
  std::uint32_t len = sizeof tiny;
  EXPECT_FALSE(win::InternetGetLastResponseInfoA(&code, tiny, &len));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  // Although the text does not fit, the call reports the size it needs and still hands over the
  // code.
  EXPECT_GT(len, 4u);
  EXPECT_EQ(code, 550u);
}

TEST_F(WinInetTest, FtpLoginWithAUser) {
  EXPECT_NE(win::InternetConnectA(session_, "127.0.0.1", 0, "user", "password", win::INTERNET_SERVICE_FTP, 0, 0),
            nullptr);
  // A refused login has an error of its own, not the extended one, yet the server's 530 reply can
  // still be read.
  EXPECT_EQ(win::InternetConnectA(session_, "127.0.0.1", 0, "user", "bad", win::INTERNET_SERVICE_FTP, 0, 0), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_LOGIN_FAILURE);
  EXPECT_TRUE(LastResponse().starts_with("530 ")) << LastResponse();
}

// A read that waits for a server runs the wait hook again and again while it waits,
// whatever the server does (nothing at all, or a chunk every 3 seconds); the hook's cancel
// ends the read there, before any more data, and the transfer with it.
TEST_F(WinInetTest, AWaitingReadRunsTheHookWhichCanCancelIt) {
  const struct {
    const char* object;
    std::uint32_t before;  // what comes before the wait
  } cases[] = {{"/files/stall.bin", 0}, {"/files/trickle.bin", 8192}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    win::HINTERNET r = Request(c.object);
    char buf[8192];
    std::uint32_t n = 0;
    // These bytes are read before the hook is set, so the turns counted below belong to the
    // waiting read alone.
    if (c.before) {
      ASSERT_TRUE(win::InternetReadFile(r, buf, sizeof buf, &n));
      EXPECT_EQ(n, c.before);
    }
    int turns = 0;
    // The hook answers false five times, which keeps the read waiting, and true on the sixth turn,
    // which cancels it.
    win::SetInternetWaitHook([&] { return ++turns == 6; });
    EXPECT_FALSE(win::InternetReadFile(r, buf, sizeof buf, &n));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_OPERATION_CANCELLED);
    // In the trickle case n still held 8192 from the first read, so the cancelled read must have
    // cleared it.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(turns, 6);  // the sixth turn's cancel ended it: no seventh
    // The transfer is over: a later read fails alike, without waiting.
    win::SetInternetWaitHook([] {
      ADD_FAILURE() << "waited again";
      // Cancels, so that a read which wrongly waits is reported and ends instead of hanging.
      return true;
    });
    EXPECT_FALSE(win::InternetReadFile(r, buf, sizeof buf, &n));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_OPERATION_CANCELLED);
    // The hook is global and would otherwise still be set when the next case sends its request.
    win::SetInternetWaitHook(nullptr);
    EXPECT_TRUE(win::InternetCloseHandle(r));
  }
}

// A handle closed by the hook while a call waits on it, or on its connection, ends that
// call; the handle is gone at once and freed after the call.
TEST_F(WinInetTest, AHandleClosedWhileACallWaitsOnItEndsTheCall) {
  for (const char* closed : {"request", "session"}) {
    SCOPED_TRACE(closed);
    win::HINTERNET r = Request("/files/stall.bin");
    // Closing the session reaches the request through the connection between them.
    const win::HINTERNET target = std::string(closed) == "request" ? r : session_;
    int turns = 0;
    win::SetInternetWaitHook([&] {
      if (++turns == 2) {
        EXPECT_TRUE(win::InternetCloseHandle(target));
      }
      // The hook never asks for a cancel, so it is the closed handle that ends the read.
      return false;
    });
    char buf[8192];
    std::uint32_t n = 0;
    EXPECT_FALSE(win::InternetReadFile(r, buf, sizeof buf, &n));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_EQ(turns, 2);
    win::SetInternetWaitHook(nullptr);
    EXPECT_FALSE(win::InternetCloseHandle(r));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    if (target == session_) {
      EXPECT_EQ(win::testing::OpenInternetHandles(), 0);
      // The member held a closed handle; this gives it a live one again, as SetUp does.
      session_ = win::InternetOpenA("", win::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    }
  }
}

// Each failure is this request's: a reset before the answer shows no earlier answer, and
// a connection cut off in the data fails the read that meets the cut, not the request.
TEST_F(WinInetTest, FailuresBelongToTheRequestAndTheStepThatMeetsThem) {
  // A finished request comes first, so that there is an earlier "200 OK" which the reset request
  // could wrongly show.
  win::HINTERNET good = Request("/files/data.bin");
  EXPECT_EQ(ReadAll(good), (std::pair<std::size_t, std::uint32_t>{20000, 0}));
  EXPECT_EQ(LastResponse(), "HTTP/1.0 200 OK\r\n");

  const char* accept[] = {nullptr};
  win::HINTERNET reset = win::HttpOpenRequestA(Connect(win::INTERNET_SERVICE_HTTP), "GET", "/files/reset.bin", nullptr,
                                               nullptr, accept, 0, 0);
  EXPECT_FALSE(win::HttpSendRequestA(reset, nullptr, 0, nullptr, 0));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INTERNET_CONNECTION_RESET);
  EXPECT_EQ(LastResponse(), "");

  // Many times: the cut may come with the answer's headers or after them.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    win::HINTERNET dropped = win::HttpOpenRequestA(Connect(win::INTERNET_SERVICE_HTTP), "GET", "/files/drop.bin",
                                                   nullptr, nullptr, accept, 0, 0);
    ASSERT_TRUE(win::HttpSendRequestA(dropped, nullptr, 0, nullptr, 0)) << win::GetLastError();
    // Half of the 20000 bytes arrive through successful reads, since ReadAll adds up nothing else;
    // the read after them reports the cut.
    EXPECT_EQ(ReadAll(dropped), (std::pair<std::size_t, std::uint32_t>{10000, win::ERROR_INTERNET_CONNECTION_ABORTED}));
    EXPECT_EQ(LastResponse(), "HTTP/1.0 200 OK\r\n");
  }
}

}  // namespace
