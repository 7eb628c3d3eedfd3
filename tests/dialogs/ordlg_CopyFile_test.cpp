// The copy-progress window: what it shows of extractions and downloads, and its Cancel in a run.
#include "dialogs/ordlg_CopyFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ordlg_InstallStatus.h"
#include "engine/engine_NetDigests.h"
#include "install_run_fixture.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/extctrls.h"
#include "platform/win/wininet.h"
#include "support/local_server.h"

namespace {

using dialogs::TCopyFileForm;
using engine::TInstallEnding;
using sonabird::test::InstallRunTest;

TCopyFileForm* CopyWindowOf(dialogs::TDialogManager& manager) {
  if (manager.OpenForms().size() != 1) return nullptr;
  return dynamic_cast<TCopyFileForm*>(manager.OpenForms().front());
}

// What the window showed at one status of the run.
struct Seen {
  std::string file;
  int filePercent;
  int totalPercent;
  bool visible;
};

class CopyWindowRun : public InstallRunTest {
 protected:
  dialogs::TDialogManager& manager() const { return *form->Get<dialogs::TDialogManager>("CopyManager"); }
  // Records what the copy window shows after each file status has reached it.
  void RecordStatuses(const std::function<void(TCopyFileForm&)>& atFirst = {}) {
    observer().OnCode = [this, atFirst](int code, vcl::TObject*) {
      if (code != engine::ncFileStatus) return;
      TCopyFileForm* window = CopyWindowOf(manager());
      ASSERT_NE(window, nullptr);
      seen.push_back({window->lblCopyingFile->Caption(), window->ProgressBar1->Position(),
                      window->ProgressBar2->Position(), window->Visible()});
      if (seen.size() == 1 && atFirst) atFirst(*window);
    };
  }
  std::vector<Seen> seen;
};

TEST_F(CopyWindowRun, ProgressMovesToTheEndOfTheRunAndTheWindowClosesAfterIt) {
  BuildDistribution();
  Start({"-sC:\\Dist"});
  TCopyFileForm* grabbed = nullptr;
  RecordStatuses();
  auto record = observer().OnCode;
  std::vector<std::string> status;  // what the status window showed at each push and pop
  observer().OnCode = [&](int code, vcl::TObject* po) {
    record(code, po);
    if (code == engine::ncPushStatus || code == engine::ncPopStatus) {
      auto* window =
          dynamic_cast<dialogs::TInstallStatusForm*>(form->Get<dialogs::TInstallStatusDlg>("StatusDlg")->Form);
      ASSERT_NE(window, nullptr);
      status.push_back(window->Visible() ? window->lblMessage->Caption() : "hidden");
    }
    // The window as the user sees it when the whole installation is done.
    if (code == engine::ncFileStatus && !grabbed && seen.back().totalPercent == 100) {
      grabbed = CopyWindowOf(manager());
      EXPECT_TRUE(grabbed->GrabToPng(Artifact("copy_progress.png")));
    }
  };
  RunFromMessageLoop();

  ASSERT_EQ(install().Ending(), TInstallEnding::ieGood);
  // Reading the archive information before the copying shows a status text.
  EXPECT_EQ(status, (std::vector<std::string>{"Reading file information...", "hidden"}));
  ASSERT_FALSE(seen.empty());
  ASSERT_NE(grabbed, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(seen[i].visible);
    if (i > 0) {
      EXPECT_GE(seen[i].totalPercent, seen[i - 1].totalPercent);
    }
    // Within one file the file bar only rises; each file ends at 100.
    if (i > 0 && seen[i].file == seen[i - 1].file) {
      EXPECT_GE(seen[i].filePercent, seen[i - 1].filePercent);
    }
    if (i + 1 == seen.size() || seen[i + 1].file != seen[i].file) {
      EXPECT_EQ(seen[i].filePercent, 100) << seen[i].file;
    }
  }
  std::vector<std::string> files;
  for (const Seen& s : seen)
    if (files.empty() || files.back() != s.file) files.push_back(s.file);
  EXPECT_EQ(files, (std::vector<std::string>{"Sonabird32.exe", "Sonabird.hlp"}));
  // The large file's bar moved in steps.
  const auto steps = std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.file == "Sonabird.hlp"; });
  EXPECT_GE(steps, 3);
  EXPECT_EQ(seen.back().totalPercent, 100);

  // Placed by its dialog component at the bottom centre; closed (hidden) when the files are done.
  const dialogs::TFormBounds expected =
      dialogs::PlaceWindow(dialogs::TKestrineDialogPosition::kdpBottomCenter, 474, 146, 0, 30);
  EXPECT_EQ((dialogs::TFormBounds{grabbed->Left(), grabbed->Top(), grabbed->Width(), grabbed->Height()}), expected);
  EXPECT_FALSE(grabbed->Visible());
  EXPECT_TRUE(manager().OpenForms().empty());
}

