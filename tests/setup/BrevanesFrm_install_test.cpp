// A good installation of a small product through the main form's handlers: the Explorer
// verbs and file types, the settings file, the AutoPlay player and its restore, the help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/actions_Startup.h"
#include "engine/cmp_TInstall.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/engine_Startup.h"
#include "foundation/exceptions_Kestrine.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/atomic_file.h"
#include "platform/win/registry.h"
#include "setup/InetDLFrm.h"
#include "setup/plimbIniFile.h"
#include "setup/setup_fixture.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;
using sonabird::test::WriteClassesRoot;

// The folder the form text below leads to: the program files folder, then Install1's DestDir, then
// the file group's DestDir. The tests compare whole paths, so a change to either DestDir in
// ProductComponents has to be made here as well.
constexpr const char* kProduct = "C:\\Program Files\\Quorvane\\Sonabird32";
constexpr const char* kMainProgram = "C:\\Program Files\\Quorvane\\Sonabird32\\Sonabird32.exe";

// Writes one registry component as form text, with its handlers named by text. The key is given
// with a leading backslash and is relative to the classes root. A null "after" leaves the
// OnAfterProcess line out, so the component has no such handler.
std::string Registry(const char* name, const char* key, const char* before, const char* after = nullptr) {
  std::string text = std::string("  object ") + name + ": TInstallRegistry\n    Container = Install1\n" +
                     "    RootKey = hkClassesRoot\n    Key = '" + key + "'\n    OnBeforeProcess = " + before +
                     "\n    OnBeforeWriteEntry = reRegBeforeWriteEntry\n";
  if (after) text += std::string("    OnAfterProcess = ") + after + "\n";
  return text + "  end\n";
}

// The product: its uninstaller and main program in the product folder, and the ten
// registry components of the Explorer verbs in the order the run takes them.
std::string ProductComponents(const std::string& uninstallerClass = "TInstallFile") {
  // The uninstaller's class is spliced between two raw strings, so both kinds of uninstaller share
  // one component name, one set of properties and one OnReplacing handler. Its Order is 0 and the
  // main program's is 1: the uninstaller is placed first, and the test that ends the program
  // between the two files depends on that.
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
  object UninstallEXE: )" +
                     uninstallerClass + R"(
    Container = MainFileGroup
    Net = False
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
  // The order of these calls is part of what is tested. The verb question comes at
  // cdafileRipCmdReg; after Cancel it comes again at cdafileRipReg. If another component came
  // first, the firstVerb column of the verb test would speak of the wrong key.
  text += Registry("cdafileRipCmdReg", "\\cdafile\\shell\\Rip\\command", "cdafileRipCmdRegBeforeProcess");
  text += Registry("cdafileRipReg", "\\cdafile\\shell\\Rip", "cdafileRipRegBeforeProcess");
  text += Registry("AudCDRAllReg", "\\AudioCD\\shell\\RipALL", "AudCDRAllRegBeforeProcess");
  text += Registry("AudCDRAllCmdReg", "\\AudioCD\\shell\\RipALL\\command", "AudCDRAllCmdRegBeforeProcess");
  text += Registry("cdaEncReg", "\\cdafile\\shell\\Encode", "cdaEncRegBeforeProcess");
  text += Registry("cdaEncCmdReg", "\\cdafile\\shell\\Encode\\command", "cdaEncCmdRegBeforeProcess");
  text += Registry("ACDEncALLCmdReg", "\\AudioCD\\shell\\EncodeALL\\command", "ACDEncALLCmdRegBeforeProcess");
  text += Registry("ACDEncAllReg", "\\AudioCD\\shell\\EncodeALL", "ACDEncAllRegBeforeProcess");
  text += Registry("MP3DecReg", "\\mp3file\\shell\\Decode", "MP3DecRegBeforeProcess");
  // The last of the ten, and the one component given an OnAfterProcess handler, so that handler
  // runs once, after the other verbs have been dealt with.
  text += Registry("MP3DecCMDReg", "\\mp3file\\shell\\Decode\\command", "MP3DecCMDRegBeforeProcess",
                   "MP3DecCMDRegAfterProcess");
  return text;
}

// The key is relative to the root. It asks for the key itself, not for a value, so a key without a
// default value counts as present, whereas ReadClassesRootDefault can tell the two apart.
bool KeyExists(win::HKEY root, const std::string& key) {
  vcl::TRegistry registry;
  registry.SetRootKey(root);
  return registry.KeyExists(key);
}

bool ClassesRootKeyExists(const std::string& key) { return KeyExists(win::HKEY_CLASSES_ROOT, key); }

// The product path has a blank in "Program Files", so a command must hold the program in quotes to
// keep it one word.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

class SetupInstall : public sonabird::test::SetupFormTest {
 protected:
  // The shell notices are kept outside the fixture, so they are cleared before and after a test;
  // otherwise a notice from one test would upset the exact counts in the next. Prepare writes
  // through Windows paths and so comes after the base fixture's own SetUp.
  void SetUp() override {
    SetupFormTest::SetUp();
    win::testing::ResetShellNotices();
    Prepare();
  }
  void TearDown() override {
    SetupFormTest::TearDown();
    win::testing::ResetShellNotices();
  }

