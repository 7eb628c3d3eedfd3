/*
 * Checks the uninstall program's install file from three sides: the registry values it writes, the
 * properties it publishes and what it picks up while designing. Before a test body runs, the
 * fixture starts an engine session, creates the standard path specifiers and puts up a fake
 * install component. Uninstaller then hangs a file in that component, so the folder set on the
 * install is the one expected in the registry. Results are read back with UninstallValue from the
 * same key the test passed in.
 */
#include "engine/cmp_TUninstallEXE.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "foundation/routines_Registry.h"
#include "install_fixture.h"
#include "platform/vcl/forms_reader.h"
#include "platform/vcl/sysutils.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

using engine::TUninstallEXE;
using foundation::hkLocalMachine;

constexpr const char* kExeUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";

std::string UninstallValue(const std::string& key, const std::string& name) {
  std::string value;
  // The default is a text no test writes, so a value that was never written differs from one
  // written empty.
  foundation::ReadRegString(hkLocalMachine, key, name, value, "<none>");
  return value;
}

class UninstallerFile : public sonabird::test::PrefixTest {
 protected:
  TUninstallEXE* Uninstaller(const std::string& destDir) {
    install->SetDestDir(destDir);
    auto* f = new TUninstallEXE(&owner);
    f->SetName("UninstFile");
    f->SetContainer(install);
    f->SetDestDirType(engine::StandardSpecifier<engine::TpsContainerDestDir>());
    f->SetFileName("uninstall.exe");
    return f;
  }

  // Declared first and so destroyed last: the components of owner are freed while the session
  // still exists.
  engine::TEngineSession session;
  vcl::TComponent owner{nullptr};
  // A member only so that the call runs at this point, after owner exists and before a test asks
  // for a specifier; the comma operator turns it into a bool.
  bool specifiers = (engine::StandardPathSpecList().CreateStandardSpecifiers(nullptr, &owner, true), true);
  sonabird::test::TFakeInstall* install = new sonabird::test::TFakeInstall(&owner);
};

// The uninstall command quotes the program's path, so a folder with blanks stays one
// word; the product name follows as the program's argument.
TEST_F(UninstallerFile, RegistersItsCommandAndNotItself) {
  struct Case {
    const char* destDir;
    const char* command;
  } cases[] = {
      {"C:\\Program Files\\Quorvane\\Sonabird32",
       "\"C:\\Program Files\\Quorvane\\Sonabird32\\uninstall.exe\" Sonabird32"},
      {"", "\"uninstall.exe\" Sonabird32"},
  };
  // Both rounds write the same key, so the second also shows that the longer command of the first
  // is replaced.
  for (const Case& c : cases) {
    TUninstallEXE* f = Uninstaller(c.destDir);
    f->WriteUninstallInformation(kExeUninstallKey);
    EXPECT_EQ(UninstallValue(kExeUninstallKey, "DisplayName"), "Sonabird32");
    EXPECT_EQ(UninstallValue(kExeUninstallKey, "UninstallString"), c.command) << c.destDir;
    EXPECT_EQ(UninstallValue(std::string(kExeUninstallKey) + "\\Files", "Entries"), "<none>");
    // The next round makes another UninstFile under the same owner, and VCL component names must
    // be unique within an owner.
    delete f;
  }
}

TEST_F(UninstallerFile, WithoutAnInstallComponentNothingIsWritten) {
  TUninstallEXE* f = Uninstaller("C:\\App");
  // Cleared only after Uninstaller, which still needs the install as the file's container. The
  // component itself lives on until owner frees it.
  engine::InstallContainerUnit().TheInstall = nullptr;
  try {
    f->WriteUninstallInformation(kExeUninstallKey);
    ADD_FAILURE() << "no error";
  } catch (const engine::IEUninstallEXE& e) {
    EXPECT_STREQ(e.what(),
                 "UninstFile could not write information about the uninstall to the registry because there was no "
                 "TInstall component");
  }
  // The error has to come before the first value is written, not halfway through.
  EXPECT_EQ(UninstallValue(kExeUninstallKey, "DisplayName"), "<none>");
}

// Processed by its container like any install file: an excluded one writes nothing.
TEST_F(UninstallerFile, ExcludedWritesNeitherValue) {
  TUninstallEXE* f = Uninstaller("C:\\App");
  f->Include = false;
  f->Process();
  EXPECT_EQ(UninstallValue(kExeUninstallKey, "DisplayName"), "<none>");
  EXPECT_EQ(UninstallValue(kExeUninstallKey, "UninstallString"), "<none>");
}

// Its stored form: Net is on by default, State is published, the COM, help and run
// settings of an install file are not.
TEST_F(UninstallerFile, PublishesItsOwnSetOfProperties) {
  TUninstallEXE f(nullptr);
  EXPECT_TRUE(f.Net());
  const vcl::TClassInfo& info = TUninstallEXE::StaticClass();
  for (const char* name : {"Net", "State", "UpdateDLLCounter", "OverwriteMode", "DestName", "UniqueID", "OnReplacing"})
    EXPECT_NE(info.FindProperty(name), nullptr) << name;
  for (const char* name : {"ActiveX", "RegisterAsHelp", "RunAfterInstall"})
    EXPECT_EQ(info.FindProperty(name), nullptr) << name;
}

// While designing, the engine directory's uninstall program is the file's source.
TEST_F(UninstallerFile, DesignedTakesTheEngineDirectorysProgram) {
  foundation::WriteRegString(foundation::hkCurrentUser, engine::DefaultLibrarySettingsKey, "SearchPath",
                             "C:\\Engine\\Lib\\");
  // This makes the engine directory exist without the program in it, so the first file has to come
  // up with no name.
  sonabird::test::WriteAll(prefix_.driveC() / "Engine" / "Lib" / "Morvil.TXT", "");
  vcl::TComponent designer(nullptr);
  // Set before the files are constructed, since their names are looked at straight after
  // construction.
  designer.SetDesigning(true);
  TUninstallEXE withoutProgram(&designer);
  EXPECT_EQ(withoutProgram.FileName(), "");

  sonabird::test::WriteAll(prefix_.driveC() / "Engine" / "Lib" / "uninstall.exe", "MZ");
  TUninstallEXE designed(&designer);
  EXPECT_EQ(designed.IncludeFromDir(), "C:\\Engine\\Lib");
  EXPECT_EQ(designed.FileName(), "uninstall.exe");
  EXPECT_EQ(designed.DestName(), "uninstall.exe");
  // The program is still in the engine directory; the file stays without a name because its owner
  // is not designing.
  TUninstallEXE atRunTime(&owner);
  EXPECT_EQ(atRunTime.FileName(), "");
}

}  // namespace
