// The change-disk prompt in a run from an archive on two volumes, and the engine's own question
// for the next disk when no prompt answers.
#include "dialogs/ordlg_ChangeDisk.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "compressor/cmp_TKtrnCompress.h"
#include "install_run_fixture.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/folder_browser.h"
#include "platform/vcl/window_handles.h"
#include "platform/win/files.h"

namespace {

namespace fs = std::filesystem;
using dialogs::TChangeDiskForm;
using engine::TInstallEnding;
using sonabird::test::InstallRunTest;

class ChangeDiskRun : public InstallRunTest {
 protected:
  // The distribution with its archive on two volumes: "files.1" with the rest of the
  // distribution in C:\Disk1, "files.2" alone in C:\Disk2.
  void BuildTwoVolumes() {
    BuildDistribution();
    for (const auto& entry : fs::directory_iterator(Linux("C:\\Dist")))
      if (entry.path().filename() != "files.1")
        fs::copy(entry.path(), Linux("C:\\Disk1") / entry.path().filename(), fs::copy_options::recursive);
    fs::create_directories(Linux("C:\\Disk1"));
    fs::create_directories(Linux("C:\\Disk2"));
    win::testing::SetFolderQuota("C:\\Disk1", 200000);
    compressor::TKtrnCompress spanning(nullptr);
    spanning.SetCompressedFile("C:\\Dist\\files.1");
    spanning.OnNewDisk = [](compressor::TKtrnCompress&, int disk, std::string& path) {
      path = "C:\\Disk" + std::to_string(disk);
    };
    spanning.CopyToDisks("C:\\Disk1", "files.1");
    win::testing::ClearFaults();
    ASSERT_TRUE(fs::exists(Linux("C:\\Disk2\\files.2")));
    ASSERT_FALSE(fs::exists(Linux("C:\\Disk1\\files.2")));
  }

  // Calls Act with each change-disk prompt while it is shown modally (Act must close it); a folder
  // browser opened meanwhile picks BrowseTo, or is cancelled when BrowseTo is empty.
  void WhenThePromptShows(std::function<void(TChangeDiskForm&)> Act) {
    // A timer does not fire again while its own handler runs: the browser needs one of its own.
    browserTimer = std::make_unique<vcl::TTimer>(nullptr);
    browserTimer->OnTimer = [this](vcl::TObject*) {
      if (QWidget* modal = QApplication::activeModalWidget(); acting && modal && modal != promptWidget) Browse(modal);
    };
    browserTimer->SetInterval(20);
    timer = std::make_unique<vcl::TTimer>(nullptr);
    timer->OnTimer = [this, Act = std::move(Act)](vcl::TObject*) {
      for (vcl::TComponent* f : engine::InstallContainerUnit().BaseFormList) {
        auto* prompt = dynamic_cast<TChangeDiskForm*>(f);
        if (!prompt || !prompt->Visible()) continue;
        ++prompts;
        acting = true;
        promptWidget = QApplication::activeModalWidget();
        Act(*prompt);
        acting = false;
        return;
      }
    };
    timer->SetInterval(20);
  }
  void Browse(QWidget* browser) {
    ++browsed;
    const vcl::HWND window = vcl::WindowOf(browser);
    vcl::HWND ok = nullptr, cancel = nullptr;
    vcl::EnumChildWindows(window, [&](vcl::HWND child) {
      std::string name;
      vcl::GetClassNameA(child, name, 256);
      if (name == "Button") (ok ? cancel : ok) = child;
      return true;
    });
    ASSERT_TRUE(ok && cancel);
    if (BrowseTo.empty()) {
      vcl::SendMessageA(cancel, vcl::BM_CLICK, 0, 0);
      return;
    }
    vcl::SendMessageA(window, vcl::BFFM_SETSELECTIONA, 1, reinterpret_cast<vcl::LPARAM>(BrowseTo.c_str()));
    vcl::SendMessageA(ok, vcl::BM_CLICK, 0, 0);
  }

  std::string BrowseTo;
  bool acting = false;
  QWidget* promptWidget = nullptr;
  int browsed = 0;
  std::unique_ptr<vcl::TTimer> timer, browserTimer;
  int prompts = 0;
};

TEST_F(ChangeDiskRun, ThePromptAsksForVolumeTwoAndBrowseFindsItInAnotherFolder) {
  BuildTwoVolumes();
  Start({"-sC:\\Disk1"});
  WhenThePromptShows([this](TChangeDiskForm& prompt) {
    EXPECT_EQ(prompt.Caption(), "Setup needs the next disk");
    EXPECT_EQ(prompt.PromptDiskLabel->Caption(), "Please insert disk number 2");
    EXPECT_EQ(prompt.PathEdit->Text(), "C:\\Disk1");
    EXPECT_TRUE(prompt.GrabToPng(Artifact("change_disk.png")));
    // A cancelled browser leaves the path; a chosen folder is shown and used.
    prompt.BrowseBtn->Click();
    EXPECT_EQ(prompt.PathEdit->Text(), "C:\\Disk1");
    BrowseTo = "C:\\Disk2";
    prompt.BrowseBtn->Click();
    EXPECT_EQ(prompt.PathEdit->Text(), "C:\\Disk2");
    prompt.InstallBtn->Click();
  });
  RunFromMessageLoop();

  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(browsed, 2);
  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
  EXPECT_EQ(InstalledFiles().size(), sources.size());
  EXPECT_TRUE(sonabird::test::ReadAll(Product("Help\\Sonabird.hlp")) ==
              sonabird::test::ReadAll(Linux("C:\\Src\\Sonabird.hlp")))
      << "the file spread over both volumes is whole";
}

TEST_F(ChangeDiskRun, CancelInThePromptEndsTheRunAsAUserAbort) {
  BuildTwoVolumes();
  Start({"-sC:\\Disk1"});
  bool allow = false;
  int asked = 0;
  install().OnUserAbort = [&](engine::TCustomInstall*, bool& quitOut) {
    ++asked;
    quitOut = allow;
  };
  WhenThePromptShows([&](TChangeDiskForm& prompt) {
    prompt.CancelBtn->Click();
    EXPECT_EQ(prompt.ModalResult(), vcl::mrNone) << "a refused cancel keeps the prompt";
    allow = true;
    prompt.CancelBtn->Click();
    EXPECT_EQ(prompt.ModalResult(), vcl::mrAbort);
  });
  RunFromMessageLoop();
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(install().Ending(), TInstallEnding::ieUserAbort);
  EXPECT_FALSE(fs::exists(Product("Help\\Sonabird.hlp")));
  EXPECT_FALSE(RecordExists());
}

// Without a change-disk prompt on the form the engine asks with a message box; the user puts the
// volume where the first one lies and answers OK.
TEST_F(ChangeDiskRun, WithoutAPromptTheEngineAsksThroughAMessageBox) {
  BuildTwoVolumes();
  Start({"-sC:\\Disk1"});
  delete form->Get<dialogs::TChangeDiskDlg>("ChangeDiskDlg");
  questions->Expect("Please insert disk #2", {vcl::IDOK, ""}, [this](const vcl::TQuestion& q) {
    EXPECT_EQ(q.flags, vcl::MB_OKCANCEL | vcl::MB_ICONINFORMATION);
    fs::rename(Linux("C:\\Disk2\\files.2"), Linux("C:\\Disk1\\files.2"));
  });
  RunFromMessageLoop();
  EXPECT_TRUE(questions->Pending().empty());
  EXPECT_EQ(install().Ending(), TInstallEnding::ieGood);
  EXPECT_EQ(InstalledFiles().size(), sources.size());
}

}  // namespace
