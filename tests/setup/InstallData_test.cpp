/*
 * Reads the product's installation data as form text into live components and checks what comes
 * out. WithInstallComponents puts the data into an almost empty form, InitRootComponent turns the
 * text into components on a form with stub handlers, and the tests then look at their order, links
 * and source files. One test starts the same reading with "-b" on the command line, which builds
 * the distribution instead. The last test needs no components and checks only how the text parts
 * are joined.
 */
#include "setup/InstallData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actions/actions_Startup.h"
#include "actions/cmp_TInstallRegistry.h"
#include "actions/cmp_TInstallShellLink.h"
#include "compressor/cmp_TKtrnCompress.h"
#include "dialogs/dialogs_Pages.h"
#include "dialogs/dialogs_Startup.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/engine_Startup.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/forms.h"
#include "platform/win/prefix.h"
#include "setup/LanguageTables.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

using sonabird::test::TTestFormBase;

// The main form as far as the installation data needs it: its event handlers, as stubs.
class TProductForm : public TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  explicit TProductForm(vcl::TComponent* AOwner) : TTestFormBase(AOwner) {
    // The data names its event handlers as text, so each name has to be published here with the
    // event type it is used for. The stubs do nothing; a test can only see that an event is
    // linked.
    for (const char* name : {"Install1BeforeNotifyGoodInstall", "Install1AfterNotifyGoodInstall",
                             "Install1BeforeNotifyBadInstall", "NetLocationBeforeLogin"})
      PublishMethod<vcl::TNotifyEvent>(name, [](vcl::TObject*) {});
    PublishMethod<engine::TUserAbortEvent>("Install1UserAbort", [](engine::TCustomInstall*, bool&) {});
    for (const char* name :
         {"UninstallEXEReplacing", "UninstallEXEBeforeCopy", "UninstallEXEAfterCopy", "COMCTL32updateAfterCopy"})
      PublishMethod<engine::TInstallFileNotifyEvent>(name, [](engine::TCustomInstallFile*) {});
    for (const char* name : {"cdafileRipCmdRegBeforeProcess", "cdafileRipRegBeforeProcess", "AudCDRAllRegBeforeProcess",
                             "AudCDRAllCmdRegBeforeProcess", "cdaEncRegBeforeProcess", "cdaEncCmdRegBeforeProcess",
                             "ACDEncALLCmdRegBeforeProcess", "ACDEncAllRegBeforeProcess", "MP3DecRegBeforeProcess",
                             "MP3DecCMDRegBeforeProcess", "MP3DecCMDRegAfterProcess"})
      PublishMethod<engine::TInstallContainerNotifyEvent>(name, [](engine::TInstallContainer*) {});
    PublishMethod<actions::TBeforeWriteEntry>("reRegBeforeWriteEntry",
                                              [](actions::TCustomInstallRegistry*, actions::TRegistryEntry*, bool&) {});
    PublishMethod<netlocation::TDataReceivedEvent>(
        "NetLocationDataReceived",
        [](vcl::TObject*, const std::string&, std::int64_t, std::int64_t, std::int64_t, const void*) {});
  }
};

// The class name given here has to match the one in kEmptyForm, which is how the text and this
// class are brought together.
const vcl::TClassInfo& TProductForm::StaticClass() { return FormClass<TProductForm>("TProductForm"); }

// The smallest form that can take the parts: an opening line and the closing "end", before which
// the components are placed.
constexpr std::string_view kEmptyForm = "object SetupFrm: TProductForm\nend\n";