  // windowsPlayer: the classes root holds Windows' CD player, as on Windows; a prefix that
  // Wine made has none.
  void Prepare(bool windowsPlayer = true) {
    // The contents are short marker texts, so a test can tell which source a placed file came
    // from: the copy kept by a reinstallation is recognised by reading "the uninstaller". Tests
    // that make a new prefix call Prepare again, as these files belong to the prefix in use.
    WriteAll(win::ResolvePathOrNowhere("C:\\Temp\\ldr1\\setup"), "the setup program");
    WriteAll(win::ResolvePathOrNowhere("C:\\Src\\uninstall.exe"), "the uninstaller");
    WriteAll(win::ResolvePathOrNowhere("C:\\Src\\Sonabird32.exe"), "the main program");
    Touch("C:\\windows\\winhlp32.exe");
    if (!windowsPlayer) return;
    // What Windows brings: a CD track type with its player, and the audio CD's AutoPlay.
    WriteClassesRoot("cdafile\\DefaultIcon", "C:\\windows\\cdplayer.exe,1");
    // These commands have %1 without quotes, while the product writes it quoted. The difference
    // shows whether a key holds Windows' command or the product's, and the restore must bring back
    // exactly this text.
    WriteClassesRoot("cdafile\\shell\\play\\command", "C:\\windows\\cdplayer.exe /play %1");
    WriteClassesRoot("AudioCD\\shell\\play\\command", "C:\\windows\\cdplayer.exe /play %1");
  }
  // Stands for a fresh start of the program on the same prefix: files and registry stay, the form
  // and the application's state are new. The old form goes before the application is reset, and
  // the command line is set before the new form is created, so that the creation can already read
  // it.
  void StartProgram(const std::string& program = "C:\\Temp\\ldr1\\setup") {
    form.reset();
    vcl::testing::ResetApplication();
    vcl::Application().SetCommandLine(program, {"-sC:\\Dist"});
    Create(ProductComponents(uninstallerClass));
  }
  // Uses the product's own Install1 component to compress the files from C:\Src into the folder
  // that the -s argument names, which is where the run later takes them from. The form is dropped
  // afterwards, so that the installation starts with a form that has not compressed anything.
  void BuildDistribution() {
    StartProgram();
    form->Find<engine::TCustomInstall>("Install1")
        ->Compress(engine::TCompressOptions{engine::TCompressOption::coForceNetFilesLocal});
    form.reset();
    ASSERT_TRUE(fs::exists(win::ResolvePathOrNowhere("C:\\Dist\\files.1")));
  }
  // The run as the set-up button starts it, past the machine checks.
  void Run() {
    // An exception that leaves Process goes to the application's handler, as it would from a
    // button's click handler under the VCL. The user then sees its message, which is how the tests
    // of failing runs can wait for the cause as an expected question.
    auto* install = form->Find<engine::TCustomInstall>("Install1");
    try {
      install->Process();
    } catch (...) {
      vcl::Application().HandleException(install, std::current_exception());
    }
  }
  // Settings are the questions the settings steps ask, in order, with their answers.
  void InstallWithAnswers(int verbs, int autoPlay, std::vector<std::pair<const char*, int>> settings = {}) {
    // The distribution is built anew at each call, but the prefix is kept. A second call in the
    // same prefix is therefore a reinstallation over the first, and the tests of the replaced
    // uninstaller use it that way.
    BuildDistribution();
    StartProgram();
    Expect("right mouse click in Explorer", verbs);
    // Cancel skips one component and leaves the question open, so a second answer is needed. With
    // IDCANCEL the sequence is Cancel at the first component and Yes at the second, and that Yes
    // covers the remaining ones.
    if (verbs == vcl::IDCANCEL) Expect("right mouse click in Explorer", vcl::IDYES);
    for (const auto& [text, answer] : settings) Expect(text, answer);
    Expect("main CDPlayer", autoPlay);
    Run();
    // An answer still pending means that a question was expected and did not come. The ending is
    // checked as well, because a run that stopped early could otherwise pass for one that had
    // nothing to ask.
    EXPECT_TRUE(questions->Pending().empty());
    ASSERT_EQ(form->Find<engine::TCustomInstall>("Install1")->Ending(), engine::TInstallEnding::ieGood);
  }

  // The uninstall program's Linux build on the prefix, answering Yes, as the product's
  // uninstall command starts it; the registry this process holds is written first.
  void RunUninstallProgram(const sonabird::test::TempPrefix& Prefix) {
    // The two processes share the registry through the prefix's files. The flush hands over what
    // this process has written, and the reset drops the copy held here. Callers reset once more
    // before they read, so that they see what the other process left and not something held from
    // before.
    form.reset();
    win::FlushRegistry();
    win::ResetRegistry();
    const fs::path program = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "uninstall";
    // The single quotes keep a prefix or build path with blanks one word for the shell. WINEPREFIX
    // names the prefix of the current case, and the product's name is the same argument that the
    // form's uninstall button passes. A status other than 0 fails the test.
    EXPECT_EQ(std::system(("WINEPREFIX='" + Prefix.root().string() + "' SONABIRD_UNINSTALL_ANSWERS=yes '" +
                           program.string() + "' Sonabird32 >/dev/null")
                              .c_str()),
              0);
  }

  // The product's uninstaller: a plain file, or the one that registers the uninstall command.
  std::string uninstallerClass = "TInstallFile";
  // As members of the fixture, both sessions are constructed before SetUp runs and destroyed after
  // TearDown, so they last for the whole of a test body, however often it creates and drops a
  // form.
  engine::TEngineSession engineSession;
  actions::TActionsSession actionsSession;
};

