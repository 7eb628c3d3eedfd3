// A good installation of a small product through the main form's handlers: the Explorer
// verbs and file types, the settings file, the AutoPlay player and its restore, the help.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/actions_Startup.h"
#include "engine/cmp_TInstall.h"
#include "engine/engine_Startup.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/registry.h"
#include "platform/win/registry.h"
#include "setup/plimbIniFile.h"
#include "setup/setup_fixture.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

constexpr const char* kProduct = "C:\\Program Files\\Quorvane\\Sonabird32";
constexpr const char* kMainProgram = "C:\\Program Files\\Quorvane\\Sonabird32\\Sonabird32.exe";

std::string Registry(const char* name, const char* key, const char* before, const char* after = nullptr) {
  std::string text = std::string("  object ") + name + ": TInstallRegistry\n    Container = Install1\n" +
                     "    RootKey = hkClassesRoot\n    Key = '" + key + "'\n    OnBeforeProcess = " + before +
                     "\n    OnBeforeWriteEntry = reRegBeforeWriteEntry\n";
  if (after) text += std::string("    OnAfterProcess = ") + after + "\n";
  return text + "  end\n";
}

// The product: its uninstaller and main program in the product folder, and the ten
// registry components of the Explorer verbs in the order the run takes them.
std::string ProductComponents() {
  std::string text = R"(  object Install1: TInstall
    Information.CompanyName = 'Quorvane'
    Information.ProductName = 'Sonabird32'
    Information.Version = '4.x'
    DestDir = '\Quorvane'
    DestDirType = psProgramFiles
    RunAutomatic = False
    OnBeforeNotifyGoodInstall = Install1BeforeNotifyGoodInstall
    OnAfterNotifyGoodInstall = Install1AfterNotifyGoodInstall
    OnBeforeNotifyBadInstall = Install1BeforeNotifyBadInstall
    OnUserAbort = Install1UserAbort
  end
  object MainFileGroup: TInstallFileGroup
    Container = Install1
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestDir = '\Sonabird32'
    GroupName = 'MainExecutables'
    Order = 0
  end
  object UninstallEXE: TInstallFile
    Container = MainFileGroup
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'uninstall.exe'
    FileName = 'uninstall.exe'
    IncludeFromDir = 'C:\Src'
    Order = 0
    OnReplacing = UninstallEXEReplacing
  end
  object InstallFile: TInstallFile
    Container = MainFileGroup
    ArchiveFileType = psContainerArchiveFile
    DestDirType = psContainerDestDir
    DestName = 'Sonabird32.exe'
    FileName = 'Sonabird32.exe'
    IncludeFromDir = 'C:\Src'
    Order = 1
  end
)";
  text += Registry("cdafileRipCmdReg", "\\cdafile\\shell\\Rip\\command", "cdafileRipCmdRegBeforeProcess");
  text += Registry("cdafileRipReg", "\\cdafile\\shell\\Rip", "cdafileRipRegBeforeProcess");
  text += Registry("AudCDRAllReg", "\\AudioCD\\shell\\RipALL", "AudCDRAllRegBeforeProcess");
  text += Registry("AudCDRAllCmdReg", "\\AudioCD\\shell\\RipALL\\command", "AudCDRAllCmdRegBeforeProcess");
  text += Registry("cdaEncReg", "\\cdafile\\shell\\Encode", "cdaEncRegBeforeProcess");
  text += Registry("cdaEncCmdReg", "\\cdafile\\shell\\Encode\\command", "cdaEncCmdRegBeforeProcess");
  text += Registry("ACDEncALLCmdReg", "\\AudioCD\\shell\\EncodeALL\\command", "ACDEncALLCmdRegBeforeProcess");
  text += Registry("ACDEncAllReg", "\\AudioCD\\shell\\EncodeALL", "ACDEncAllRegBeforeProcess");
  text += Registry("MP3DecReg", "\\mp3file\\shell\\Decode", "MP3DecRegBeforeProcess");
  text += Registry("MP3DecCMDReg", "\\mp3file\\shell\\Decode\\command", "MP3DecCMDRegBeforeProcess",
                   "MP3DecCMDRegAfterProcess");
  return text;
}

void WriteClassesRoot(const std::string& key, const std::string& value) {
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  ASSERT_TRUE(registry.OpenKey(key, true));
  if (!value.empty()) registry.WriteString("", value);
}

