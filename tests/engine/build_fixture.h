// A small product read from a stored form, and its distribution built with "-b" as the
// setup program would build it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "engine/engine_Startup.h"
#include "foundation/routines_Registry.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace sonabird::test {

class TBuildForm : public TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  using TTestFormBase::TTestFormBase;
};
inline const vcl::TClassInfo& TBuildForm::StaticClass() { return FormClass<TBuildForm>("TBuildForm"); }

// The product: a program and a help file packed locally, a library that a net
// distribution fetches, and two files the loader unpacks beside the setup program.
inline std::string BuildFormText(const std::string& distributeType, bool useLoadingProgram = true) {
  return R"(object Main: TBuildForm
  object Net1: TNetInstallLocation
    LoginInformation.Hostname = 'www.sonabird.example'
    LoginInformation.Directory = '/dist'
  end
  object Install1: TInstall
    DistributeType = )" +
         distributeType + R"(
    NetLocation = Net1
    RunAutomatic = False
    UseLoadingProgram = )" +
         (useLoadingProgram ? "True" : "False") + R"(
    PresetupFiles.Strings = ('C:\Pre\one.dll' 'C:\Pre\two.dll')
  end
  object Group1: TInstallFileGroup
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    GroupName = 'Program'
    Order = 0
  end
  object AppFile: TInstallFile
    Container = Group1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestName = 'App.exe'
    FileName = 'App.exe'
    IncludeFromDir = 'C:\Src'
    Order = 0
  end
  object HelpFile: TInstallFile
    Container = Group1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestName = 'Help.txt'
    FileName = 'Help.txt'
    IncludeFromDir = 'C:\Src'
    Order = 1
  end
  object NetFile: TInstallFile
    Container = Group1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestName = 'Net.dll'
    FileName = 'Net.dll'
    IncludeFromDir = 'C:\Src'
    Net = True
    Order = 2
  end
end
)";
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

inline std::string Text(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "Sonabird32 plays audio CDs. ";
  out.resize(size);
  return out;
}

class BuildTest : public PrefixTest {
 protected:
  void SetUp() override {
    vcl::testing::ResetApplication();
    vcl::RegisterClass(TBuildForm::StaticClass());
    WriteSources();
  }
  void TearDown() override {
    engine::InstallContainerUnit().InsertDiskPrompt = nullptr;
    vcl::UnregisterClass(TBuildForm::StaticClass());
    vcl::testing::ResetApplication();
  }

  std::filesystem::path C(const std::string& rest) const { return prefix_.driveC() / rest; }
  std::filesystem::path Dist() const { return C("Dist"); }

  // The product's files, the pre-setup files and a stand-in setup program with its
  // "BUILD.INF". AppSize sets the program's size (random bytes, so it does not shrink).
  void WriteSources(std::size_t AppSize = 30000) {
    WriteAll(C("Src/App.exe"), RandomBytes(AppSize, 1));
    WriteAll(C("Src/Help.txt"), Text(50000));
    WriteAll(C("Src/Net.dll"), RandomBytes(7000, 2));
    WriteAll(C("Pre/one.dll"), RandomBytes(3000, 3));
    WriteAll(C("Pre/two.dll"), Text(4000));
    WriteAll(C("Prog/setup"), "#!/bin/sh\n" + Text(6000));
    WriteAll(C("Prog/BUILD.INF"), "C:\\Dist\r\nthe rest is ignored\r\n");
  }

  // Reads the form with the command line of a "-b" run (or Args); the build runs
  // while it is read.
  std::unique_ptr<TBuildForm> Run(const std::string& formText, std::vector<std::string> Args = {"-b"}) {
    vcl::Application().SetCommandLine("C:\\Prog\\setup", std::move(Args));
    return vcl::CreateRootComponent<TBuildForm>(vcl::TFormText{"build.dfm", formText});
  }
  // The messages the run showed (its error output).
  template <class F>
  static std::string Shown(F&& f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }
  // A search path that names a folder with the engine's marker and a stand-in loader.
  void UseEngineDirectory(const std::string& folder, std::size_t loaderSize) {
    WriteAll(*win::ResolvePath(folder) / "Morvil.TXT", "");
    if (loaderSize) WriteAll(*win::ResolvePath(folder) / "KestrineLoadProgram.exe", RandomBytes(loaderSize, 9));
    foundation::WriteRegString(foundation::hkCurrentUser, engine::DefaultLibrarySettingsKey, "SearchPath", folder);
  }

  engine::TEngineSession session;
};

}  // namespace sonabird::test