// Follows one product through three states on one prefix: what a run with Yes to both questions
// leaves behind, what a second start reads from the settings file, and what its uninstall button
// puts back.
TEST_F(SetupInstall, AGoodInstallationRegistersTheVerbsSettingsAutoPlayAndHelp) {
  InstallWithAnswers(vcl::IDYES, vcl::IDYES);
  EXPECT_TRUE(vcl::Application().Terminated());
  EXPECT_EQ(vcl::Application().ExitCode, 0);

  const std::string program = Quoted(kMainProgram);
  // The program and the track are quoted separately, since either can contain blanks. The whole
  // value reads "C:\Program Files\Quorvane\Sonabird32\Sonabird32.exe" -Rip "%1", quotes included.
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\shell\\Rip\\command"), program + " -Rip \"%1\"");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\EncodeALL"), "Encode ALL to .MP3");
  EXPECT_EQ(setup::ReadClassesRootDefault("mp3file\\shell\\Decode\\command"), program + " -DeEncode \"%1\"");
  // The three extensions lead to one type key, so the single decode verb below mp3file serves them
  // all. None of them existed in this prefix before; an extension that does exist keeps its type,
  // as the next test but one shows.
  for (const char* type : {".mp3", ".mp2", ".mp1"}) EXPECT_EQ(setup::ReadClassesRootDefault(type), "mp3file") << type;
  // The whole vector is compared, so a second notice fails the test too. Ten components write to
  // the classes root, but Explorer is told once that the associations have changed.
  EXPECT_EQ(win::testing::ShellNotices(),
            (std::vector<std::pair<std::int32_t, std::uint32_t>>{{win::SHCNE_ASSOCCHANGED, win::SHCNF_FLUSH}}));

  // The old value is kept in a subkey of the key that was changed, and the restore takes it from
  // there. The subkeys' names are spelled this way in the registry, so a corrected spelling would
  // no longer find values saved earlier.
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), std::string(kMainProgram) + ",0");
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon\\OrginalIcon"), "C:\\windows\\cdplayer.exe,1");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"), program + " /play \"%1\"");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command\\OrginalCommand"),
            "C:\\windows\\cdplayer.exe /play %1");

  setup::TplimbIniFile settings("Sonabird.ini");
  // A bare file name leads to the Windows folder. The path is compared without regard to case, as
  // Windows does with file names; the values read from the file are compared exactly.
  EXPECT_TRUE(vcl::SameText(settings.FileName(), "C:\\windows\\Sonabird.ini")) << settings.FileName();
  EXPECT_EQ(settings.ReadString("Global", "UnInstallFileName", ""), std::string(kProduct) + "\\UNInstall.EXE");
  EXPECT_TRUE(settings.ReadBool("CD2WAV", "UseInternal", false));
  EXPECT_TRUE(settings.ReadBool("WAV2MP3", "UseInternal", false));

  // The help is looked for as the last start, so other programs may be started before it. The
  // emptiness check has to be fatal, because back() on an empty vector is undefined.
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
  // What was "started" is a text file holding "the uninstaller", which can do nothing itself. The
  // restored icon and command are therefore the work of the button's own handler, which also
  // removes the key that held the saved icon.
  EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), "C:\\windows\\cdplayer.exe,1");
  EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"), "C:\\windows\\cdplayer.exe /play %1");
  EXPECT_FALSE(ClassesRootKeyExists("cdafile\\DefaultIcon\\OrginalIcon"));
}

// Every key below the classes root, lower case, without a leading backslash.
std::set<std::string> ClassesRootKeys() {
  // Walks the tree with its own stack instead of recursion, starting from "", the root itself,
  // which does not enter the set. From "" it finds "cdafile", from that "cdafile\shell", and so
  // on. A key that cannot be opened stays in the set, but nothing below it is listed.
  std::set<std::string> keys;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string key = pending.back();
    pending.pop_back();
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_CLASSES_ROOT);
    if (!registry.OpenKeyReadOnly(key)) continue;
    for (const std::string& name : registry.GetKeyNames()) {
      const std::string sub = key.empty() ? name : key + "\\" + name;
      // The set holds lower case because registry names ignore case and the keys found are
      // compared with names from the log. The spelling as found is what goes back on the stack for
      // opening.
      keys.insert(vcl::LowerCase(sub));
      pending.push_back(sub);
    }
  }
  return keys;
}

