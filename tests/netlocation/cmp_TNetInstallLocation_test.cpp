/*
 * Tests downloading over HTTP and FTP through the WinINet interface against local servers that the
 * suite starts once. Each test creates locations that log in on first use, fetch a remote file in
 * chunks of up to 8192 bytes and report each step through events, which the fixture records as
 * text lines to compare. The server's behaviour depends on the file or folder asked for: it
 * stalls, trickles, resets, redirects or drops the connection. Errors are compared by message,
 * which joins the failed step, the name of the last WinINet error, the server and its response.
 * Ports, aborted flag, last error and message pump are shared state, so the order of setting and
 * resetting them matters.
 */
#include "netlocation/cmp_TNetInstallLocation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/file_errors.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/message_pump.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "support/local_server.h"
#include "support/temp_prefix.h"

namespace {

using namespace netlocation;
using sonabird::test::LocalServer;
using sonabird::test::ReadAll;
using sonabird::test::TempDir;
using sonabird::test::WriteAll;

constexpr const char* kUser = "sonauser";
constexpr const char* kPassword = "pw-Qx7!secret";

// The bytes come from a fixed xorshift sequence, so they are the same in each run and a lost,
// repeated or swapped chunk shows up in a comparison. The seed must not be zero, because the
// sequence would then stay at zero. The size must be at least 1, as the first byte is overwritten.
std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  s[0] = 'K';  // no "404" can be in the first bytes
  return s;
}

const std::string kSmall = "Sonabird file list\r\n";
// These 25576 bytes arrive as three full chunks of 8192 and a last one of 1000, which covers both
// the full and the partial read.
const std::string kBig = Pattern(3 * 8192 + 1000);
// 4 << 20 is 4194304 bytes, or 512 full chunks, enough to tell a bounded message rate from one
// turn per chunk.
const std::string kHuge = Pattern(4 << 20);

// The message of an ENIL: the class's text and what WinINet said then.
std::string NilMessage(const std::string& text, const std::string& error, const std::string& server,
                       const std::string& response) {
  return text + ". Error message " + error + ". Server " + server + ". Response from server " + response;
}

class NetLocationTest : public sonabird::test::PrefixTest {
 protected:
  // Folder and servers are made once for the whole suite, as starting a server for each test would
  // be slow. Tests may read the served files but must not change them, since later tests rely on
  // the contents.
  static void SetUpTestSuite() {
    // Local servers only: no proxy of the environment may come between.
    setenv("no_proxy", "*", 1);
    root_ = new TempDir;
    const auto& r = root_->path();
    WriteAll(r / "files" / "filelist.lst", kSmall);
    WriteAll(r / "files" / "big.bin", kBig);
    WriteAll(r / "files" / "huge.bin", kHuge);
    WriteAll(r / "files" / "empty.bin", "");
    WriteAll(r / "files" / "soft404.htm", "<h1>Error 404: not here</h1>");
    WriteAll(r / "filelist.lst", "root list");
    WriteAll(r / "pub" / "setup" / "filelist.lst", "pub list");
    // The content is that of big.bin, but files in this folder are answered without a
    // Content-Length header.
    WriteAll(r / "nolength" / "big.bin", kBig);
    // These files hold the same good content; it is the list given to the server below that makes
    // each name misbehave in its own way.
    for (const char* name : {"stall.bin", "trickle.bin", "error.bin", "reset.bin", "drop.bin"})
      WriteAll(r / "files" / name, kBig);
    http_ = new LocalServer("http", r,
                            std::vector<std::string>{"stall.bin=stall", "trickle.bin=trickle", "error.bin=error500",
                                                     "reset.bin=reset", "drop.bin=drop"});
    ftp_ = new LocalServer("ftp", r, kUser, kPassword);
  }
  // The servers go first, then the folder they serve from.
  static void TearDownTestSuite() {
    delete ftp_;
    delete http_;
    delete root_;
  }

