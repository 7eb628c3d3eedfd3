/*
 * Runs a file group's download from end to end: group, engine link, network location, HTTP server
 * on this machine, and digest check. The server's archive stays the same, while each NetForm
 * chooses the content its digest list vouches for, so a differing content stands for an exchanged
 * archive. The tests then look at what the group remembers, what the registry holds and what is
 * left in the temporary folder. The server must be up before a NetForm downloads, and the changed
 * HTTP port holds until TearDown resets it.
 */
#include "engine/engine_NetLocationLink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_Startup.h"
#include "engine/install_fixture.h"
#include "foundation/routines_Registry.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/files.h"
#include "platform/win/wininet.h"
#include "support/local_server.h"
#include "support/temp_prefix.h"

namespace {

using sonabird::test::LocalServer;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// A file group fetches its archive through a real network install location from a
// local HTTP server, as a net distribution does.
class EngineNetLocation : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    WriteAll(server_.path() / "files" / "Group1.1", "archive bytes");
    http_ = std::make_unique<LocalServer>("http", server_.path());
    // The location is given a host name but no port, so the default HTTP port is pointed at the
    // port the server got.
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, http_->port());
  }
  void TearDown() override { win::testing::ResetInternet(); }

  sonabird::test::TempDir server_;
  // Serves the folder of server_, so it is declared after it and destroyed before it.
  std::unique_ptr<LocalServer> http_;
};

// The engine with a distribution whose digest list names Group1.1, and the group on a
// location of the local server.
struct NetForm {
  // listedContent is what the digest list is made from, not what the server sends.
  NetForm(const std::string& listedContent) {
    install.installSource = "C:\\Dist";
    sonabird::test::WriteNetDigests("C:\\Dist", {{"Group1.1", listedContent}});
    location->SetName("NetLocation");
    location->LoginInformation().Hostname = "127.0.0.1";
    location->LoginInformation().Directory = "/files";
    group->SetName("Group1");
    group->SetNetLocation(location);
  }
  engine::TEngineSession session;
  sonabird::test::TFakeInstall install;
  // Owns the location and the group. It is declared after the session and the install, so both
  // components are freed while these still exist.
  vcl::TComponent form{nullptr};
  netlocation::TNetInstallLocation* location = new netlocation::TNetInstallLocation(&form);
  engine::TInstallFileGroup* group = new engine::TInstallFileGroup(&form);
};

TEST_F(EngineNetLocation, GroupDownloadsItsArchiveThroughTheEnginesLink) {
  NetForm net("archive bytes");
  // Asserted first, as otherwise a download by another route could pass for one through this link.
  ASSERT_EQ(engine::InstallContainerUnit().NetLocationLink, &engine::NetInstallLocationLink());
  auto* group = net.group;
  auto* location = net.location;
  std::int64_t received = 0;
  // Each call overwrites received, so afterwards it holds the total of the last call: 13, the
  // length of "archive bytes".
  group->OnDataReceived = [&](vcl::TObject*, const std::string&, std::int64_t, std::int64_t total, std::int64_t,
                              const void*) { received = total; };
  group->DownloadArchive();

  EXPECT_EQ(ReadAll(*win::ResolvePath(group->LocalArchive)), "archive bytes");
  EXPECT_EQ(received, 13);
  EXPECT_FALSE(location->DataReceivedHook);  // cleared again after the download
}

TEST_F(EngineNetLocation, ArchiveOtherThanTheBuildsIsDeletedAndNotRecorded) {
  NetForm net("the archive of the build");
  // The group's record would lie below this key, in Install1\Group1, which is read further down to
  // show that no local file was entered.
  engine::InstallContainerUnit().InstallRecordKey = "\\SOFTWARE\\Kestrine\\Install\\Install1";
  try {
    net.group->DownloadArchive();
    ADD_FAILURE();
  } catch (const engine::IENetDigest& e) {
    EXPECT_EQ(e.Message(), "The download Group1.1 is not the file of this distribution (its SHA-256 digest differs)");
  }
  EXPECT_EQ(net.group->LocalArchive, "");
  std::string path;
  EXPECT_FALSE(net.group->FindLocalArchive(path));
  std::string recorded;
  foundation::ReadRegString(foundation::hkLocalMachine, "\\SOFTWARE\\Kestrine\\Install\\Install1\\Group1", "LocalFile",
                            recorded, "");
  EXPECT_EQ(recorded, "");
  // The local name is the engine's choice, so the search goes by the extension of Group1.1.
  for (const auto& entry : std::filesystem::directory_iterator(*win::ResolvePath(win::GetTempPath())))
    EXPECT_NE(entry.path().extension(), ".1") << entry.path();
}

// Whatever becomes of a download, the temporary folder keeps nothing of it but the archive
// of a good one.
TEST_F(EngineNetLocation, DownloadLeavesNothingElseInTheTemporaryFolder) {
  const struct {
    const char* what;
    const char* listed;  // the content the distribution's digest list names
    bool onServer;
    bool good;
  } cases[] = {
      {"good download", "archive bytes", true, true},
      {"refused download", "the archive of the build", true, false},
      {"missing on the server", "archive bytes", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path temp = *win::ResolvePath(win::GetTempPath());
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    // The file stays away for the rest of the test, so a case that needs it on the server must
    // come before this one.
    if (!c.onServer) std::filesystem::remove(server_.path() / "files" / "Group1.1");
    // A new form for each case, so no group starts with the LocalArchive of the one before.
    NetForm net(c.listed);
    // Turns a thrown error into false, so that good and failed downloads go through the same
    // checks below.
    EXPECT_EQ(c.good, [&] {
      try {
        net.group->DownloadArchive();
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }());
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) left.push_back(entry.path().filename());
    // At most one entry is expected, so the unspecified order of the directory iterator does not
    // matter.
    const std::vector<std::string> expected =
        c.good ? std::vector<std::string>{vcl::ExtractFileName(net.group->LocalArchive)} : std::vector<std::string>{};
    EXPECT_EQ(left, expected);
  }
}

TEST(EngineNetLocationLink, RefusesAComponentThatIsNoLocation) {
  // Without the fixture the test brings its own prefix, and it has to exist before the engine
  // session starts.
  sonabird::test::TempPrefix prefix;
  engine::TEngineSession session;
  vcl::TComponent other(nullptr);
  other.SetName("Other");
  EXPECT_THROW(engine::NetInstallLocationLink().Download(other, "a.1", "C:\\a.1"), vcl::Exception);
}

}  // namespace