class InstallData : public sonabird::test::PrefixTest {
 protected:
  // Joins the text, creates the form without an owner and reads the text into it. The caller owns
  // the form, and with it the components.
  std::unique_ptr<TProductForm> ReadForm() {
    const std::string text = setup::WithInstallComponents(kEmptyForm, {setup::InstallDataForm()});
    auto form = std::make_unique<TProductForm>(nullptr);
    vcl::InitRootComponent(*form, vcl::TFormText{"SetupFrm.dfm", text});
    return form;
  }
  // The names of Container's helpers of one class, in the order the container processes them.
  template <class T>
  static std::vector<std::string> HelperNames(const engine::TInstallContainer& container) {
    // Only the container's direct helpers are looked at, and those not derived from T are skipped.
    // A file inside a group is thus listed for its group, not for the install component.
    std::vector<std::string> names;
    for (int i = 0; i < container.HelperCount(); ++i)
      if (auto* helper = dynamic_cast<T*>(container.Helpers(i))) names.push_back(helper->Name());
    return names;
  }

  // Members are destroyed in reverse order, so the actions session ends before the engine's. A
  // form held by a test body is gone before both.
  engine::TEngineSession engine_;
  actions::TActionsSession actions_;
};

// Order is compared as well as content, because the container processes its helpers in this order.
// The later checks follow links from one component to another, which hold only after the whole
// text has been read.
TEST_F(InstallData, ReadsIntoLinkedComponentsInProcessingOrder) {
  auto form = ReadForm();
  auto* install = form->Get<engine::TInstall>("Install1");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->Information().ProductName, "Sonabird32");
  EXPECT_EQ(install->PresetupFiles().Count(), 2);
  EXPECT_TRUE(install->OnUserAbort);

  // Groups and single files are helpers of the same container, so each kind is filtered out by its
  // class.
  EXPECT_EQ(HelperNames<engine::TInstallFileGroup>(*install),
            (std::vector<std::string>{"MainFileGroup", "FileGroup1", "FileGroup2"}));
  EXPECT_EQ(HelperNames<engine::TCustomInstallFile>(*install),
            (std::vector<std::string>{"InstallFile2", "InstallFile4", "COMCTL32update"}));
  EXPECT_EQ(HelperNames<engine::TCustomInstallFile>(*form->Get<engine::TInstallFileGroup>("MainFileGroup")),
            (std::vector<std::string>{"UninstallEXE", "InstallFile", "InstallFile5", "InstallFile16", "InstallFile9",
                                      "InstallFile8"}));
  EXPECT_EQ(HelperNames<engine::TCustomInstallFile>(*form->Get<engine::TInstallFileGroup>("FileGroup2")),
            (std::vector<std::string>{"psapidll", "bladegen", "InstallFile15", "InstallActiveSkin", "XaudioDLL",
                                      "SoXDLL", "InstallFile10", "bladep", "bladep2", "bladep3", "ACDWriteOCX"}));
  EXPECT_TRUE(HelperNames<engine::TCustomInstallFile>(*form->Get<engine::TInstallFileGroup>("FileGroup1")).empty());

  // The ten Explorer-verb components, in stored order, each with its key under the classes root.
  const auto verbs = HelperNames<actions::TInstallRegistry>(*install);
  // Fatal, since front() and back() below need a list that is not empty.
  ASSERT_EQ(verbs.size(), 10u);
  EXPECT_EQ(verbs.front(), "cdafileRipCmdReg");
  EXPECT_EQ(verbs.back(), "MP3DecCMDReg");
  for (const auto& name : verbs) {
    auto* reg = form->Get<actions::TInstallRegistry>(name.c_str());
    EXPECT_EQ(reg->RootKey, foundation::hkClassesRoot) << name;
    EXPECT_TRUE(reg->OnBeforeProcess) << name;
  }
  EXPECT_EQ(form->Get<actions::TInstallRegistry>("MP3DecCMDReg")->Key(), "\\mp3file\\shell\\Decode\\command");

  // Shortcuts point at the install files they start.
  const struct {
    // Each pair names a shortcut and the install file it has to point at. The comparison is by
    // address, so a link to a different component with equal content would fail.
    const char* link;
    const char* file;
  } links[] = {{"TInstallMainLink", "InstallFile2"},
               {"TInstallSubLink", "UninstallEXE"},
               {"TInstallSubLink5", "InstallFile9"},
               {"TInstallShellLink", "InstallFile"}};
  for (const auto& l : links)
    EXPECT_EQ(form->Get<actions::TCustomInstallShellLink>(l.link)->ObjectLink(), form->FindComponent(l.file)) << l.link;
  EXPECT_EQ(
      HelperNames<actions::TCustomInstallShellLink>(*form->Get<engine::TInstallContainer>("TSubLinkGroup")).size(), 5u);

  // Every language in the product's font; the tables come from the compiled-in files.
  auto* translator = form->Get<foundation::TTranslator>("MainTranslator");
  // The tables have to be loaded before the loop and the lookup below, which read the languages'
  // fonts and the German text from the translator.
  setup::LoadLanguageTables(*translator);
  for (const auto& language : translator->Languages()) {
    EXPECT_EQ(language->Font().Name, "MS Sans Serif") << language->LanguageFile();
    EXPECT_EQ(language->Font().Height(), -13) << language->LanguageFile();
  }
  EXPECT_EQ(translator->FindLanguage(foundation::klGerman)->FindStringByGLID(5)->Text, "Weiter >");

  auto* net = form->Get<netlocation::TNetInstallLocation>("NetLocation");
  EXPECT_EQ(net->LoginInformation().Directory, "/files");
  EXPECT_FALSE(net->LoginInformation().Hostname.empty());
}