  void SetUp() override {
    StartNetLocationUnit();
    // The locations have no port setting in these tests, so the default ports of both protocols
    // are pointed at the local servers.
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, http_->port());
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_FTP, ftp_->port());
    // Messages name the last error, and some tests expect "Unregistered error code", which is the
    // name of 0. A value left by an earlier test would change them.
    win::SetLastError(0);
    ASSERT_TRUE(vcl::ForceDirectories("C:\\dl"));
    owner_ = std::make_unique<vcl::TComponent>(nullptr);
  }
  // The locations go before the unit is stopped, because their destructors close handles and
  // release WinINet. After that the test settings for ports, module faults and the message pump
  // are dropped, so that they do not reach the next test.
  void TearDown() override {
    owner_.reset();
    StopNetLocationUnit();
    win::testing::ResetInternet();
    win::testing::ClearModuleFaults();
    vcl::SetMessagePump(nullptr);
  }

  // The owner frees the location, so the reference is good until TearDown or an explicit delete.
  // The constructor has already added it to the owner, so the count starts at 1 and the names run
  // NetLocation1, NetLocation2 and so on.
  TNetInstallLocation& Location(TInternetProtocol protocol, const std::string& directory = "/files") {
    auto* l = new TNetInstallLocation(owner_.get());
    l->SetName("NetLocation" + std::to_string(owner_->ComponentCount()));
    l->LoginInformation().Hostname = "127.0.0.1";
    l->LoginInformation().Directory = directory;
    l->LoginInformation().Protocol = protocol;
    Record(*l);
    return *l;
  }

  // Every event of the location in order, as text.
  void Record(TNetInstallLocation& l) {
    l.OnBeforeLogin = [this](vcl::TObject*) { events_.push_back("BeforeLogin"); };
    l.OnAfterLogin = [this](vcl::TObject*) { events_.push_back("AfterLogin"); };
    l.OnBeforeDownload = [this](vcl::TObject*) { events_.push_back("BeforeDownload"); };
    l.OnDataReceived = [this](vcl::TObject*, const std::string& name, std::int64_t bytes, std::int64_t total,
                              std::int64_t size, const void* buffer) {
      // The three numbers are the size of this chunk, the total so far and the size announced by
      // the server, or 0 if it announced none.
      events_.push_back("Data " + name + " " + std::to_string(bytes) + " " + std::to_string(total) + " " +
                        std::to_string(size));
      // The buffer is copied during the event, so that the bytes can be compared with the whole
      // file after the download.
      received_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(bytes));
    };
    l.DataReceivedHook = [this](vcl::TObject*, const std::string&, std::int64_t bytes, std::int64_t, std::int64_t,
                                const void*) { events_.push_back("Hook " + std::to_string(bytes)); };
    l.OnAfterDownload = [this](vcl::TObject*, bool aborted) {
      events_.push_back(std::string("AfterDownload ") + (aborted ? "aborted" : "complete"));
    };
  }

  static std::string Local(const std::string& name) { return "C:\\dl\\" + name; }
  static std::string LocalContent(const std::string& name) { return ReadAll(win::ResolvePathOrNowhere(Local(name))); }
  static bool LocalExists(const std::string& name) { return vcl::FileExists(Local(name)); }
  // A download of kBig that ended early: the local file holds the first bytes kept (none
  // when nothing), and no transfer handle stays open.
  static void ExpectLeftBehind(const std::string& name, std::optional<std::size_t> kept) {
    // No file and an empty file are different outcomes: nullopt demands that nothing was created,
    // while 0 demands a file without content.
    EXPECT_EQ(LocalExists(name), kept.has_value());
    if (kept) {
      const std::string content = LocalContent(name);
      EXPECT_EQ(content.size(), *kept);
      EXPECT_TRUE(kBig.starts_with(content));
    }
    // Each location that has logged in keeps two handles, the session and the connection, so the
    // count is even between downloads. An odd count means that a transfer handle was not closed.
    EXPECT_EQ(win::testing::OpenInternetHandles() % 2, 0) << "a transfer handle stayed open";
  }

  std::vector<std::string> DataEvents() const {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.starts_with("Data")) out.push_back(e);
    return out;
  }

  static TempDir* root_;
  static LocalServer* http_;
  static LocalServer* ftp_;
  std::unique_ptr<vcl::TComponent> owner_;
  // Events of all locations in a test are added to one list, so a test that uses several clears it
  // in between.
  std::vector<std::string> events_;
  std::string received_;
};

TempDir* NetLocationTest::root_ = nullptr;
LocalServer* NetLocationTest::http_ = nullptr;
LocalServer* NetLocationTest::ftp_ = nullptr;

// ---- login information ----

TEST_F(NetLocationTest, NewLoginInformationIsAnonymousHttpAndEmpty) {
  TNetInstallLocation l(nullptr);
  const TLoginInformation& li = l.LoginInformation();
  EXPECT_TRUE(li.Anonymous);
  EXPECT_EQ(li.Protocol, ipHTTP);
  // Joining the four strings checks them all at once: the result is empty only if each of them is.
  EXPECT_EQ(li.Directory + li.Hostname + li.Password + li.Username, "");
  EXPECT_EQ(li.Location(), &l);
  EXPECT_FALSE(li.IsFilledIn());
}

// An anonymous login needs a host name, while with a named user any one of host, user name and
// password is enough. Blanks and tabs count as nothing, so "  " as an anonymous host is not filled
// in.
TEST_F(NetLocationTest, IsFilledIn) {
  struct Case {
    bool anonymous;
    const char *host, *user, *password;
    bool filled;
  } cases[] = {
      {true, "files.example.com", "", "", true},
      {true, "  ", "user", "pw", false},
      {true, "", "", "", false},
      {false, "", "user", "", true},
      {false, "", "", "pw", true},
      {false, " ", " ", "\t", false},
      {false, "files.example.com", "", "", true},
  };
  for (const auto& c : cases) {
    TLoginInformation li;
    li.Anonymous = c.anonymous;
    li.Hostname = c.host;
    li.Username = c.user;
    li.Password = c.password;
    EXPECT_EQ(li.IsFilledIn(), c.filled) << c.host << "|" << c.user << "|" << c.password;
  }
}

TEST_F(NetLocationTest, SettingLoginInformationCopiesAllSixValues) {
  TLoginInformation source;
  source.Anonymous = false;
  source.Directory = "/pub";
  source.Hostname = "ftp.example.com";
  source.Password = "pw";
  source.Protocol = ipFTP;
  source.Username = "me";
  TNetInstallLocation l(nullptr);
  l.SetLoginInformation(source);
  const TLoginInformation& li = l.LoginInformation();
  EXPECT_FALSE(li.Anonymous);
  EXPECT_EQ(li.Directory, "/pub");
  EXPECT_EQ(li.Hostname, "ftp.example.com");
  EXPECT_EQ(li.Password, "pw");
  EXPECT_EQ(li.Protocol, ipFTP);
  EXPECT_EQ(li.Username, "me");
  EXPECT_EQ(li.Location(), &l);  // still the location's own object
  // Assigning from an object of an unrelated class must raise an exception and not be silently
  // ignored.
  vcl::TStringList other;
  EXPECT_THROW(l.LoginInformation().Assign(other), vcl::Exception);
}