TEST_F(CopyWindowRun, CancelEndsTheRunOnlyWhenTheUserAbortAllowsIt) {
  struct Case {
    const char* name;
    bool allowed;
    TInstallEnding ending;
    bool everyFile;
  } cases[] = {{"refused", false, TInstallEnding::ieGood, true}, {"allowed", true, TInstallEnding::ieUserAbort, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempPrefix casePrefix;
    WriteSources();
    BuildDistribution();
    Start({"-sC:\\Dist"});
    seen.clear();
    int asked = 0;
    install().OnUserAbort = [&](engine::TCustomInstall*, bool& quitOut) {
      ++asked;
      quitOut = c.allowed;
    };
    RecordStatuses([](TCopyFileForm& window) { window.CancelBtn->Click(); });
    RunFromMessageLoop();

    EXPECT_EQ(asked, 1);
    EXPECT_EQ(install().Ending(), c.ending);
    EXPECT_EQ(InstalledFiles().size() == sources.size(), c.everyFile);
    // What keeps any later extraction or download of the run from starting.
    EXPECT_EQ(netlocation::NetInstallAborted(), c.allowed);
    EXPECT_EQ(engine::InstallContainerUnit().RunAborted, c.allowed);
    if (c.allowed) {
      // The large file, extracted after the cancel, never starts; the run's record goes.
      EXPECT_FALSE(std::filesystem::exists(Product("Help\\Sonabird.hlp")));
      EXPECT_FALSE(RecordExists());
      EXPECT_EQ(vcl::Application().ExitCode, 1);
    }
    form.reset();
  }
}

// The installation with its help file in an archive of its own on a web server of this machine.
std::string NetRunForm() {
  std::string text = sonabird::test::kRunForm;
  const auto insertAfter = [&](const std::string& at, const std::string& what) {
    const auto pos = text.find(at);
    EXPECT_NE(pos, std::string::npos) << at;
    text.insert(pos + at.size(), what);
  };
  insertAfter("object Main: TActionForm\n",
              "  object NetLocation: TNetInstallLocation\n"
              "    LoginInformation.Directory = '/files'\n"
              "    LoginInformation.Hostname = '127.0.0.1'\n"
              "  end\n");
  insertAfter("    UseLoadingProgram = False\n",
              "    DistributeType = dtTraditionalNet\n    NetLocation = NetLocation\n");
  insertAfter("    FileName = 'Sonabird.hlp'\n", "    Net = True\n    OverwriteMode = owDate\n");
  return text;
}

// The copy window stays alive while the download of a net file waits for a server that stalls
// or sends a block every few seconds: its Cancel, clicked then, ends the download at once.
TEST_F(CopyWindowRun, CancelWhileADownloadWaitsForTheServerEndsItAtOnce) {
  using Clock = std::chrono::steady_clock;
  setenv("no_proxy", "*", 1);
  // Without the cancel, the stalled download would end only here.
  ASSERT_TRUE(sonabird::test::SetInternetTimeout("ReceiveTimeout", 5000));
  const std::string text = NetRunForm();
  Start({"-sC:\\Dist"}, text);
  install().Compress(engine::TCompressOptions::FromBits(38));
  install().WriteFileList();
  const std::string netFolder = "C:\\Dist\\127.0.0.1\\-files";
  sonabird::test::TempDir served;
  std::filesystem::create_directories(served.path() / "files");
  engine::TNetDigestList digests;
  for (const auto& entry : std::filesystem::directory_iterator(Linux(netFolder))) {
    digests.AddFile(netFolder + "\\" + entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), served.path() / "files" / entry.path().filename());
  }
  digests.SaveToFile("C:\\Dist\\netfiles.sha");
  ASSERT_TRUE(std::filesystem::exists(served.path() / "files" / "HelpFile.1"));

  for (const char* how : {"stall", "trickle"}) {
    SCOPED_TRACE(how);
    sonabird::test::LocalServer server("http", served.path(),
                                       std::vector<std::string>{std::string("HelpFile.1=") + how});
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP, server.port());
    Start({"-sC:\\Dist"}, text);
    install().OnUserAbort = [](engine::TCustomInstall*, bool& quitOut) { quitOut = true; };
    auto& location = *form->Get<netlocation::TNetInstallLocation>("NetLocation");
    // The click is due a while into the archive's download; the window's timer gives it.
    std::optional<Clock::time_point> due;
    std::vector<std::string> order;
    int ticksAfterClick = 0;
    location.OnBeforeDownload = [&](vcl::TObject*) {
      if (location.RemoteName() == "HelpFile.1") due = Clock::now() + std::chrono::milliseconds(500);
    };
    location.OnAfterDownload = [&](vcl::TObject*, bool) {
      if (location.RemoteName() == "HelpFile.1") order.push_back("download ended");
    };
    vcl::TTimer clicker(nullptr);
    clicker.OnTimer = [&](vcl::TObject*) {
      if (!due || Clock::now() < *due) return;
      if (!order.empty()) {
        if (order.back() == "clicked") ++ticksAfterClick;
        return;
      }
      TCopyFileForm* window = CopyWindowOf(manager());
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(window->Visible());
      EXPECT_TRUE(window->GrabToPng(Artifact(std::string("copy_progress_download_") + how + ".png")));
      order.push_back("clicked");
      dynamic_cast<vcl::TControl&>(*window->FindComponent("CancelBtn")).Click();
    };
    clicker.SetInterval(20);
    RunFromMessageLoop();

    // The timer ran while the download waited, and the click ended it in that turn.
    EXPECT_EQ(order, (std::vector<std::string>{"clicked", "download ended"}));
    EXPECT_EQ(ticksAfterClick, 0) << "the download waited on after the click";
    EXPECT_EQ(install().Ending(), TInstallEnding::ieUserAbort);
    EXPECT_FALSE(std::filesystem::exists(Product("Help\\Sonabird.hlp")));
    form.reset();
  }
}

