// A net distribution end to end: built by the engine, served by local HTTP and FTP
// servers, installed by a second reading of the same installation on the user's side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TInstall_filelist.h"
#include "engine/engine_NetDigests.h"
#include "engine/engine_Startup.h"
#include "foundation/routines_Registry.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/registry.h"
#include "platform/win/wininet.h"
#include "support/local_server.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::LocalServer;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

class TNetForm : public sonabird::test::TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  using TTestFormBase::TTestFormBase;
};
const vcl::TClassInfo& TNetForm::StaticClass() { return FormClass<TNetForm>("TNetForm"); }

constexpr const char* kUser = "sonauser";
constexpr const char* kPassword = "pw-Qx7!secret";
// The record of the setup program "C:\\Build\\setup.exe", the only one on the machine.
constexpr const char* kRecord = "\\SOFTWARE\\Kestrine\\Install\\Install0";

// The product's installation: a group of two files into Program Files\Sonabird32. The
// main program lies in the main archive; the read-me comes from the server in an
// archive of its own (its replace rule by date gives it one).
std::string Installation(const char* distributeType, const char* login) {
  return std::string(R"(object Main: TNetForm
  object NetLocation: TNetInstallLocation
    LoginInformation.Directory = '/files'
    LoginInformation.Hostname = '127.0.0.1'
)") + login +
         R"(  end
  object Install1: TInstall
    DestDir = '\Sonabird32'
    DestDirType = psProgramFiles
    DistributeType = )" +
         distributeType + R"(
    NetLocation = NetLocation
    RunAutomatic = False
    UseLoadingProgram = False
  end
  object Group1: TInstallFileGroup
    ArchiveFileType = psContainerArchiveFile
    Container = Install1
    DestDirType = psContainerDestDir
    Order = 0
  end
  object AppFile: TInstallFile
    ArchiveFileType = psContainerArchiveFile
    Container = Group1
    DestDirType = psContainerDestDir
    DestName = 'sonabird.exe'
    FileName = 'sonabird.exe'
    IncludeFromDir = 'C:\Src'
    Order = 0
    UniqueID = 0
  end
  object ReadMe: TInstallFile
    ArchiveFileType = psContainerArchiveFile
    Container = Group1
    DestDirType = psContainerDestDir
    DestName = 'readme.txt'
    FileName = 'readme.txt'
    IncludeFromDir = 'C:\Src'
    Net = True
    Order = 1
    OverwriteMode = owDate
    UniqueID = 1
  end
end
)";
}

