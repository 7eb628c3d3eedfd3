// A small product installed headless by the install component, with the copy-time windows of the
// dialogs on its main form; the distribution is packed by the engine's own writer.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "actions/actions_Startup.h"
#include "actions/actions_fixture.h"
#include "dialogs/dialogs_Startup.h"
#include "dialogs/dlgcmp_TChangeDiskDlg.h"
#include "dialogs/dlgcmp_TCopyFile.h"
#include "dialogs/dlgcmp_TInstallStatusDlg.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_publish.h"
#include "engine/engine_Startup.h"
#include "foundation/routines_Registry.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/registry.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace sonabird::test {

// Sees each broadcast of the install component after the dialog managers have answered it.
class TRunObserver : public engine::TInstallObject {
 public:
  VCL_DECLARE_CLASS()
  using TInstallObject::TInstallObject;
  int GetRegisteredType() const override { return engine::rtDialog; }
  void Notify(vcl::TObject* Sender, int Code, vcl::TObject* PO) override {
    TInstallObject::Notify(Sender, Code, PO);
    if (OnCode) OnCode(Code, PO);
  }
  std::function<void(int Code, vcl::TObject* PO)> OnCode;
};
inline const vcl::TClassInfo& TRunObserver::StaticClass() {
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TRunObserver> b("TRunObserver", &engine::TInstallObject::StaticClass());
    b.Creatable();
    engine::PublishContainer(b);
    return b.Build();
  }();
  return info;
}

// The product's installation with the copy-time windows of the dialogs on its main form.
inline const std::string kRunForm = std::string(kProductFormHead) + R"(  object CopyManager: TDialogManager
    Container = Install1
    ManagerType = dmDuringCopyFiles
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object DiskManager: TDialogManager
    Container = Install1
    ManagerType = dmChangeDisk
    RelativeLeftOffset = 0
    RelativeTopOffset = 0
  end
  object CopyFileDlg: TCopyFileDlg
    Container = Install1
    DialogManager = CopyManager
  end
  object ChangeDiskDlg: TChangeDiskDlg
    Container = Install1
    DialogManager = DiskManager
  end
  object StatusDlg: TInstallStatusDlg
    Container = Install1
  end
  object Observer: TRunObserver
    Container = Install1
  end
end
)";

inline constexpr const char* kProduct = "C:\\Program Files\\Quorvane\\Sonabird32";

class InstallRunTest : public PrefixTest {
 protected:
  struct Source {
    std::string name;       // the file's name
    std::string installed;  // where it lands, relative to the product's folder
    std::size_t size;
  };
  // In the order they are installed; the help file is large enough for its progress to move in steps.
  const std::vector<Source> sources = {{"Sonabird32.exe", "Sonabird32.exe", 5000},
                                       {"Sonabird.hlp", "Help\\Sonabird.hlp", 400000}};

  void SetUp() override {
    vcl::testing::ResetApplication();
    vcl::RegisterClass(TRunObserver::StaticClass());
    // No window of the Qt dialogs may wait for a user: every question is scripted.
    auto script = std::make_unique<vcl::testing::TScriptedQuestions>(
        [](const std::string& text) { ADD_FAILURE() << "unexpected question: " << text; });
    questions = script.get();
    vcl::SetQuestionService(std::move(script));
    WriteSources();
  }
  // The setup program and the product's sources in the current prefix.
  void WriteSources() {
    std::mt19937 gen(7);
    for (const Source& s : sources) {
      std::string bytes(s.size, '\0');
      for (char& c : bytes) c = static_cast<char>(gen());
      WriteAll(Linux(std::string("C:\\Src\\") + s.name), bytes);
    }
  }
  void TearDown() override {
    form.reset();
    vcl::SetQuestionService(nullptr);
    vcl::UnregisterClass(TRunObserver::StaticClass());
    vcl::testing::ResetApplication();
  }

  std::filesystem::path Linux(const std::string& windowsPath) const { return win::ResolvePathOrNowhere(windowsPath); }
  std::filesystem::path Product(const std::string& relative) const {
    std::string windowsPath = kProduct;
    windowsPath.append("\\").append(relative);
    return Linux(windowsPath);
  }

  // The distribution, packed by the engine from the stored installation into C:\Dist.
  void BuildDistribution() {
    Start({"-sC:\\Dist"});
    install().Compress(engine::TCompressOptions{engine::TCompressOption::coForceNetFilesLocal});
    form.reset();
    ASSERT_TRUE(std::filesystem::exists(Linux("C:\\Dist\\files.1")));
  }
  // The setup program started with Args: its stored form (Form) read, as at start-up.
  void Start(std::vector<std::string> args, const std::string& Form = kRunForm) {
    form.reset();
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine("Z:\\media\\cd\\SETUP.EXE", std::move(args));
    form = vcl::CreateRootComponent<TActionForm>(vcl::TFormText{"run.dfm", Form});
  }
  // Process called from the message loop: what leaves it goes to the application's handler.
  void RunFromMessageLoop() {
    try {
      install().Process();
    } catch (...) {
      vcl::Application().HandleException(&install(), std::current_exception());
    }
  }

  engine::TCustomInstall& install() const { return *form->Get<engine::TInstall>("Install1"); }
  TRunObserver& observer() const { return *form->Get<TRunObserver>("Observer"); }
  std::vector<std::string> InstalledFiles() const {
    std::vector<std::string> present;
    for (const Source& s : sources)
      if (std::filesystem::exists(Product(s.installed))) present.push_back(s.installed);
    return present;
  }
  static bool RecordExists() {
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    return registry.KeyExists("\\Software\\Kestrine");
  }
  static std::string Artifact(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(SONABIRD_BINARY_DIR) / "artifacts";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
  }

  engine::TEngineSession session;
  actions::TActionsSession actions;
  dialogs::TDialogsSession dialogs;
  vcl::testing::TScriptedQuestions* questions = nullptr;
  std::unique_ptr<TActionForm> form;
};

}  // namespace sonabird::test