// A form of its own, without a run: the file status, then a download, then a file again.
TEST(CopyFileForm, ShowsTheFileOrTheDownloadAndKeepsTheTotalDuringADownload) {
  engine::TEngineSession session;
  dialogs::TDialogsSession dialogs;
  std::unique_ptr<vcl::TCustomForm> made(dialogs::CreateFormOfClass(&TCopyFileForm::StaticClass(), nullptr));
  auto& window = dynamic_cast<TCopyFileForm&>(*made);
  EXPECT_EQ(window.DM, nullptr) << "no copy-time manager exists";
  window.Show();

  engine::TFileStatusParameter file;
  file.FileName = "mp3codec.dll";
  file.FilePercent = 40;
  file.TotalPercent = 10;
  engine::TDownloadStatusParameter download(700, "Codecs.1", 1000, 700);
  engine::TFileStatusParameter next;
  next.FileName = "wavcodec.dll";
  next.FilePercent = 5;
  next.TotalPercent = 60;
  struct Step {
    engine::TFileStatusParameter* file;
    engine::TDownloadStatusParameter* download;
    const char* shown;
    int filePercent, totalPercent;
    bool transfer;
  } steps[] = {{&file, nullptr, "mp3codec.dll", 40, 10, false},
               {nullptr, &download, "Codecs.1", 70, 10, true},
               {&next, nullptr, "wavcodec.dll", 5, 60, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.shown);
    window.UpdateStatus(s.file, s.download);
    EXPECT_EQ(window.lblCopyingFile->Caption(), s.shown);
    EXPECT_EQ(window.ProgressBar1->Position(), s.filePercent);
    EXPECT_EQ(window.ProgressBar2->Position(), s.totalPercent);
    EXPECT_EQ(window.TransferBitmap->Visible(), s.transfer);
    EXPECT_TRUE(window.UnZipImage->Visible());
  }
}

}  // namespace