TEST_F(NetLocationTest, StoredFormSetsLoginInformationAndEvents) {
  vcl::RegisterClass(vcl::TDataModule::StaticClass());
  vcl::TDataModule root(nullptr);
  bool afterDownload = false;
  // The reader binds the name in the form text to this method, so it has to be published before
  // the form is read.
  root.PublishMethod<TNotifyWithAbortFlag>("NetLocationAfterDownload",
                                           [&](vcl::TObject*, bool) { afterDownload = true; });
  vcl::ReadRootComponent(root, vcl::TFormText{"setup.dfm", R"(object SetupFrm: TDataModule
  object NetLocation: TNetInstallLocation
    LoginInformation.Directory = '/files'
    LoginInformation.Hostname = 'www.example.com'
    LoginInformation.Protocol = ipFTP
    LoginInformation.Anonymous = False
    LoginInformation.Username = 'me'
    OnAfterDownload = NetLocationAfterDownload
  end
end
)"});
  auto* l = dynamic_cast<TNetInstallLocation*>(root.FindComponent("NetLocation"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->LoginInformation().Directory, "/files");
  EXPECT_EQ(l->LoginInformation().Hostname, "www.example.com");
  EXPECT_EQ(l->LoginInformation().Protocol, ipFTP);
  EXPECT_FALSE(l->LoginInformation().Anonymous);
  EXPECT_EQ(l->LoginInformation().Username, "me");
  ASSERT_TRUE(l->OnAfterDownload);
  l->OnAfterDownload(l, false);
  EXPECT_TRUE(afterDownload);
  // The form text sets only one event. Looking up all five makes sure that a form can store the
  // others as well.
  for (const char* e : {"OnBeforeLogin", "OnAfterLogin", "OnBeforeDownload", "OnDataReceived", "OnAfterDownload"})
    EXPECT_NE(TNetInstallLocation::StaticClass().FindProperty(e), nullptr) << e;
}

// ---- engine-wide objects ----

TEST_F(NetLocationTest, LocationsJoinAndLeaveTheListAndClearTheGlobals) {
  auto* a = new TNetInstallLocation(owner_.get());
  auto* b = new TNetInstallLocation(owner_.get());
  EXPECT_EQ(NetLocationList().Count(), 2);
  DefaultNetLocation() = a;
  ActiveNetLocation() = a;
  // Deleting a location takes it off the list and clears both globals that point at it; otherwise
  // they would be left pointing at freed memory.
  delete a;
  EXPECT_EQ(DefaultNetLocation(), nullptr);
  EXPECT_EQ(ActiveNetLocation(), nullptr);
  EXPECT_EQ(NetLocationList().Count(), 1);
  EXPECT_EQ(NetLocationList().Items(0), b);
  try {
    // A null entry is refused with an exception. As no location has loaded WinINet, the message
    // has no server and no response to show.
    NetLocationList().Add(nullptr);
    FAIL() << "nil joined the list";
  } catch (const IENetList& e) {
    EXPECT_EQ(e.Message(), NilMessage("Cannot add a blank location to the global net location list",
                                      "Unregistered error code", "", "No server response"));
  }
}

TEST_F(NetLocationTest, InternetErrorNameKnowsTheFiftyTwoCodes) {
  const std::pair<std::uint32_t, const char*> cases[] = {
      {6, "ERROR_INVALID_HANDLE"},
      {12001, "ERROR_INTERNET_OUT_OF_HANDLES"},
      {12007, "ERROR_INTERNET_NAME_NOT_RESOLVED"},
      {12032, "ERROR_INTERNET_FORCE_RETRY"},
      {12033, "Unregistered error code"},
      {12036, "ERROR_INTERNET_HANDLE_EXISTS"},
      {12041, "ERROR_INTERNET_MIXED_SECURITY"},
      {12110, "ERROR_FTP_TRANSFER_IN_PROGRESS"},
      {12111, "ERROR_FTP_DROPPED"},
      {12130, "ERROR_GOPHER_PROTOCOL_ERROR"},
      {12138, "ERROR_GOPHER_UNKNOWN_LOCATOR"},
      {12139, "Unregistered error code"},
      {12150, "ERROR_HTTP_HEADER_NOT_FOUND"},
      {12155, "ERROR_HTTP_HEADER_ALREADY_EXISTS"},
      {12156, "Unregistered error code"},
      {0, "Unregistered error code"},
      {12000, "Unregistered error code"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(InternetErrorName(code), name) << code;
  int named = 0;
  // The table above only samples the codes. Going through the whole range also finds a name given
  // to a code that should have none, or one that is missing.
  for (std::uint32_t code = 0; code < 20000; ++code) named += InternetErrorName(code) != "Unregistered error code";
  EXPECT_EQ(named, 52);
}

TEST_F(NetLocationTest, TheErrorNamedIsTheOneBeforeTheResponseWasAsked) {
  // A response too long for the buffer fails the query with an error of its own.
  NetLocationUnit().GetLastResponseInfo = [](std::uint32_t*, char*, std::uint32_t* length) {
    *length = 5000;
    // The query changes the last error in the middle of building the message. The error has to be
    // read before the response is asked for, or the message would name this one and not the
    // time-out.
    win::SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
    return false;
  };
  win::SetLastError(win::ERROR_INTERNET_TIMEOUT);
  EXPECT_EQ(ENIL("Could not read").Message(),
            NilMessage("Could not read", "ERROR_INTERNET_TIMEOUT", "", "No server response"));
}

// A folder that is blank means the root. Any other one is kept as it is, with its outer blanks,
// and only the backslashes are turned into slashes.
TEST_F(NetLocationTest, ServerPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"}, {"   ", "/"}, {"/files", "/files"}, {"\\pub\\setup", "/pub/setup"}, {" a\\b ", " a/b "}};
  for (const auto& [dir, path] : cases) EXPECT_EQ(ServerPath(dir), path) << dir;
}

TEST_F(NetLocationTest, NoServerResponseBeforeWinINetIsLoaded) {
  EXPECT_EQ(GetLastServerResponse(), "No server response");
}

// ---- loading WinINet ----

TEST_F(NetLocationTest, MissingWinINetFailsTheLoginUntilItIsThere) {
  win::testing::FailLoadLibrary("WININET.DLL");
  TNetInstallLocation& l = Location(ipHTTP);
  try {
    l.Download("filelist.lst", Local("filelist.lst"));
    FAIL();
  } catch (const ENIL_FailLoadWININET& e) {
    EXPECT_EQ(e.Message(),
              "Failed to load the Wininet.dll. If this is a hybrid installation, you might want to include the "
              "WININET.DLL file in the PresetupFiles property of the TInstall component");
  }
  EXPECT_FALSE(l.WinINetLoaded());
  // The same location is tried again once the library can be loaded, so a failed load must not be
  // remembered as final.
  win::testing::ClearModuleFaults();
  l.Download("filelist.lst", Local("filelist.lst"));
  EXPECT_EQ(LocalContent("filelist.lst"), kSmall);
}

// A library that lacks one function is of no use, so the load is undone: its count is back to 0,
// no handle is open, and the login stops before its first event. The message gives the name
// without the final A of the export.
TEST_F(NetLocationTest, MissingEntryPointNamesItAndOpensNothing) {
  win::testing::HideExport("WININET.DLL", "HttpQueryInfoA");
  TNetInstallLocation& l = Location(ipHTTP);
  try {
    l.Login();
    FAIL();
  } catch (const ENIL_FailLoadDLLProc& e) {
    EXPECT_EQ(e.Message(), "Failed to load the procedure HttpQueryInfo from WININET.DLL");
  }
  EXPECT_FALSE(l.WinINetLoaded());
  EXPECT_EQ(l.InternetHandle(), nullptr);
  EXPECT_EQ(win::testing::LoadCount("WININET.DLL"), 0);
  EXPECT_EQ(GetLastServerResponse(), "No server response");
  EXPECT_TRUE(events_.empty());
}

TEST_F(NetLocationTest, DestroyingALocationClosesItsHandlesAndReleasesWinINet) {
  TNetInstallLocation& l = Location(ipFTP);
  l.Download("filelist.lst", Local("filelist.lst"));
  EXPECT_EQ(win::testing::LoadCount("WININET.DLL"), 1);
  EXPECT_EQ(win::testing::OpenInternetHandles(), 2);  // the session and the connection stay open
  // A component takes itself off its owner when it is deleted, so the owner does not free it again
  // in TearDown.
  delete &l;
  EXPECT_EQ(win::testing::OpenInternetHandles(), 0);
  // This was the only location using the library, so its going releases WinINet, and the response
  // text falls back to the one used before any load.
  EXPECT_EQ(win::testing::LoadCount("WININET.DLL"), 0);
  EXPECT_EQ(GetLastServerResponse(), "No server response");
}

// ---- downloads ----

TEST_F(NetLocationTest, HttpDownloadFromTheServerFolder) {
  // The same file name exists in three folders with different contents, so the content shows which
  // folder was used. An empty directory means the root, and backslashes are accepted as
  // separators.
  const struct {
    const char* directory;
    const char* content;
  } cases[] = {{"/files", "Sonabird file list\r\n"}, {"", "root list"}, {"\\pub\\setup", "pub list"}};
  for (const auto& c : cases) {
    TNetInstallLocation& l = Location(ipHTTP, c.directory);
    l.Download("filelist.lst", Local("filelist.lst"));
    EXPECT_EQ(LocalContent("filelist.lst"), c.content) << c.directory;
    EXPECT_EQ(l.RemoteName(), "filelist.lst");
    EXPECT_EQ(l.LocalName(), Local("filelist.lst"));
  }
}

TEST_F(NetLocationTest, EventsComeInOrderWithProgressPerChunk) {
  TNetInstallLocation& l = Location(ipHTTP);
  l.Download("big.bin", Local("big.bin"));
  const std::string size = std::to_string(kBig.size());
  // For each chunk the event comes first and the hook after it. The totals add up as 8192, 16384,
  // 24576 and 25576, the last being the announced size.
  const std::vector<std::string> expected = {"BeforeLogin",    "AfterLogin",
                                             "BeforeDownload", "Data big.bin 8192 8192 " + size,
                                             "Hook 8192",      "Data big.bin 8192 16384 " + size,
                                             "Hook 8192",      "Data big.bin 8192 24576 " + size,
                                             "Hook 8192",      "Data big.bin 1000 25576 " + size,
                                             "Hook 1000",      "AfterDownload complete"};
  EXPECT_EQ(events_, expected);
  EXPECT_EQ(received_, kBig);
  EXPECT_EQ(LocalContent("big.bin"), kBig);
  EXPECT_EQ(ActiveNetLocation(), &l);
}

TEST_F(NetLocationTest, ASecondDownloadReusesTheConnection) {
  for (TInternetProtocol p : {ipHTTP, ipFTP}) {
    events_.clear();
    TNetInstallLocation& l = Location(p);
    l.Download("filelist.lst", Local("a.lst"));
    l.Download("big.bin", Local("b.bin"));
    // Two downloads through one location give one login and two transfers.
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "BeforeLogin"), 1) << p;
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "BeforeDownload"), 2) << p;
    EXPECT_EQ(LocalContent("b.bin"), kBig) << p;
  }
}