class NetDistribution : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    setenv("no_proxy", "*", 1);
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine("C:\\Build\\setup.exe", {"-sC:\\Build"});
    vcl::RegisterClass(TNetForm::StaticClass());
    WriteAll(prefix_.driveC() / "Build" / "setup.exe", "the setup program");
    WriteAll(prefix_.driveC() / "Src" / "sonabird.exe", std::string(300000, 'S') + "program");
    WriteAll(prefix_.driveC() / "Src" / "readme.txt", "Read me first");
  }
  void TearDown() override {
    win::testing::ResetInternet();
    vcl::UnregisterClass(TNetForm::StaticClass());
    vcl::testing::ResetApplication();
  }

  std::unique_ptr<TNetForm> Read(const std::string& text) {
    return vcl::CreateRootComponent<TNetForm>(vcl::TFormText{"setup.dfm", text});
  }

  // The build: every file packed by the distribute type's options, the remote file list,
  // and the digest list of everything in the net folder beside the main archive.
  void Build(const std::string& installation, int options) {
    auto form = Read(installation);
    engine::InstallContainerUnit().InstallRecordKey = kRecord;
    auto* install = form->Get<engine::TInstall>("Install1");
    for (engine::TCustomInstallFile* f : engine::InstallFileList()) f->PackedInBuild = false;
    install->Compress(engine::TCompressOptions::FromBits(options));
    install->WriteFileList();
    engine::TNetDigestList digests;
    for (const auto& entry : fs::directory_iterator(netFolder()))
      digests.AddFile("C:\\Build\\127.0.0.1\\-files\\" + entry.path().filename().string());
    digests.SaveToFile("C:\\Build\\netfiles.sha");
    // The server's folder holds what the net folder holds.
    fs::create_directories(served() / "files");
    fs::copy(netFolder(), served() / "files", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // One run of the setup program on the user's machine, called from the message loop as
  // the set-up button calls it.
  struct Run {
    engine::TInstallEnding ending;
    std::string sizes;  // the sizes its install files knew
    std::string shown;  // what it showed the user
  };
  Run Install(const std::string& installation) {
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine("C:\\Build\\setup.exe", {"-sC:\\Build"});
    auto form = Read(installation);
    auto& install = *form->Get<engine::TInstall>("Install1");
    ::testing::internal::CaptureStderr();
    try {
      install.Process();
    } catch (...) {
      vcl::Application().HandleException(&install, std::current_exception());
    }
    return {install.Ending(),
            std::to_string(form->Get<engine::TInstallFile>("AppFile")->Size) + " " +
                std::to_string(form->Get<engine::TInstallFile>("ReadMe")->Size),
            ::testing::internal::GetCapturedStderr()};
  }

  fs::path netFolder() const { return prefix_.driveC() / "Build" / "127.0.0.1" / "-files"; }
  fs::path served() const { return server_.path(); }
  fs::path installed() const { return prefix_.driveC() / "Program Files" / "Sonabird32"; }
  std::string LocalFile(const std::string& name) const {
    std::string value;
    foundation::ReadRegString(foundation::hkLocalMachine, std::string(kRecord) + "\\" + name, "LocalFile", value, "");
    return value;
  }
  void Serve(const char* protocol) {
    server_process_ = std::make_unique<LocalServer>(protocol, served(), kUser, kPassword);
    win::testing::SetInternetDefaultPort(
        std::string(protocol) == "ftp" ? win::INTERNET_SERVICE_FTP : win::INTERNET_SERVICE_HTTP,
        server_process_->port());
  }

  engine::TEngineSession session_;
  sonabird::test::TempDir server_;
  std::unique_ptr<LocalServer> server_process_;
};

// Every file comes from the server: the group's archive, checked, once; a run after one
// that failed takes the recorded archive; a tampered one is refused by name and nothing
// of it is installed.
TEST_F(NetDistribution, WebDistributionOverHttp) {
  const std::string installation = Installation("dtWeb", "");
  Build(installation, 54);
  EXPECT_TRUE(fs::exists(netFolder() / "Group1.1"));
  EXPECT_TRUE(fs::exists(netFolder() / "filelist.lst"));
  Serve("http");

  // The first run downloads, and fails on a full disk: its record keeps the downloads.
  win::testing::SetFolderQuota("C:\\Program Files\\Sonabird32", 1000);
  Run run = Install(installation);
  // The sizes come from the remote file list, before any archive is on the machine.
  EXPECT_EQ(run.sizes, "300007 13");
  ASSERT_EQ(run.ending, engine::TInstallEnding::ieError) << run.shown;
  const std::string recorded = LocalFile("Group1");
  ASSERT_FALSE(recorded.empty());

  // The second run: the server no longer holds the downloaded archive.
  win::testing::ClearFaults();
  fs::remove(served() / "files" / "Group1.1");
  run = Install(installation);
  ASSERT_EQ(run.ending, engine::TInstallEnding::ieGood) << run.shown;
  EXPECT_EQ(run.sizes, "300007 13");
  EXPECT_EQ(ReadAll(installed() / "sonabird.exe"), std::string(300000, 'S') + "program");
  EXPECT_EQ(ReadAll(installed() / "readme.txt"), "Read me first");
  EXPECT_FALSE(fs::exists(*win::ResolvePath(recorded))) << "the download goes with the record";
  EXPECT_EQ(LocalFile("Group1"), "");

  // A new machine, and a server whose archive is not the build's.
  fs::remove_all(installed());
  std::string archive = ReadAll(netFolder() / "Group1.1");
  archive[archive.size() / 2] ^= 1;
  WriteAll(served() / "files" / "Group1.1", archive);
  run = Install(installation);
  EXPECT_EQ(run.ending, engine::TInstallEnding::ieError);
  EXPECT_NE(run.shown.find("The download Group1.1 is not the file of this distribution (its SHA-256 digest differs)"),
            std::string::npos)
      << run.shown;
  EXPECT_FALSE(fs::exists(installed() / "sonabird.exe"));
  EXPECT_FALSE(fs::exists(installed() / "readme.txt"));
  EXPECT_EQ(LocalFile("Group1"), "");
}

// A server that takes no connection ends the run with the time-out of the user's
// settings, not in a hang.
TEST_F(NetDistribution, AServerThatNeverAcceptsEndsInTheConnectTimeOut) {
  const std::string installation = Installation("dtWeb", "");
  Build(installation, 54);
  ASSERT_TRUE(sonabird::test::SetInternetTimeout("ConnectTimeout", 500));
  sonabird::test::UnacceptingPort port;
  win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, port.port());

  const auto start = std::chrono::steady_clock::now();
  const Run run = Install(installation);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // a hang guard only
  EXPECT_EQ(run.ending, engine::TInstallEnding::ieError);
  EXPECT_NE(run.shown.find("ERROR_INTERNET_TIMEOUT"), std::string::npos) << run.shown;
  EXPECT_FALSE(fs::exists(installed() / "sonabird.exe"));
}

// The main program from the main archive, the read-me from an FTP server with a login.
TEST_F(NetDistribution, TraditionalNetDistributionOverFtp) {
  const std::string installation = Installation("dtTraditionalNet",
                                                "    LoginInformation.Protocol = ipFTP\n"
                                                "    LoginInformation.Anonymous = False\n"
                                                "    LoginInformation.Username = 'sonauser'\n"
                                                "    LoginInformation.Password = 'pw-Qx7!secret'\n");
  Build(installation, 38);
  EXPECT_TRUE(fs::exists(prefix_.driveC() / "Build" / "files.1"));
  EXPECT_TRUE(fs::exists(netFolder() / "ReadMe.1"));
  Serve("ftp");

  const Run run = Install(installation);
  ASSERT_EQ(run.ending, engine::TInstallEnding::ieGood) << run.shown;
  EXPECT_EQ(run.sizes, "300007 13");
  EXPECT_EQ(ReadAll(installed() / "sonabird.exe"), std::string(300000, 'S') + "program");
  EXPECT_EQ(ReadAll(installed() / "readme.txt"), "Read me first");
  EXPECT_EQ(LocalFile("ReadMe"), "") << "the record goes with the good ending";
}

}  // namespace
