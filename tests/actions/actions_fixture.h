// A prefix, the engine and the install actions started, and a form class for stored test forms.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actions/actions_Startup.h"
#include "engine/cmp_TInstall.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace sonabird::test {

// The main form of the test installations.
class TActionForm : public TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  using TTestFormBase::TTestFormBase;
};

inline const vcl::TClassInfo& TActionForm::StaticClass() { return FormClass<TActionForm>("TActionForm"); }

// The start of the product's test installations: the install component, the program and
// its help file, packed from C:\Src; a test adds its own objects and the closing "end".
inline constexpr std::string_view kProductFormHead = R"(object Main: TActionForm
  object Install1: TInstall
    Information.CompanyName = 'Quorvane'
    Information.ProductName = 'Sonabird32'
    Information.Version = '3.2'
    DestDir = '\Quorvane\Sonabird32'
    DestDirType = psProgramFiles
    RunAutomatic = False
    UseLoadingProgram = False
  end
  object AppFile: TInstallFile
    Container = Install1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    DestName = 'Sonabird32.exe'
    FileName = 'Sonabird32.exe'
    IncludeFromDir = 'C:\Src'
    Order = 0
  end
  object HelpFile: TInstallFile
    Container = Install1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestDir = '\Help'
    DestName = 'Sonabird.hlp'
    FileName = 'Sonabird.hlp'
    IncludeFromDir = 'C:\Src'
    Order = 1
  end
)";

class ActionsTest : public PrefixTest {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    // The distribution lies in C:\Dist, as the "-s" switch of the setup program says.
    vcl::Application().SetCommandLine("Z:\\media\\cd\\SETUP.EXE", {"-sC:\\Dist"});
  }
  void TearDown() override { vcl::testing::ResetApplication(); }

  // The setup program as a file beside the distribution: a run that waits for a restart
  // keeps its after-restart work in the install record, which is found by that file.
  void SetupProgramInDistribution() {
    WriteAll(prefix_.driveC() / "Dist" / "SETUP.EXE", "MZ the setup program");
    vcl::Application().SetCommandLine("C:\\Dist\\SETUP.EXE", {"-sC:\\Dist"});
  }

  // Handlers are published on the form before it is read.
  template <class Root = TActionForm>
  std::unique_ptr<Root> Read(std::string_view text, const std::function<void(Root&)>& prepare = {}) {
    auto root = std::make_unique<Root>(nullptr);
    if (prepare) prepare(*root);
    vcl::InitRootComponent(*root, vcl::TFormText{"actions.dfm", text});
    return root;
  }

  engine::TEngineSession engine_;
  actions::TActionsSession actions_;
};

}  // namespace sonabird::test