TEST_F(NetLocationTest, FtpDownloadAnonymousAndWithAUser) {
  for (bool anonymous : {true, false}) {
    TNetInstallLocation& l = Location(ipFTP);
    l.LoginInformation().Anonymous = anonymous;
    // User name and password are set in both rounds, so the anonymous flag is the only thing that
    // differs.
    l.LoginInformation().Username = kUser;
    l.LoginInformation().Password = kPassword;
    l.Download("big.bin", Local("big.bin"));
    EXPECT_EQ(LocalContent("big.bin"), kBig) << anonymous;
    // The folder is set again at every login: a changed one counts for the next download.
    l.LoginInformation().Directory = "/pub/setup";
    l.Download("filelist.lst", Local("filelist.lst"));
    EXPECT_EQ(LocalContent("filelist.lst"), "pub list") << anonymous;
  }
}

// An FTP login contacts the server at once, so a refused one ends with BeforeLogin as the last
// event. The message passes on the server's 530 answer but must not contain the password that was
// tried.
TEST_F(NetLocationTest, FtpWrongPasswordFailsTheLoginWithoutShowingIt) {
  TNetInstallLocation& l = Location(ipFTP);
  l.LoginInformation().Anonymous = false;
  l.LoginInformation().Username = kUser;
  l.LoginInformation().Password = "wrong-pw";
  try {
    l.Download("filelist.lst", Local("filelist.lst"));
    FAIL();
  } catch (const ENIL_OpenService& e) {
    EXPECT_TRUE(e.Message().starts_with(
        NilMessage("Cannot connect to host 127.0.0.1", "ERROR_INTERNET_LOGIN_FAILURE", "127.0.0.1", "530")))
        << e.Message();
    EXPECT_EQ(e.Message().find("wrong-pw"), std::string::npos);
  }
  EXPECT_EQ(events_, (std::vector<std::string>{"BeforeLogin"}));
}