// Every key the verbs and file types made below the classes root is in the uninstall log, so
// that the uninstall can take it away again: the file types' keys and the keys above the
// verbs' own.
TEST_F(SetupInstall, TheUninstallLogNamesEveryKeyTheVerbsMade) {
  // The snapshot is taken before the run, so the keys of Windows' player do not count as made.
  // AutoPlay is answered No, which keeps its keys out and leaves those of the verbs and file
  // types.
  const std::set<std::string> before = ClassesRootKeys();
  InstallWithAnswers(vcl::IDYES, vcl::IDNO);
  std::set<std::string> made;
  for (const std::string& key : ClassesRootKeys())
    if (!before.contains(key)) made.insert(key);
  // Without these two the test could pass on an empty set. They stand for the two kinds of key
  // that are easily left out of the log: a file type's key, and a key above a verb that was made
  // only on the way to it.
  ASSERT_TRUE(made.contains(".mp1"));
  ASSERT_TRUE(made.contains("mp3file\\shell"));

  const std::string log = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32\\RegistryKeys";
  std::set<std::string> logged;
  vcl::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKeyReadOnly(log));
  for (const std::string& entry : registry.GetKeyNames()) {
    // Each logged key is a subkey of its own with the name in its "Key" value; entries without
    // that value are passed over. Leading backslashes are cut to match the other set:
    // "\cdafile\shell\Rip" becomes "cdafile\shell\rip".
    const std::optional<std::string> key = win::ReadRegText(win::HKEY_LOCAL_MACHINE, log + "\\" + entry, "Key");
    if (key) logged.insert(vcl::LowerCase(key->substr(key->find_first_not_of('\\'))));
  }
  std::vector<std::string> unlogged;
  // set_difference needs sorted input, which std::set gives. It looks one way only: a log that
  // names more than was made is accepted, a made key missing from the log is not. Comparing with
  // an empty vector prints the missing names on a failure.
  std::set_difference(made.begin(), made.end(), logged.begin(), logged.end(), std::back_inserter(unlogged));
  EXPECT_EQ(unlogged, std::vector<std::string>{});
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
  // The decode verb goes to the type that ".mp3" names if that type has a key, else to mp3file.
  // Player.Mp3 has one, so the verb and the new ".mp2" both go there. Gone.Type has none, so the
  // verb goes to mp3file, and ".mp2" is then left without a type.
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
    // A new prefix per case keeps one case's keys from deciding the next. It starts empty, so
    // Prepare must fill it again, and the notices must be cleared because they do not belong to a
    // prefix.
    sonabird::test::TempPrefix casePrefix;
    win::testing::ResetShellNotices();
    Prepare();
    c.arrange();
    InstallWithAnswers(c.answer, vcl::IDNO);
    // The two columns differ in the Cancel case alone. Cancel at the first component leaves
    // cdafile\shell\Rip\command unwritten, and Yes at the second writes "Rip to .WAV" to the key
    // above it.
    EXPECT_EQ(ClassesRootKeyExists("cdafile\\shell\\Rip\\command"), c.firstVerb);
    EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\shell\\Rip").value_or("(none)"),
              c.verbs ? "Rip to .WAV" : "(none)");
    EXPECT_EQ(ClassesRootKeyExists(c.decodeKey), c.verbs);
    EXPECT_EQ(win::testing::ShellNotices().size(), 1u);
    EXPECT_EQ(setup::ReadClassesRootDefault(".mp2").value_or("(none)"), c.mp2Type);
    if (std::string(c.name).find("another") != std::string::npos) {
      EXPECT_EQ(setup::ReadClassesRootDefault(".mp1"), "Old.Type") << "an existing type stays";
    }
    EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), "C:\\windows\\cdplayer.exe,1")
        << "No to AutoPlay leaves the player";
    // The form is dropped inside the loop body, before casePrefix goes out of scope, so that no
    // form outlives the prefix it worked on.
    form.reset();
  }
}

TEST_F(SetupInstall, TheSettingsStepsKeepWhatTheUserConfigured) {
  struct Case {
    const char* name;
    const char* before;  // the settings file before the installation
    std::vector<std::pair<const char*, int>> questions;
    const char* cd2wav;  // UseInternal afterwards, "" when not written
    const char* wav2mp3;
    const char* proxy;
  };
  // A question comes when App names a foreign program and UseInternal is not yet on. Yes then
  // writes 1 and Cancel writes 0; with nothing foreign there, 1 is written unasked. A proxy
  // already in the settings stays if it has a dot: "cache.example:3128" does, while "none" is
  // replaced by the browser's.
  const Case cases[] = {
      {"a foreign ripper: Yes keeps the built-in one",
       "[CD2WAV]\r\nApp=OtherRip\r\n",
       {{"built-in CD->WAV ripper?", vcl::IDYES}},
       "1",
       "1",
       "web.example:80"},
      {"a foreign encoder: Cancel disables the built-in one",
       "[WAV2MP3]\r\nApp=XingEnc\r\n",
       {{"(not recommended if you were using XING)", vcl::IDCANCEL}},
       "1",
       "0",
       "web.example:80"},
      {"the built-in encoder in lower case", "[WAV2MP3]\r\nApp=bladeenc.exe\r\n", {}, "1", "1", "web.example:80"},
      {"UseInternal already on with a foreign ripper: nothing asked or changed",
       "[CD2WAV]\r\nApp=OtherRip\r\nUseInternal=1\r\n",
       {},
       "1",
       "1",
       "web.example:80"},
      {"a proxy with a dot stays", "[Global]\r\nProxy=cache.example:3128\r\n", {}, "1", "1", "cache.example:3128"},
      {"a proxy without one is looked up", "[Global]\r\nProxy=none\r\n", {}, "1", "1", "web.example:80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempPrefix casePrefix;
    Prepare();
    Touch("C:\\windows\\Sonabird.ini", c.before);
    vcl::TRegistry user;
    user.SetRootKey(win::HKEY_CURRENT_USER);
    ASSERT_TRUE(user.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true));
    // The list has one entry per protocol, and the http one is wanted: "web.example:80" is cut out
    // from between its two neighbours. Placing it in the middle shows that neither the start nor
    // the end of the text is taken by mistake.
    user.WriteString("ProxyServer", "ftp=files.example:21;http=web.example:80;https=secure.example:443");
    user.CloseKey();
    InstallWithAnswers(vcl::IDNO, vcl::IDNO, c.questions);
    setup::TplimbIniFile settings("Sonabird.ini");
    EXPECT_EQ(settings.ReadString("CD2WAV", "UseInternal", ""), c.cd2wav);
    EXPECT_EQ(settings.ReadString("WAV2MP3", "UseInternal", ""), c.wav2mp3);
    EXPECT_EQ(settings.ReadString("Global", "Proxy", ""), c.proxy);
    form.reset();
  }
}