// Walks through all components of the form, whatever group they belong to, and checks that each
// install file has a number of its own and a source that exists.
TEST_F(InstallData, EveryFileComesFromTheStandInProductWithItsOwnNumber) {
  auto form = ReadForm();
  std::set<std::int32_t> ids;
  int files = 0;
  for (int i = 0; i < form->ComponentCount(); ++i) {
    auto* file = dynamic_cast<engine::TCustomInstallFile*>(form->Components(i));
    if (!file) continue;
    ++files;
    // insert() reports false in second if the number is already in the set, so the message names
    // the second of two files that share one.
    EXPECT_TRUE(ids.insert(file->UniqueID()).second) << file->Name() << " shares its number";
    const auto source = win::ResolvePath(file->GetSourceFileName());
    EXPECT_TRUE(source && std::filesystem::is_regular_file(*source)) << file->GetSourceFileName();
  }
  // Three files directly under the install component, six in MainFileGroup and eleven in
  // FileGroup2 make 20. The fixed count also keeps the loop from passing without having seen a
  // file.
  EXPECT_EQ(files, 20);
  // The pre-setup files are plain paths and not components, so the loop above does not reach them.
  auto* install = form->Get<engine::TInstall>("Install1");
  for (int i = 0; i < install->PresetupFiles().Count(); ++i) {
    const auto source = win::ResolvePath(install->PresetupFiles()[i]);
    EXPECT_TRUE(source && std::filesystem::is_regular_file(*source)) << install->PresetupFiles()[i];
  }
}