// An empty file counts as not found even when the server answers 200, and so does a page that
// announces a 404 in its first bytes while its status says success. FTP reports a missing file
// when it is opened and a missing folder when the directory is set.
TEST_F(NetLocationTest, MissingFilesAndFolders) {
  struct Case {
    TInternetProtocol protocol;
    const char* directory;
    const char* remote;
    std::string message;  // the start of it
  } cases[] = {
      {ipHTTP, "/files", "nosuch.bin",
       NilMessage("Could not find the file nosuch.bin on the server, which answered the request with status 404",
                  "ERROR_INTERNET_EXTENDED_ERROR", "127.0.0.1", "HTTP/1.0 404 File not found")},
      {ipHTTP, "/files", "empty.bin",
       NilMessage("Could not find the file empty.bin on the server", "Unregistered error code", "127.0.0.1",
                  "HTTP/1.0 200 OK")},
      {ipHTTP, "/files", "soft404.htm",
       NilMessage("Could not find the file soft404.htm on the server", "Unregistered error code", "127.0.0.1", "")},
      {ipFTP, "/files", "nosuch.bin",
       NilMessage("Cannot open file nosuch.bin on server", "ERROR_INTERNET_EXTENDED_ERROR", "127.0.0.1", "550")},
      {ipFTP, "/files", "empty.bin",
       NilMessage("Could not find the file empty.bin on the server", "Unregistered error code", "127.0.0.1", "")},
      {ipFTP, "/nosuch", "filelist.lst",
       NilMessage("Cannot set directory on server to /nosuch", "ERROR_INTERNET_EXTENDED_ERROR", "127.0.0.1", "550")},
  };
  for (const auto& c : cases) {
    events_.clear();
    // The failure of one case would otherwise supply the error name for the next, and the cases
    // for empty.bin and soft404.htm expect none.
    win::SetLastError(0);
    TNetInstallLocation& l = Location(c.protocol, c.directory);
    try {
      l.Download(c.remote, Local(c.remote));
      ADD_FAILURE() << c.remote << " was downloaded";
    } catch (const ENIL& e) {
      // Only the start is compared, because the rest of a server's response is free text.
      EXPECT_TRUE(e.Message().starts_with(c.message)) << e.Message();
    }
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "AfterDownload complete"), 0);
    EXPECT_EQ(win::testing::OpenInternetHandles() % 2, 0) << "a transfer handle stayed open";
  }
}

TEST_F(NetLocationTest, RedirectsEndAtTheFinalAnswer) {
  TNetInstallLocation& moved = Location(ipHTTP, "/redirect/files");
  moved.Download("big.bin", Local("big.bin"));
  EXPECT_EQ(LocalContent("big.bin"), kBig);
  // The announced size has to be that of the final answer and not of the redirect before it.
  EXPECT_TRUE(DataEvents().front().ends_with(" " + std::to_string(kBig.size()))) << DataEvents().front();

  // A redirect to a missing file ends in the usual 404 failure. Where redirects lead to no final
  // answer, sending the request fails, and the response shown is the last 302.
  const struct {
    const char* directory;
    const char* remote;
    std::string message;  // the start of it
  } failures[] = {
      {"/redirect/files", "nosuch.bin",
       NilMessage("Could not find the file nosuch.bin on the server, which answered the request with status 404",
                  "ERROR_INTERNET_EXTENDED_ERROR", "127.0.0.1", "HTTP/1.0 404 File not found")},
      {"/loop/files", "big.bin",
       NilMessage("Cannot send request for file big.bin to the server", "Unregistered error code", "127.0.0.1",
                  "HTTP/1.0 302 Found")},
      {"/elsewhere/ftp/files", "big.bin",
       NilMessage("Cannot send request for file big.bin to the server", "Unregistered error code", "127.0.0.1",
                  "HTTP/1.0 302 Found")},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.directory);
    win::SetLastError(0);
    try {
      Location(ipHTTP, c.directory).Download(c.remote, Local("x.bin"));
      ADD_FAILURE() << "downloaded";
    } catch (const ENIL& e) {
      EXPECT_TRUE(e.Message().starts_with(c.message)) << e.Message();
    }
    EXPECT_FALSE(LocalExists("x.bin"));
  }
}