TEST_F(SetupInstall, AReplacedUninstallerIsPutBackAtTheNextStart) {
  struct Case {
    const char* name;
    std::uint32_t platform;
  };
  for (const Case& c : {Case{"NT: a move at the restart", win::VER_PLATFORM_WIN32_NT},
                        Case{"95 family: a run-once command", win::VER_PLATFORM_WIN32_WINDOWS}}) {
    SCOPED_TRACE(c.name);
    sonabird::test::TempPrefix casePrefix;
    Prepare();
    // The platform decides how the copy is to take the uninstaller's place later: NT keeps a list
    // of moves for the restart, while the 95 family has no such list and gets a command instead.
    win::testing::SetWindowsVersion(c.platform, 4, 0);
    {
      vcl::TRegistry runOnce;  // the value goes only into a run-once key that is there
      runOnce.SetRootKey(win::HKEY_LOCAL_MACHINE);
      ASSERT_TRUE(runOnce.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true));
    }
    InstallWithAnswers(vcl::IDNO, vcl::IDNO);
    const std::string uninstaller = std::string(kProduct) + "\\uninstall.exe";
    const std::string copy = std::string(kProduct) + "\\newUnInstall.exe";
    EXPECT_FALSE(vcl::FileExists(copy)) << "a first installation replaces nothing";

    // The same installation again, now over an existing uninstaller. The new one is set down
    // beside it as newUnInstall.exe, and its marker text shows that the copy is complete.
    InstallWithAnswers(vcl::IDNO, vcl::IDNO);
    EXPECT_EQ(ReadAll(win::ResolvePathOrNowhere(copy)), "the uninstaller");
    vcl::TRegistry machine;
    machine.SetRootKey(win::HKEY_LOCAL_MACHINE);
    std::string fixInstall;
    if (machine.OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"))
      fixInstall = machine.ReadString("FixInstall");
    // Exactly one of the two ways may be used. On NT the run-once value must be empty and one move
    // listed; on the 95 family the command quotes both paths, as each contains the blank in
    // "Program Files".
    if (c.platform == win::VER_PLATFORM_WIN32_NT) {
      EXPECT_EQ(fixInstall, "");
      const std::vector<win::PendingRename> renames = win::ReadPendingRenames();
      ASSERT_EQ(renames.size(), 1u);
      // As the system keeps them: NT paths, the target marked to be replaced.
      EXPECT_TRUE(vcl::SameText(renames[0].source, "\\??\\" + copy)) << renames[0].source;
      EXPECT_TRUE(vcl::SameText(renames[0].target, "!\\??\\" + uninstaller)) << renames[0].target;
    } else {
      EXPECT_TRUE(vcl::SameText(fixInstall, "move /Y \"" + copy + "\" \"" + uninstaller + "\"")) << fixInstall;
    }
    form.reset();
  }
}

// The copy of the uninstaller that a reinstallation keeps for the next start does not
// outlive the product: an uninstall before that start takes it and its move back, and
// the restart brings nothing of the product back.
TEST_F(SetupInstall, AnUninstallAfterAReinstallLeavesNothingForTheNextStart) {
  const fs::path programs = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs";
  for (const std::uint32_t platform : {win::VER_PLATFORM_WIN32_NT, win::VER_PLATFORM_WIN32_WINDOWS}) {
    SCOPED_TRACE(platform == win::VER_PLATFORM_WIN32_NT ? "NT" : "95 family");
    sonabird::test::TempPrefix casePrefix;
    Prepare();
    win::testing::SetWindowsVersion(platform, 4, 0);
    {
      vcl::TRegistry runOnce;
      runOnce.SetRootKey(win::HKEY_LOCAL_MACHINE);
      ASSERT_TRUE(runOnce.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true));
    }
    // The uninstall program is started with the product's name, so this test needs the class that
    // registers the uninstall command. The plain file class used elsewhere would leave it nothing
    // to go by.
    uninstallerClass = "TUninstallEXE";
    InstallWithAnswers(vcl::IDNO, vcl::IDNO);
    InstallWithAnswers(vcl::IDNO, vcl::IDNO);
    ASSERT_TRUE(vcl::FileExists(std::string(kProduct) + "\\newUnInstall.exe"));
    RunUninstallProgram(casePrefix);
    // The restart program plays the system's next start on the prefix and carries out what was
    // left for it. It must run after the uninstall: a leftover move or command would then bring
    // the uninstaller back, and the folder check below would find it.
    EXPECT_EQ(
        std::system(
            ("WINEPREFIX='" + casePrefix.root().string() + "' '" + (programs / "restart").string() + "'").c_str()),
        0);
    win::ResetRegistry();
    EXPECT_FALSE(vcl::DirectoryExists("C:\\Program Files\\Quorvane"));
    EXPECT_TRUE(win::ReadPendingRenames().empty());
    vcl::TRegistry machine;
    machine.SetRootKey(win::HKEY_LOCAL_MACHINE);
    // A missing key and a key without the value are both accepted; the right side of the && is
    // evaluated only once the key is open.
    EXPECT_FALSE(machine.OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce") &&
                 machine.ValueExists("FixInstall"));
  }
}