bool ClassesRootKeyExists(const std::string& key) {
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_CLASSES_ROOT);
  return registry.KeyExists(key);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

class SetupInstall : public sonabird::test::SetupFormTest {
 protected:
  void SetUp() override {
    SetupFormTest::SetUp();
    win::testing::ResetShellNotices();
    Prepare();
  }
  void TearDown() override {
    SetupFormTest::TearDown();
    win::testing::ResetShellNotices();
  }

  void Prepare() {
    WriteAll(win::ResolvePathOrNowhere("C:\\Temp\\ldr1\\setup"), "the setup program");
    WriteAll(win::ResolvePathOrNowhere("C:\\Src\\uninstall.exe"), "the uninstaller");
    WriteAll(win::ResolvePathOrNowhere("C:\\Src\\Sonabird32.exe"), "the main program");
    Touch("C:\\windows\\winhlp32.exe");
    // What Windows brings: a CD track type with its player, and the audio CD's AutoPlay.
    WriteClassesRoot("cdafile\\DefaultIcon", "C:\\windows\\cdplayer.exe,1");
    WriteClassesRoot("cdafile\\shell\\play\\command", "C:\\windows\\cdplayer.exe /play %1");
    WriteClassesRoot("AudioCD\\shell\\play\\command", "C:\\windows\\cdplayer.exe /play %1");
  }
  void StartProgram() {
    form.reset();
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine("C:\\Temp\\ldr1\\setup", {"-sC:\\Dist"});
    Create(ProductComponents());
  }
  void BuildDistribution() {
    StartProgram();
    form->Find<engine::TCustomInstall>("Install1")
        ->Compress(engine::TCompressOptions{engine::TCompressOption::coForceNetFilesLocal});
    form.reset();
    ASSERT_TRUE(fs::exists(win::ResolvePathOrNowhere("C:\\Dist\\files.1")));
  }
  // The run as the set-up button starts it, past the machine checks.
  void Run() {
    auto* install = form->Find<engine::TCustomInstall>("Install1");
    try {
      install->Process();
    } catch (...) {
      vcl::Application().HandleException(install, std::current_exception());
    }
  }
  void InstallWithAnswers(int verbs, int autoPlay) {
    BuildDistribution();
    StartProgram();
    Expect("right mouse click in Explorer", verbs);
    if (verbs == vcl::IDCANCEL) Expect("right mouse click in Explorer", vcl::IDYES);
    Expect("main CDPlayer", autoPlay);
    Run();
    EXPECT_TRUE(questions->Pending().empty());
    ASSERT_EQ(form->Find<engine::TCustomInstall>("Install1")->Ending(), engine::TInstallEnding::ieGood);
  }

  engine::TEngineSession engineSession;
  actions::TActionsSession actionsSession;
};

TEST_F(SetupInstall, AGoodInstallationRegistersTheVerbsSettingsAutoPlayAndHelp) {
  InstallWithAnswers(vcl::IDYES, vcl::IDYES);
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(vcl::Application().Terminated());
  EXPECT_EQ(vcl::Application().ExitCode, 0);

  const std::string program = Quoted(kMainProgram);
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\shell\\Rip\\command"), program + " -Rip \"%1\"");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\EncodeALL"), "Encode ALL to .MP3");
  EXPECT_EQ(setup::ReadClassesRootDefault("mp3file\\shell\\Decode\\command"), program + " -DeEncode \"%1\"");
  for (const char* type : {".mp3", ".mp2", ".mp1"}) EXPECT_EQ(setup::ReadClassesRootDefault(type), "mp3file") << type;
  EXPECT_EQ(win::testing::ShellNotices(),
            (std::vector<std::pair<std::int32_t, std::uint32_t>>{{win::SHCNE_ASSOCCHANGED, win::SHCNF_FLUSH}}));

  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), std::string(kMainProgram) + ",0");
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon\\OrginalIcon"), "C:\\windows\\cdplayer.exe,1");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"), program + " /play \"%1\"");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command\\OrginalCommand"),
            "C:\\windows\\cdplayer.exe /play %1");

  setup::TplimbIniFile settings("Sonabird.ini");
  EXPECT_TRUE(vcl::SameText(settings.FileName(), "C:\\windows\\Sonabird.ini")) << settings.FileName();
  EXPECT_EQ(settings.ReadString("Global", "UnInstallFileName", ""), std::string(kProduct) + "\\UNInstall.EXE");
  EXPECT_TRUE(settings.ReadBool("CD2WAV", "UseInternal", false));
  EXPECT_TRUE(settings.ReadBool("WAV2MP3", "UseInternal", false));

  ASSERT_FALSE(starts.empty());
  EXPECT_TRUE(vcl::SameText(starts.back().program, "C:\\windows\\winhlp32.exe"));
  EXPECT_EQ(starts.back().arguments, (std::vector<std::string>{"-n590", std::string(kProduct) + "\\Sonabird.HLP"}));

  // The next start finds the uninstaller in the settings file; its button puts the player back.
  starts.clear();
  StartProgram();
  auto* button = Get<vcl::TBitBtn>("UnInstallBtn");
  ASSERT_TRUE(button->Enabled());
  button->Click();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].arguments, std::vector<std::string>{"Sonabird32"});
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), "C:\\windows\\cdplayer.exe,1");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"), "C:\\windows\\cdplayer.exe /play %1");
  EXPECT_FALSE(ClassesRootKeyExists("cdafile\\DefaultIcon\\OrginalIcon"));
}