// The answer is judged before the local file is opened for writing, so a failed request cannot
// wipe out an earlier copy.
TEST_F(NetLocationTest, AnErrorAnswerLeavesTheLocalFileAlone) {
  WriteAll(win::ResolvePathOrNowhere(Local("keep.bin")), "older copy");
  TNetInstallLocation& l = Location(ipHTTP);
  EXPECT_THROW(l.Download("nosuch.bin", Local("keep.bin")), ENIL_FileNotFound);
  EXPECT_EQ(LocalContent("keep.bin"), "older copy");
}

// With no length from the server the size in each event is 0, so a handler that works out a
// percentage has to expect a zero divisor.
TEST_F(NetLocationTest, WithoutContentLengthTheAnnouncedSizeIsZero) {
  TNetInstallLocation& l = Location(ipHTTP, "/nolength");
  l.Download("big.bin", Local("big.bin"));
  EXPECT_EQ(LocalContent("big.bin"), kBig);
  const auto data = DataEvents();
  ASSERT_EQ(data.size(), 4u);
  for (const auto& e : data) EXPECT_TRUE(e.ends_with(" 0")) << e;
}

TEST_F(NetLocationTest, FtpAnnouncesWhatIsAvailable) {
  TNetInstallLocation& l = Location(ipFTP);
  l.Download("filelist.lst", Local("filelist.lst"));
  // The list file is 20 bytes long, so it comes as one chunk whose size, running total and
  // announced size are all 20.
  EXPECT_EQ(DataEvents(), (std::vector<std::string>{"Data filelist.lst 20 20 20"}));
}

TEST_F(NetLocationTest, AServerThatIsDown) {
  win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, sonabird::test::UnusedLocalPort());
  win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_FTP, sonabird::test::UnusedLocalPort());
  TNetInstallLocation& http = Location(ipHTTP);
  try {
    http.Download("filelist.lst", Local("filelist.lst"));
    FAIL();
  } catch (const ENIL_HTTPSendRequest& e) {
    EXPECT_TRUE(e.Message().starts_with(NilMessage("Cannot send request for file filelist.lst to the server",
                                                   "ERROR_INTERNET_CANNOT_CONNECT", "127.0.0.1", "")))
        << e.Message();
  }
  // An HTTP login opens no connection to the server, so a server that is down is noticed only when
  // the request is sent, after AfterLogin and BeforeDownload. FTP connects during the login and
  // fails there, as the second half shows.
  EXPECT_EQ(events_, (std::vector<std::string>{"BeforeLogin", "AfterLogin", "BeforeDownload"}));
  events_.clear();
  TNetInstallLocation& ftp = Location(ipFTP);
  try {
    ftp.Download("filelist.lst", Local("filelist.lst"));
    FAIL();
  } catch (const ENIL_OpenService& e) {
    EXPECT_TRUE(e.Message().starts_with(
        NilMessage("Cannot connect to host 127.0.0.1", "ERROR_INTERNET_CANNOT_CONNECT", "127.0.0.1", "")))
        << e.Message();
  }
  EXPECT_EQ(events_, (std::vector<std::string>{"BeforeLogin"}));
  // The session handle outlives the failed login while the connection handle stays null, so a
  // caller cannot take an open session for a working connection.
  EXPECT_EQ(ftp.ConnectionHandle(), nullptr);
  EXPECT_NE(ftp.InternetHandle(), nullptr);
}

// The host name is resolved during the login even for HTTP, so a wrong name fails there already,
// unlike a server that is merely down.
TEST_F(NetLocationTest, AHostThatCannotBeResolved) {
  TNetInstallLocation& l = Location(ipHTTP);
  l.LoginInformation().Hostname = "nosuchhost.invalid";
  try {
    l.Login();
    FAIL();
  } catch (const ENIL_OpenService& e) {
    EXPECT_EQ(e.Message(), NilMessage("Cannot connect to host nosuchhost.invalid", "ERROR_INTERNET_NAME_NOT_RESOLVED",
                                      "nosuchhost.invalid", ""));
  }
}

TEST_F(NetLocationTest, CancelStopsAfterTheCurrentChunk) {
  for (TInternetProtocol p : {ipHTTP, ipFTP}) {
    events_.clear();
    // The aborted flag is global and was set by the round before, so it has to be cleared or the
    // second protocol would stop at its first chunk.
    NetInstallAborted() = false;
    TNetInstallLocation& l = Location(p);
    int chunks = 0;
    // The recorder is copied before the event is replaced, so that the new handler can still call
    // it.
    auto record = l.OnDataReceived;
    l.OnDataReceived = [&](vcl::TObject* s, const std::string& n, std::int64_t b, std::int64_t t, std::int64_t f,
                           const void* buf) {
      record(s, n, b, t, f, buf);
      if (++chunks == 3) NetInstallAborted() = true;
    };
    l.Download("big.bin", Local("big.bin"));
    EXPECT_EQ(chunks, 3) << p;
    // The flag is looked at after the event and before the write: the third chunk is reported but
    // not stored, which leaves two chunks, 16384 bytes. A cancel is not an error, so Download
    // returns normally and AfterDownload says that it was aborted.
    EXPECT_EQ(LocalContent("big.bin"), kBig.substr(0, 2 * 8192)) << p;
    EXPECT_EQ(events_.back(), "AfterDownload aborted") << p;
  }
}

