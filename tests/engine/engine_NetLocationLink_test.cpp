#include "engine/engine_NetLocationLink.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/engine_Startup.h"
#include "netlocation/cmp_TNetInstallLocation.h"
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
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, http_->port());
  }
  void TearDown() override { win::testing::ResetInternet(); }

  sonabird::test::TempDir server_;
  std::unique_ptr<LocalServer> http_;
};

TEST_F(EngineNetLocation, GroupDownloadsItsArchiveThroughTheEnginesLink) {
  engine::TEngineSession session;
  ASSERT_EQ(engine::InstallContainerUnit().NetLocationLink, &engine::NetInstallLocationLink());
  vcl::TComponent form(nullptr);
  auto* location = new netlocation::TNetInstallLocation(&form);
  location->SetName("NetLocation");
  location->LoginInformation().Hostname = "127.0.0.1";
  location->LoginInformation().Directory = "/files";
  auto* group = new engine::TInstallFileGroup(&form);
  group->SetName("Group1");
  group->SetNetLocation(location);

  std::int64_t received = 0;
  group->OnDataReceived = [&](vcl::TObject*, const std::string&, std::int64_t, std::int64_t total, std::int64_t,
                              const void*) { received = total; };
  group->DownloadArchive();

  EXPECT_EQ(ReadAll(*win::ResolvePath(group->LocalArchive)), "archive bytes");
  EXPECT_EQ(received, 13);
  EXPECT_FALSE(location->DataReceivedHook);  // cleared again after the download
}

TEST(EngineNetLocationLink, RefusesAComponentThatIsNoLocation) {
  sonabird::test::TempPrefix prefix;
  engine::TEngineSession session;
  vcl::TComponent other(nullptr);
  other.SetName("Other");
  EXPECT_THROW(engine::NetInstallLocationLink().Download(other, "a.1", "C:\\a.1"), vcl::Exception);
}

}  // namespace