TEST_F(SetupInstall, TheVerbQuestionDecidesWhatIsWritten) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int answer;
    bool firstVerb;         // the first component's command
    bool verbs;             // the others
    const char* decodeKey;  // where the decode verb goes
    const char* mp2Type;
  };
  const Case cases[] = {
      {"No: nothing is written, the file types and the notice still come", [] {}, vcl::IDNO, false, false,
       "mp3file\\shell\\Decode", "mp3file"},
      {"Cancel asks again at the next component", [] {}, vcl::IDCANCEL, false, true, "mp3file\\shell\\Decode",
       "mp3file"},
      {"\".mp3\" belongs to another program's type",
       [] {
         WriteClassesRoot(".mp3", "Player.Mp3");
         WriteClassesRoot("Player.Mp3", "MP3 song");
         WriteClassesRoot(".mp1", "Old.Type");
       },
       vcl::IDYES, true, true, "Player.Mp3\\shell\\Decode", "Player.Mp3"},
      {"\".mp3\" names a type without a key", [] { WriteClassesRoot(".mp3", "Gone.Type"); }, vcl::IDYES, true, true,
       "mp3file\\shell\\Decode", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempPrefix casePrefix;
    win::testing::ResetShellNotices();
    Prepare();
    c.arrange();
    InstallWithAnswers(c.answer, vcl::IDNO);
    EXPECT_EQ(ClassesRootKeyExists("cdafile\\shell\\Rip\\command"), c.firstVerb);
    EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\shell\\Rip").value_or("(none)"),
              c.verbs ? "Rip to .WAV" : "(none)");
    EXPECT_EQ(ClassesRootKeyExists(c.decodeKey), c.verbs);
    EXPECT_EQ(win::testing::ShellNotices().size(), 1u);
    EXPECT_EQ(setup::ReadClassesRootDefault(".mp2").value_or("(none)"), c.mp2Type);
    if (std::string(c.name).find("another") != std::string::npos)
      EXPECT_EQ(setup::ReadClassesRootDefault(".mp1"), "Old.Type") << "an existing type stays";
    EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), "C:\\windows\\cdplayer.exe,1")
        << "No to AutoPlay leaves the player";
    form.reset();
  }
}

// Writes the registry and the settings file a good installation left, for the outside check.
class SetupInstallForOutsideCheck : public SetupInstall {};

TEST_F(SetupInstallForOutsideCheck, Export) {
  InstallWithAnswers(vcl::IDYES, vcl::IDYES);
  form.reset();
  win::FlushRegistry();
  const fs::path dir = sonabird::test::ExportDir();
  fs::copy_file(prefix_.root() / "system.reg", dir / "system.reg", fs::copy_options::overwrite_existing);
  fs::copy_file(win::ResolvePathOrNowhere("C:\\windows\\Sonabird.ini"), dir / "Sonabird.ini",
                fs::copy_options::overwrite_existing);
  WriteAll(dir / "product.txt", std::string(kProduct) + "\n");
}

}  // namespace