TEST_F(NetLocationTest, CancelledBeforeTheDownloadReceivesOneChunk) {
  // Download does not clear a flag that is already set. The first chunk is still received and
  // reported, then dropped, and the local file is left behind empty.
  NetInstallAborted() = true;
  for (TInternetProtocol p : {ipHTTP, ipFTP}) {
    events_.clear();
    TNetInstallLocation& l = Location(p);
    l.Download("big.bin", Local("big.bin"));
    EXPECT_TRUE(LocalExists("big.bin"));
    EXPECT_EQ(LocalContent("big.bin"), "") << p;
    EXPECT_EQ(DataEvents().size(), 1u) << p;
    EXPECT_EQ(events_.back(), "AfterDownload aborted") << p;
  }
}

// The pump callbacks below capture nothing, so their count has to live outside the test.
int pumped = 0;

// Pending messages run between chunks a few times per 100 ms: after every chunk when
// they take that long, and no more often however fast the chunks come.
TEST_F(NetLocationTest, MessagesRunBetweenChunksAtABoundedRate) {
  pumped = 0;
  vcl::SetMessagePump([] {
    ++pumped;
    // A turn of 30 ms is longer than the 25 ms spacing assumed below, so another turn is due after
    // each chunk.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  Location(ipHTTP).Download("big.bin", Local("big.bin"));
  // After each of the four chunks; a server slow to answer adds the turns of the wait.
  EXPECT_GE(pumped, 4);

  pumped = 0;
  vcl::SetMessagePump([] { ++pumped; });
  const auto start = std::chrono::steady_clock::now();
  Location(ipHTTP).Download("huge.bin", Local("huge.bin"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(LocalContent("huge.bin"), kHuge);
  EXPECT_GE(pumped, 1);
  // At most one turn per 25 ms is allowed, plus the first: a download of 100 ms may have 5,
  // however many of its 512 or more chunks arrive in that time.
  EXPECT_LE(pumped, 1 + elapsed / std::chrono::milliseconds(25)) << DataEvents().size() << " chunks";
}

// A server that stops answering ends the download with the WinINet time-out after the
// user's receive time-out, not in a hang; what came before it stays in the local file.
TEST_F(NetLocationTest, AStalledServerEndsInTheTimeOut) {
  // Long enough for a busy machine's server to send what comes before its stall.
  ASSERT_TRUE(sonabird::test::SetInternetTimeout("ReceiveTimeout", 2000));
  struct Case {
    const char* when;
    std::string message;
    // The server sends 10000 bytes before it stops midway. That is one full chunk and 1808 bytes
    // more, so the incomplete chunk has to be stored too and not lost with the time-out.
    std::size_t kept;
  };
  const Case cases[] = {
      {"silent", "Cannot send request for file big.bin to the server", 0},
      {"midway", "Could not read from file big.bin on the server", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    LocalServer stalled("stall", c.when);
    // The port of this case's own server replaces the shared one; TearDown resets it afterwards.
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, stalled.port());
    TNetInstallLocation& l = Location(ipHTTP);
    const auto start = std::chrono::steady_clock::now();
    try {
      l.Download("big.bin", Local("big.bin"));
      ADD_FAILURE() << "downloaded";
    } catch (const ENIL& e) {
      EXPECT_TRUE(e.Message().starts_with(c.message + ". Error message ERROR_INTERNET_TIMEOUT. Server 127.0.0.1."))
          << e.Message();
    }
    // Only a guard against a hang: the time-out ends it long before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(LocalContent("big.bin").size(), c.kept);
  }
}

using Clock = std::chrono::steady_clock;
Clock::time_point cancelAt;
bool cancelled = false;
int turnsAfterCancel = 0;

// The user's cancel, given by a message that runs once cancelAt has passed; the turns that
// come after it are counted.
void CancelFromAMessage() {
  // The flag is tested first, so the turn that gives the cancel is not counted, only turns that
  // come after it.
  if (cancelled) {
    ++turnsAfterCancel;
  } else if (Clock::now() >= cancelAt) {
    cancelled = true;
    NetInstallAborted() = true;
  }
}

// While a call waits for the server, messages run and a cancel given meanwhile ends the
// download at once (in that turn, with no more waiting), as a cancel between chunks does;
// the server's pace does not matter.
TEST_F(NetLocationTest, ACancelWhileTheServerIsSlowEndsTheDownloadAtOnce) {
  // Without the cancel each of these would wait on for this long at least.
  ASSERT_TRUE(sonabird::test::SetInternetTimeout("ReceiveTimeout", 5000));
  vcl::SetMessagePump(&CancelFromAMessage);
  struct Case {
    const char* what;
    const char* remote;
    std::optional<std::size_t> kept;  // nothing: no local file
    bool silentServer = false;
  };
  const Case cases[] = {
      {"no answer to the request", "big.bin", std::nullopt, true},
      {"a stall after the headers", "stall.bin", 0},
      {"a block every few seconds", "trickle.bin", 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The silent server lives for one case only, hence the optional inside the loop; the port is
    // set back before that server goes away.
    std::optional<LocalServer> silent;
    if (c.silentServer) {
      silent.emplace("stall", "silent");
      win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, silent->port());
    }
    events_.clear();
    NetInstallAborted() = false;
    cancelled = false;
    turnsAfterCancel = 0;
    // One second is meant to let the headers or the first block arrive, and it is well below the
    // receive time-out of 5 seconds, so that the cancel and not the time-out ends the wait.
    cancelAt = Clock::now() + std::chrono::seconds(1);
    TNetInstallLocation& l = Location(ipHTTP);
    EXPECT_NO_THROW(l.Download(c.remote, Local(c.remote)));
    // If the cancel was never given, a count of 0 turns after it would prove nothing, so the test
    // stops here.
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(turnsAfterCancel, 0) << "the download waited on after the cancel";
    EXPECT_EQ(events_.back(), "AfterDownload aborted");
    ExpectLeftBehind(c.remote, c.kept);
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, http_->port());
  }
  // The last case leaves the global flag set, so it is cleared for the code that runs after this
  // test.
  NetInstallAborted() = false;
}

// What went wrong with this request, named: its error status (a missing file's too), its
// reset connection (with no earlier request's answer), the cut in its data.
TEST_F(NetLocationTest, DownloadErrorsNameWhatHappenedToThisRequest) {
  struct Case {
    const char* remote;
    std::string message;
    std::optional<std::size_t> kept;  // nothing: no local file
  };
  // An error status or a reset connection is noticed before the local file is created. In drop.bin
  // the connection ends after half the data, so 12788 bytes stay: one full chunk and 4596 bytes of
  // the next.
  const Case cases[] = {
      {"error.bin",
       NilMessage("The server answered the request for file error.bin with status 500", "ERROR_INTERNET_EXTENDED_ERROR",
                  "127.0.0.1", "HTTP/1.0 500 Internal Server Error\r\n"),
       std::nullopt},
      {"nosuch.bin",
       NilMessage("Could not find the file nosuch.bin on the server, which answered the request with status 404",
                  "ERROR_INTERNET_EXTENDED_ERROR", "127.0.0.1", "HTTP/1.0 404 File not found\r\n"),
       std::nullopt},
      {"reset.bin",
       NilMessage("Cannot send request for file reset.bin to the server", "ERROR_INTERNET_CONNECTION_RESET",
                  "127.0.0.1", ""),
       std::nullopt},
      {"drop.bin",
       NilMessage("Could not read from file drop.bin on the server", "ERROR_INTERNET_CONNECTION_ABORTED", "127.0.0.1",
                  "HTTP/1.0 200 OK\r\n"),
       kBig.size() / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    TNetInstallLocation& l = Location(ipHTTP);
    // An answer before, which is not this request's.
    l.Download("filelist.lst", Local("filelist.lst"));
    // The download before has recorded its own "AfterDownload complete", which would spoil the
    // count below.
    events_.clear();
    try {
      l.Download(c.remote, Local(c.remote));
      ADD_FAILURE() << "downloaded";
    } catch (const ENIL& e) {
      // The whole message is compared here. For reset.bin the response has to be empty, although
      // the connection's earlier request was answered with success.
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_EQ(std::count(events_.begin(), events_.end(), "AfterDownload complete"), 0);
    ExpectLeftBehind(c.remote, c.kept);
  }
}

TEST_F(NetLocationTest, AFullDiskStopsTheDownload) {
  // The quota of 10000 bytes takes the first chunk whole and 1808 bytes of the second. That short
  // write has to stop the download, and what was written stays on the disk.
  win::testing::SetFolderQuota("C:\\dl", 10000);
  TNetInstallLocation& l = Location(ipHTTP);
  try {
    l.Download("big.bin", Local("big.bin"));
    FAIL();
  } catch (const ENIL_WriteDestFile& e) {
    EXPECT_EQ(e.Message(), l.Name() + " could not write to the local dest file C:\\dl\\big.bin");
  }
  EXPECT_EQ(LocalContent("big.bin"), kBig.substr(0, 10000));
}

TEST_F(NetLocationTest, ALocalFileThatCannotBeCreated) {
  win::testing::FailOpen(Local("big.bin"));
  EXPECT_THROW(Location(ipFTP).Download("big.bin", Local("big.bin")), vcl::EFCreateError);
  // The session and the connection remain, but the transfer handle has to be closed although the
  // exception came from the local file.
  EXPECT_EQ(win::testing::OpenInternetHandles(), 2);
}

// Names with either kind of separator, "..", a line break or nothing at all are refused for both
// protocols. A separator or ".." could lead out of the folder, and a line break would end the FTP
// command and begin another. No local file may be created by then.
TEST_F(NetLocationTest, ARemoteNameCannotLeaveTheServerFolder) {
  for (TInternetProtocol p : {ipHTTP, ipFTP})
    for (const char* name : {"../filelist.lst", "..", "setup/filelist.lst", "..\\filelist.lst", "a\r\nDELE x", ""}) {
      TNetInstallLocation& l = Location(p);
      try {
        l.Download(name, Local("x.bin"));
        ADD_FAILURE() << name;
      } catch (const ENIL& e) {
        EXPECT_TRUE(e.Message().starts_with("Cannot open file " + std::string(name) +
                                            " on server. Error message "
                                            "ERROR_INTERNET_INVALID_URL"))
            << e.Message();
      }
      EXPECT_FALSE(LocalExists("x.bin"));
    }
}

}  // namespace