// The uninstall program, not only the UnInstall button, gives the AutoPlay player back, and
// the classes root is left as it was before the installation, on a machine with Windows'
// player and on one without (a prefix Wine made); a file type that a player took over since
// stays that player's.
TEST_F(SetupInstall, TheUninstallProgramLeavesTheClassesRootAsItWas) {
  for (const bool windowsPlayer : {true, false}) {
    SCOPED_TRACE(windowsPlayer ? "Windows' player" : "no player");
    sonabird::test::TempPrefix casePrefix;
    Prepare(windowsPlayer);
    // Taken after Prepare, so it includes the player's keys in the first case and lacks them in
    // the second. The uninstall has to arrive at this same set from both.
    const std::set<std::string> before = ClassesRootKeys();
    uninstallerClass = "TUninstallEXE";
    InstallWithAnswers(vcl::IDYES, vcl::IDYES);
    ASSERT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"), Quoted(kMainProgram) + " /play \"%1\"");
    // Another program takes ".mp3" over after the installation. The uninstall may then not remove
    // it, so it is the one key expected beyond the snapshot, while ".mp2" and ".mp1", which the
    // installation made, have to go.
    WriteClassesRoot(".mp3", "Player.mp3");
    RunUninstallProgram(casePrefix);
    win::ResetRegistry();
    std::set<std::string> expected = before;
    expected.insert(".mp3");
    EXPECT_EQ(ClassesRootKeys(), expected);
    EXPECT_EQ(setup::ReadClassesRootDefault(".mp3"), "Player.mp3");
    if (windowsPlayer) {
      EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\DefaultIcon"), "C:\\windows\\cdplayer.exe,1");
      EXPECT_EQ(setup::ReadClassesRootDefault("cdafile\\shell\\play\\command"), "C:\\windows\\cdplayer.exe /play %1");
      EXPECT_EQ(setup::ReadClassesRootDefault("AudioCD\\shell\\play\\command"), "C:\\windows\\cdplayer.exe /play %1");
    }
  }
}

TEST(GetIEProxyServer, TheBrowsersWebProxyElseTheDefault) {
  struct Case {
    const char* user;     // the user's ProxyServer; nullptr: no key
    const char* machine;  // the machine's; nullptr: no key
    const char* expected;
  };
  // A value counts if it has a dot past its first character; otherwise the machine's is tried,
  // then the default. ".example" fails, so "machine.example:3128" is taken. "localhost" and
  // "nodots" both fail, which leaves "default". A list with protocols gives its http entry, a
  // plain address is taken whole.
  const Case cases[] = {
      {nullptr, nullptr, "default"},
      {"", nullptr, "default"},
      {"proxy.example:8080", nullptr, "proxy.example:8080"},
      {"ftp=f.example:21;http=web.example:80;https=s.example:443", nullptr, "web.example:80"},
      {"http=web.example:80", nullptr, "web.example:80"},
      {".example", "machine.example:3128", "machine.example:3128"},
      {"localhost", "nodots", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user ? c.user : "(no key)");
    sonabird::test::TempPrefix prefix;
    const auto write = [](win::HKEY root, const char* key, const char* value) {
      // A null value leaves the key itself out, while "" makes the key with an empty value. The
      // table's first two rows need that difference, though both end at the default.
      if (!value) return;
      vcl::TRegistry registry;
      registry.SetRootKey(root);
      ASSERT_TRUE(registry.OpenKey(key, true));
      registry.WriteString("ProxyServer", value);
    };
    write(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", c.user);
    write(win::HKEY_LOCAL_MACHINE, "Config\\0001\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
          c.machine);
    EXPECT_EQ(setup::GetIEProxyServer("default"), c.expected);
  }
}

TEST_F(SetupInstall, TheDownloadWindowFollowsTheTransferAndNotOnlineCancelsTheRun) {
  StartProgram();
  // The window does not exist until the first data arrive. It is then reused: the pointer taken
  // after the first call is also the one checked during the later transfers.
  EXPECT_EQ(form->InternetDLFrm(), nullptr);
  form->NetLocationDataReceived(nullptr, "/files/40Comupd.exe", 100, 1000, 5000, nullptr);
  setup::TInternetDLFrm* window = form->InternetDLFrm();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->Visible());
  EXPECT_EQ(dynamic_cast<vcl::TLabel*>(window->FindComponent("FileNameLabel"))->Caption(),
            "Internet Dowload of /files/40Comupd.exe is in Progress...");
  // The server gives 0 as the total here, so the gauge takes a fixed size for this file. That size
  // is also what ends the transfer: once 435310 has been received, the window hides.
  form->NetLocationDataReceived(nullptr, "COMCTL32.DLL", 100, 2000, 0, nullptr);
  auto* gauge = dynamic_cast<vcl::TGauge*>(window->FindComponent("DLProgress"));
  EXPECT_EQ(gauge->MaxValue(), 435310) << "the update's size when the server gives none";
  EXPECT_EQ(gauge->Progress(), 2000);
  EXPECT_EQ(dynamic_cast<vcl::TLabel*>(window->FindComponent("FileNameLabel"))->Caption(),
            "Internet Dowload of COMCTL32.DLL update is in Progress...");
  // The count goes to 1 while the window is shown and back to 0 once it is hidden, so showing and
  // hiding have to stay paired.
  EXPECT_EQ(setup::TInternetDLFrm::NormalizedTopMosts(), 1);
  form->NetLocationDataReceived(nullptr, "COMCTL32.DLL", 100, 435310, 0, nullptr);
  EXPECT_FALSE(window->Visible()) << "hidden once all has come";
  EXPECT_EQ(setup::TInternetDLFrm::NormalizedTopMosts(), 0);
  // This transfer is left at 1 of 10, so it cannot hide the window by finishing. The bad
  // installation's handler has to do that, and it marks the run as failed.
  form->NetLocationDataReceived(nullptr, "a.bin", 1, 1, 10, nullptr);
  form->Install1BeforeNotifyBadInstall(form.get());
  EXPECT_FALSE(window->Visible());
  EXPECT_TRUE(form->InstallFailed);

  // The online question comes once per run; any answer but Yes ends the program with 255.
  Expect("Are you currently connected to the Internet?", vcl::IDYES);
  // One answer is waiting for two logins: the first asks and sets OnlineConfirmed, the second
  // finds it set and stays silent. The flag is cleared by hand below to get the question a second
  // time, and then the refusal also throws, so that the engine's run is stopped and not just the
  // program.
  form->NetLocationBeforeLogin(nullptr);
  form->NetLocationBeforeLogin(nullptr);
  EXPECT_TRUE(form->OnlineConfirmed);
  EXPECT_FALSE(vcl::Application().Terminated());
  form->OnlineConfirmed = false;
  Expect("Are you currently connected to the Internet?", vcl::IDABORT);
  EXPECT_THROW(form->NetLocationBeforeLogin(nullptr), foundation::EAIUserAbort);
  EXPECT_TRUE(vcl::Application().Terminated());
  EXPECT_EQ(vcl::Application().ExitCode, 255);
  EXPECT_TRUE(questions->Pending().empty());
}