// "setup -b" with the product's data: the distribution holds every file of the stand-in
// product, the common-controls updater apart, which the product's web server serves.
TEST_F(InstallData, BuildsTheProductsDistribution) {
  namespace fs = std::filesystem;
  using sonabird::test::WriteAll;
  vcl::testing::ResetApplication();
  const fs::path c = prefix_.driveC();
  WriteAll(c / "Prog/setup", "the setup program");
  // BUILD.INF lies beside the program and names the folder to build in; the archive is read from
  // C:\Dist further down.
  WriteAll(c / "Prog/BUILD.INF", "C:\\Dist\r\n");
  // Has to be set before the form is read, because reading it runs the build: the application is
  // already terminated when ReadForm returns.
  vcl::Application().SetCommandLine("C:\\Prog\\setup", {"-b"});
  // Captured around the build alone, so that anything it reports there makes the test fail with
  // the text shown.
  testing::internal::CaptureStderr();
  auto form = ReadForm();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(vcl::Application().Terminated());

  std::set<std::string> archived;
  compressor::TKtrnCompress reader;
  reader.SetCompressedFile("C:\\Dist\\files.1");
  reader.ReadArchiveHeaders();
  // Only the bare file names are compared, so the folder stored in the archive plays no part.
  for (int i = 0; i < reader.Headers().GetCount(); ++i)
    archived.insert(vcl::ExtractFileName(reader.Headers().GetFileHeaders(i).FileName));
  // Nineteen names: the 20 install files less the common-controls updater. As the sets are
  // compared whole, a surplus file fails the test just as a missing one does.
  const std::set<std::string> expected{"uninstall.exe",
                                       "Sonabird32.exe",
                                       "whats.new",
                                       "CDRipErrors.INI",
                                       "Sonabird.hlp",
                                       "Copy_cd.txt",
                                       "Psapi.dll",
                                       "bladeenc.dll",
                                       "ACD.ocx",
                                       "ASkin.ocx",
                                       "xaudio.dll",
                                       "SoXWin32DLL.dll",
                                       "Nviewlib.dll",
                                       "bladeenc.dll.pentium",
                                       "bladeenc.dll.pentium2",
                                       "bladeenc.dll.pentium3",
                                       "ACDWRITE.ocx",
                                       "Catalog.txt",
                                       "Support.txt"};
  EXPECT_EQ(archived, expected);
  EXPECT_TRUE(fs::exists(c / "Dist/setup.exe"));
  // The web server's "/files" (build/product/web/files) links to this folder.
  const std::string host = form->Get<netlocation::TNetInstallLocation>("NetLocation")->LoginInformation().Hostname;
  // The folder is named after the host, and the directory "/files" becomes "-files" within it, the
  // slash replaced by a dash.
  EXPECT_TRUE(fs::exists(c / "Dist" / host / "-files" / "filelist.lst"));
  // The "-b" command line and the terminated state would otherwise stay for the tests that follow.
  vcl::testing::ResetApplication();
}

// Both sessions are opened before the text is read, as it now contains dialog components too.
// Being declared first, they also outlast the form.
TEST_F(InstallData, DialogsReadWithTheWizardsClasses) {
  dialogs::TDialogsSession dialogs;
  dialogs::TWizardPagesSession pages;
  const std::string text =
      setup::WithInstallComponents(kEmptyForm, {setup::InstallDataForm(), setup::InstallDialogsForm()});
  auto form = std::make_unique<TProductForm>(nullptr);
  vcl::InitRootComponent(*form, vcl::TFormText{"SetupFrm.dfm", text});
  for (const char* name : {"DialogManager", "DialogManager5", "WelcomeDlg", "SelectFolderDlg", "RebootDlg"})
    EXPECT_NE(form->FindComponent(name), nullptr) << name;
}

TEST(WithInstallComponents, PlacesThePartsBeforeTheFormsClosingEnd) {
  const vcl::TFormText a{"a", "  object A: TA\n  end\n"};
  const vcl::TFormText b{"b", "  object B: TB\n  end"};
  // Part a ends with a line break and part b does not; the result has one after each, so the
  // form's closing "end" always starts a line of its own.
  EXPECT_EQ(setup::WithInstallComponents("object F: TF\n  Tag = 1\nend\n", {a, b}),
            "object F: TF\n  Tag = 1\n  object A: TA\n  end\n  object B: TB\n  end\nend\n");
  // The form's own line ends are kept, here "\r\n", and no line break is added after a last "end"
  // that had none.
  EXPECT_EQ(setup::WithInstallComponents("object F: TF\r\nend", {a}), "object F: TF\r\n  object A: TA\n  end\nend");
  // Four texts without a usable closing line: an empty one, one that never closes, one where "end"
  // is only part of the word Legend, and a lone "end" with no form before it.
  for (const char* broken : {"", "object F: TF\n", "object F: TF\n  Caption = 'Legend'", "end"})
    EXPECT_THROW(setup::WithInstallComponents(broken, {a}), std::invalid_argument) << broken;
}

}  // namespace