// A setup program run from an unpacked copy in a folder named with "LZH" asks, at every close, to
// remove that folder through the command interpreter, the folder one quoted word of the command.
TEST_F(SetupInstall, AnLzhFolderIsOfferedForRemovalAtTheClose) {
  struct Case {
    const char* what;
    const char* folder;
    std::uint32_t platform;
    const char* command;           // nullptr: nothing asked, nothing started
    const char* linkTo = nullptr;  // the folder is a symbolic link to this one
  };
  // The command interpreter expands %PATH% even inside quotes, so a folder with such a name would
  // turn into a different one in the command; nothing is offered for it. For the link, the command
  // names the link and not its target, and RMDIR on a directory link removes the link alone.
  const Case cases[] = {
      {"NT family", "C:\\temp\\lzh1234", win::VER_PLATFORM_WIN32_NT, "RMDIR /S \"C:\\temp\\lzh1234\""},
      {"95 family, any letter case", "C:\\temp\\LzH1234", win::VER_PLATFORM_WIN32_WINDOWS,
       "DELTREE \"C:\\temp\\LzH1234\""},
      {"no LZH in the path", "C:\\temp\\ldr1234", win::VER_PLATFORM_WIN32_NT, nullptr},
      {"a name the interpreter would expand", "C:\\temp\\lzh%PATH%", win::VER_PLATFORM_WIN32_NT, nullptr},
      {"a link to the folder: the link stays", "C:\\temp\\lzhlink", win::VER_PLATFORM_WIN32_NT,
       "RMDIR /S \"C:\\temp\\lzhlink\"", "C:\\temp\\unpacked"},
  };
  const std::string interpreter = win::GetSystemDirectory() + "\\cmd.exe";
  Touch(interpreter);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    win::testing::SetWindowsVersion(c.platform, 4, c.platform == win::VER_PLATFORM_WIN32_NT ? 0 : 10);
    const std::string program = std::string(c.folder) + "\\setup";
    // The target is made before the link, and both before the Touch below, which then puts the
    // setup program into the target by way of the link.
    if (c.linkTo) {
      fs::create_directories(win::ResolvePathOrNowhere(c.linkTo));
      fs::create_directory_symlink(win::ResolvePathOrNowhere(c.linkTo), win::ResolvePathOrNowhere(c.folder));
    }
    Touch(program);
    StartProgram(program);
    if (c.command)
      Expect(std::string("Setup will now open a DOS Window.\rPlease confirm the ") + c.command +
                 " command to cleanup after this installation!",
             vcl::IDOK);
    starts.clear();
    // Questions are counted from here, so the difference covers the click alone. It catches a
    // question too many, which an empty Pending list would not show.
    const std::size_t askedBefore = Asked().size();
    Get<vcl::TBitBtn>("ExitBtn")->Click();
    EXPECT_EQ(vcl::Application().ExitCode, 1);
    EXPECT_TRUE(questions->Pending().empty());
    EXPECT_EQ(Asked().size() - askedBefore, c.command ? 1u : 0u);
    EXPECT_TRUE(fs::exists(win::ResolvePathOrNowhere(program))) << "the user removes it in the window";
    if (c.command && c.platform == win::VER_PLATFORM_WIN32_NT) {
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_TRUE(vcl::SameText(starts[0].program, interpreter)) << starts[0].program;
      // The folder is an argument of its own, without quotes; the quotes seen in the question
      // belong to the written form of the command.
      EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"/C", "RMDIR", "/S", c.folder}));
      EXPECT_EQ(starts[0].showCmd, win::SW_SHOW);
    } else if (!c.command) {
      EXPECT_TRUE(starts.empty());
    }
  }
}

// Ending the program while a run goes on (the window's close box, "not online", a signal to end)
// stops the run before the next file is placed, then the program ends with its code: no ending's
// tail runs, and the install record stays for the next run, as after an error.
TEST_F(SetupInstall, EndingTheProgramDuringARunStopsTheRunAndKeepsItsRecord) {
  struct Case {
    const char* what;
    std::function<void(setup::TSetupFrm&)> end;  // while the uninstaller is being placed
    int code;
  };
  // The two refusals end with 255, a signal with 128 plus its number, the shell's convention, so
  // SIGTERM (15) gives 143. The "not online" case leaves its handler by an exception, the other
  // two return normally, and all three must stop the run at the same point.
  const Case cases[] = {
      {"close box", [](setup::TSetupFrm& f) { f.Close(); }, 255},
      {"not online",
       [this](setup::TSetupFrm& f) {
         Expect("Are you currently connected to the Internet?", vcl::IDNO);
         f.NetLocationBeforeLogin(nullptr);
       },
       255},
      {"SIGTERM", [](setup::TSetupFrm&) { setup::EndOnRequest(SIGTERM); }, 128 + SIGTERM},
  };
  BuildDistribution();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartProgram();
    // This handler runs once the uninstaller is in place and before the main program, whose Order
    // is higher. The missing main program further down shows that the run really stopped here and
    // did not finish first.
    form->Find<engine::TCustomInstallFile>("UninstallEXE")->OnAfterInstall = [&](engine::TCustomInstallFile*) {
      c.end(*form);
    };
    Run();
    EXPECT_EQ(form->Find<engine::TCustomInstall>("Install1")->Ending(), engine::TInstallEnding::ieProgramEnded);
    EXPECT_FALSE(form->InstallFailed) << "no bad page: the program just ends";
    const std::string record = engine::InstallContainerUnit().InstallRecordKey;
    EXPECT_FALSE(record.empty());
    EXPECT_TRUE(KeyExists(win::HKEY_LOCAL_MACHINE, record)) << "kept for the next run";
    EXPECT_TRUE(vcl::Application().Terminated());
    EXPECT_EQ(vcl::Application().ExitCode, c.code);
    EXPECT_FALSE(fs::exists(win::ResolvePathOrNowhere(kMainProgram))) << "the run stopped before the next file";
    EXPECT_TRUE(questions->Pending().empty());
    form.reset();
    // The cases share one prefix, as the distribution is built once before the loop. The product
    // folder is removed by hand, so the next case does not meet an uninstaller to replace.
    fs::remove_all(win::ResolvePathOrNowhere(kProduct));
  }
}

// A run that fails ends on the failure path with its cause in front of the user, whatever the
// step that failed, also when the disk that failed is the one the ending would write to.
TEST_F(SetupInstall, AFailedRunShowsItsCause) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<const char*> questionsBefore;  // answered Yes before the failure
    std::string cause;
  };
  // Returns a function instead of failing at once: the path can be resolved only when the case
  // runs, since its prefix does not exist while the table is built. Path and error are captured by
  // copy because the parameters are gone by then.
  const auto failWrites = [](const std::string& path, int err) {
    return [=] { win::testing::FailWrites(win::ResolvePathOrNowhere(path), err); };
  };
  const std::string product = R"(C:\Program Files\Quorvane\Sonabird32)";
  const std::string ioError =
      ": The request could not be performed because of an I/O device error (Input/output error)";
  const Case cases[] = {
      {"every hive write fails",
       [] { win::testing::FailHiveWrites(true); },
       {},
       "cannot write the registry file: No space left on device"},
      {"the settings file cannot be written",
       [] { fs::create_directories(win::ResolvePathOrNowhere(R"(C:\windows\Sonabird.ini)")); },
       {"right mouse click in Explorer"},
       "Sonabird.ini"},
      // Each cause as the system gives it: an I/O error is no full disk and no denied access.
      {"an I/O error while a file is extracted",
       failWrites(product, EIO),
       {},
       "Cannot create the file " + product + "\\uninstall.exe" + ioError},
      {"an I/O error while the settings file is written",
       failWrites(R"(C:\windows\Sonabird.ini)", EIO),
       {"right mouse click in Explorer"},
       "Unable to write to Sonabird.ini" + ioError},
      {"a full disk while the settings file is written",
       failWrites(R"(C:\windows\Sonabird.ini)", ENOSPC),
       {"right mouse click in Explorer"},
       "Unable to write to Sonabird.ini: There is not enough space on the disk (No space left on device)"},
      {"a full disk while a file is extracted",
       [=] {
         // The folder is made beforehand so that the quota has something to apply to. The run then
         // gets as far as writing the file and fails there, not while creating the folder.
         win::MakeSureDirectoryPathExists(product + "\\");
         win::testing::SetFolderQuota(product, 8);
       },
       {},
       "The disk is full while the file " + product + "\\uninstall.exe was written"},
      {"an extracted file cannot take its name",
       [=] { win::testing::FailPlacing(product + "\\uninstall.exe", EDQUOT); },
       {},
       "Cannot create the file " + product +
           "\\uninstall.exe: There is not enough space on the disk (Disk quota exceeded)"},
      {"a file where the product's folder must be made",
       [=] { WriteAll(win::ResolvePathOrNowhere(product), ""); },
       {},
       "Unable to create directory " + product + ": Cannot create a file when that file already exists (File exists)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sonabird::test::TempPrefix casePrefix;
    Prepare();
    BuildDistribution();
    StartProgram();
    // The fault is set after the distribution is built and the form is created, so it hits the run
    // and nothing before it. Earlier, the building itself could fail.
    c.arrange();
    // The extraction and the first registry writes come before any question, so cases that fail
    // there expect none. The settings file is written after the verb question, which those cases
    // must answer first.
    for (const char* question : c.questionsBefore) Expect(question, vcl::IDYES);
    Expect(c.cause, vcl::IDOK);
    Run();
    // The faults are lifted before the checks and before the form is dropped, since they are not
    // tied to the form or the prefix and would carry over into the next case.
    win::testing::FailHiveWrites(false);
    win::testing::ClearFaults();
    EXPECT_TRUE(questions->Pending().empty()) << "the cause was shown";
    EXPECT_EQ(form->Find<engine::TCustomInstall>("Install1")->Ending(), engine::TInstallEnding::ieError);
    EXPECT_TRUE(form->InstallFailed) << "the failure page came first";
    EXPECT_EQ(vcl::Application().ExitCode, 1);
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
