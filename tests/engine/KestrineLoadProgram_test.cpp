// The loader program as a distribution's "setup.exe", run as its own process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/build_fixture.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "platform/win/datetime.h"
#include "platform/win/files.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "platform/win/restart.h"
#include "platform/win/wine_server.h"
#include "platform/win/wininet.h"
#include "support/child_program.h"
#include "support/local_server.h"
#include "support/wait_until.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sonabird::test::BuildFormText;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// Stands in for the setup program: writes what it was given and where it ran, then
// ends with exit code 7.
constexpr const char* kRecordingSetup = R"sh(#!/bin/sh
dir=$(dirname "$0")
{
  for a in "$@"; do printf 'arg %s\n' "$a"; done
  printf 'folder %s\n' "$dir"
  printf 'mode %s\n' "$(stat -c %a "$dir")"
  printf 'dates %s %s\n' "$(stat -c %Y "$0")" "$(stat -c %Y "$dir/one.dll")"
  ls "$dir"
} > "$SONABIRD_RECORD"
exit 7
)sh";

struct Outcome {
  int code = -1;
  std::string errors;
};

class Loader : public sonabird::test::BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    WriteAll(C("Prog/setup"), kRecordingSetup);
    fs::create_directories(tmp);
    for (const char* file : {"C:\\Prog\\setup", "C:\\Pre\\one.dll"})
      win::File::Open(file, win::OpenMode::ReadWrite).SetDate(kSourceDate);
  }
  // The date of the setup program and the pre-setup files the distribution is built from.
  static constexpr win::DosFileDate kSourceDate = (23 << 25) | (3 << 21) | (4 << 16) | (5 << 11) | (6 << 5) | 4;

  // Runs the distribution's setup.exe with Args, in a process group of its own; its temporary
  // folders go to tmp.
  Outcome Start(std::vector<std::string> args = {}, const std::vector<std::string>& extraEnv = {}) {
    const std::string program = (Dist() / "setup.exe").string();
    const std::string errors = (prefix_.outside() / "errors.txt").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("TMPDIR=" + tmp.string());
    env.push_back("SONABIRD_RECORD=" + record.string());
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    Outcome out;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    out.errors = ReadAll(errors);
    return out;
  }
  // What the stand-in setup program wrote, line by line.
  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::string text = ReadAll(record);
    for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
      lines.push_back(text.substr(at, nl - at));
    return lines;
  }
  void BuildSelfExtracting() {
    Run(BuildFormText("dtTraditional"));
    // Only the program itself goes along.
    fs::remove(Dist() / "setup.1");
    fs::remove(Dist() / "files.1");
  }
  void BuildPlain() {
    auto form = Run(BuildFormText("dtTraditional"), {"-sC:\\Media"});
    form->Get<engine::TInstall>("Install1")->Build("C:\\Prog\\setup", "C:\\Dist", false);
  }

  fs::path tmp = prefix_.outside() / "tmp";
  fs::path record = prefix_.outside() / "record.txt";
};

TEST_F(Loader, UnpacksRunsTheSetupProgramAndCleansUp) {
  struct Case {
    const char* what;
    bool selfExtracting;
    std::vector<std::string> loaderArgs;
    std::vector<std::string> setupArgs;
  };
  const std::string source = "-s" + Dist().string();
  const Case cases[] = {
      {"beside setup.1", false, {}, {source, "-c"}},
      {"self-extracting", true, {}, {source, "-c", "-esetup.exe"}},
      {"to floppies", true, {"*TODISK"}, {"-f", "-esetup.exe", source}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dist());
    fs::remove(record);
    c.selfExtracting ? BuildSelfExtracting() : BuildPlain();
    const Outcome out = Start(c.loaderArgs);
    EXPECT_EQ(out.code, 7) << out.errors;
    std::vector<std::string> expected;
    for (const std::string& a : c.setupArgs) expected.push_back("arg " + a);
    const std::vector<std::string> lines = Recorded();
    ASSERT_EQ(lines.size(), expected.size() + 7) << ReadAll(record);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
    // A private folder of its own, holding the marker, the setup program and the pre-setup files.
    const std::string folder = lines[expected.size()].substr(7);
    EXPECT_EQ(fs::path(folder).parent_path(), tmp);
    EXPECT_EQ(lines[expected.size() + 1], "mode 700");
    // Dated as the archive keeps them: each run of a distribution has the same setup program file.
    const std::string date = std::to_string(win::FileDateToUnix(kSourceDate));
    EXPECT_EQ(lines[expected.size() + 2], "dates " + date + " " + date);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"one.dll", "setup", "sonabird-loader-folder", "two.dll"}));
    EXPECT_TRUE(fs::is_empty(tmp)) << "the folder is gone after the run";
  }
}

TEST_F(Loader, RefusesWhatItCannotTrust) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::string message;
  };
  const auto patchTrailer = [this](std::size_t at, std::int32_t value) {
    std::string exe = ReadAll(Dist() / "setup.exe");
    for (int i = 0; i < 4; ++i) exe[exe.size() - 56 + at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    WriteAll(Dist() / "setup.exe", exe);
    fs::permissions(Dist() / "setup.exe", fs::perms::owner_all);
  };
  const Case cases[] = {
      {"setup.1 past the end",
       [&] { BuildSelfExtracting(), patchTrailer(20, 1 << 30); },
       {},
       "is damaged: its self-extraction information points outside the file"},
      {"files before setup.1",
       [&] { BuildSelfExtracting(), patchTrailer(24, 10); },
       {},
       "is damaged: its self-extraction information points outside the file"},
      {"trailer's signature changed",
       [&] { BuildSelfExtracting(), patchTrailer(0, 0x12345678); },
       {},
       "setup.exe is damaged: its self-extraction information at the end of the file is missing"},
      {"self-extracting program cut short",
       [&] {
         BuildSelfExtracting();
         fs::resize_file(Dist() / "setup.exe", fs::file_size(Dist() / "setup.exe") - 1000);
       },
       {},
       "setup.exe is damaged: its self-extraction information at the end of the file is missing"},
      {"no setup.1", [&] { BuildPlain(), fs::remove(Dist() / "setup.1"); }, {}, "setup.1: No such file or directory"},
      {"setup.1 cut short",
       [&] { BuildPlain(), fs::resize_file(Dist() / "setup.1", fs::file_size(Dist() / "setup.1") - 10); },
       {},
       "is damaged"},
      {"*TODISK without self-extraction",
       [&] { BuildPlain(); },
       {"*TODISK"},
       "*TODISK copies a self-extracting setup program onto floppy disks; this one is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Dist());
    fs::remove(record);
    c.arrange();
    const Outcome out = Start(c.args);
    EXPECT_EQ(out.code, 2);
    EXPECT_NE(out.errors.find(c.message), std::string::npos) << out.errors;
    EXPECT_FALSE(fs::exists(record)) << "the setup program did not start";
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// A setup program that a signal ends is named as such, and its folder still goes.
TEST_F(Loader, SaysWhenTheSetupProgramEndsAbnormally) {
  WriteAll(C("Prog/setup"), "#!/bin/sh\nkill -KILL $$\n");
  BuildSelfExtracting();
  const Outcome out = Start();
  EXPECT_EQ(out.code, 128 + SIGKILL);
  EXPECT_NE(out.errors.find("ended abnormally: signal 9, SIGKILL (Killed)"), std::string::npos) << out.errors;
  EXPECT_TRUE(fs::is_empty(tmp)) << "the folder is gone after the run";
}

// Stands in for a setup program that ends when asked to: it has the loader (parent) or its
// whole process group sent a signal, records the one that reaches it, and ends with code 5.
constexpr const char* kSignalledSetup = R"sh(#!/bin/sh
got() { kill -s KILL "$waiter" 2>/dev/null; echo "got $1" > "$SONABIRD_RECORD"; exit 5; }
trap 'got TERM' TERM
trap 'got HUP' HUP
trap 'got INT' INT
sleep 120 & waiter=$!
if [ "$SONABIRD_TARGET" = group ]; then kill -s "$SONABIRD_SIGNAL" 0; else kill -s "$SONABIRD_SIGNAL" "$PPID"; fi
wait "$waiter"
echo "no signal came" > "$SONABIRD_RECORD"
exit 9
)sh";

// A request to end the loader (a plain kill, a Ctrl+C, a closed terminal that signals the whole
// group) reaches the setup program; the loader waits for its end and removes the folder.
TEST_F(Loader, PassesARequestToEndOnAndCleansUp) {
  struct Case {
    const char* signal;
    const char* target;
  };
  const Case cases[] = {{"TERM", "parent"}, {"INT", "parent"}, {"HUP", "parent"}, {"HUP", "group"}};
  WriteAll(C("Prog/setup"), kSignalledSetup);
  BuildSelfExtracting();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signal) + " to the " + c.target);
    fs::remove(record);
    const Outcome out =
        Start({}, {std::string("SONABIRD_SIGNAL=") + c.signal, std::string("SONABIRD_TARGET=") + c.target});
    EXPECT_EQ(out.code, 5) << "the setup program's own end: " << out.errors;
    EXPECT_EQ(ReadAll(record), std::string("got ") + c.signal + "\n");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the folder is gone after the run";
  }
}

// The setup program's command after a restart names it in its folder: the folder stays
// for that run, which removes it itself.
TEST_F(Loader, LeavesTheFolderToTheRunAfterARestart) {
  WriteAll(C("Prog/setup"),
           std::string("#!/bin/sh\necho > \"$(dirname \"$0\")/") + engine::LoaderResumeMark + "\"\nexit 1\n");
  BuildSelfExtracting();
  const Outcome out = Start();
  EXPECT_EQ(out.code, 1) << out.errors;
  std::vector<fs::path> folders(fs::directory_iterator(tmp), fs::directory_iterator{});
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "setup"));
}

// ---- The whole road ----

// The product installed into Program Files\Sonabird32, with no dialogs.
std::string RoadForm() {
  std::string text = BuildFormText("dtTraditional");
  const std::string install = "  object Install1: TInstall\n";
  text.insert(text.find(install) + install.size(), "    DestDir = '\\Sonabird32'\n    DestDirType = psProgramFiles\n");
  return text;
}

// Built from "BUILD.INF", the self-extracting program alone is started: it unpacks the
// setup program, which installs the product, and removes its folder again.
TEST_F(Loader, FromTheBuildToTheInstalledProduct) {
  WriteAll(C("Prog/setup"), sonabird::test::ChildProgramScript(prefix_.root(), prefix_.outside(), "Road.SetupProgram"));
  Run(RoadForm());
  fs::remove(Dist() / "setup.1");
  fs::remove(Dist() / "files.1");
  win::FlushRegistry();

  const Outcome out = Start();
  EXPECT_EQ(out.code, 0) << out.errors << ReadAll(prefix_.outside() / "child-output.txt");
  win::ResetRegistry();
  for (const char* name : {"App.exe", "Help.txt", "Net.dll"})
    EXPECT_TRUE(ReadAll(C("Program Files/Sonabird32") / name) == ReadAll(C("Src") / name)) << name;
  EXPECT_TRUE(fs::is_empty(tmp)) << "the loader's folder is gone";
  win::RegKey engineKey;
  EXPECT_NE(engineKey.Open(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine", win::KEY_READ), 0) << "the record is gone";
}

// The setup program that the loader starts from its folder.
class RoadSetupProgram : public sonabird::test::BuildTest {
 public:
  void TestBody() override {
    const sonabird::test::ChildStart start = sonabird::test::ThisChild();
    win::SetCurrentPrefix(start.prefix);
    // The clean-up batch is not for this machine's shell: the loader removes its folder.
    win::testing::SetLauncher([](const win::testing::LaunchRecord&) {});
    vcl::Application().SetCommandLine(win::ToWindowsPath(start.program), start.arguments);
    auto form = vcl::CreateRootComponent<sonabird::test::TBuildForm>(vcl::TFormText{"setup.dfm", RoadForm()});
    auto& install = *form->Get<engine::TInstall>("Install1");
    try {
      install.Process();
    } catch (...) {
      vcl::Application().HandleException(&install, std::current_exception());
    }
    EXPECT_EQ(install.Ending(), engine::TInstallEnding::ieGood);
    EXPECT_TRUE(install.BatchWritten) << "the setup program knew its folder as the loader's";
    form.reset();
    win::testing::SetLauncher(nullptr);
    EXPECT_EQ(vcl::Application().ExitCode, 0);
    win::FlushRegistry();
  }
};
const bool roadRegistered = sonabird::test::RegisterChildTest<RoadSetupProgram>("Road", "SetupProgram");

// ---- Runs of one distribution after another, and beside another ----

// The product as a net distribution: two libraries come in one archive from a local server's
// "/dist".
std::string NetRoadForm() {
  std::string text = RoadForm();
  const auto replace = [&text](const std::string& what, const std::string& with) {
    text.replace(text.find(what), what.size(), with);
  };
  replace("DistributeType = dtTraditional", "DistributeType = dtTraditionalNet");
  replace("www.sonabird.example", "127.0.0.1");
  text.insert(text.rfind("end"), R"(  object NetFile2: TInstallFile
    Container = Group1
    DestDirType = psContainerDestDir
    ArchiveFileType = psContainerArchiveFile
    AddToArchive = lzcOnlyAdd
    DestName = 'Net2.dll'
    FileName = 'Net2.dll'
    IncludeFromDir = 'C:\Src'
    Net = True
    Order = 3
  end
)");
  return text;
}

// The setup program in the distribution: this binary running RerunChild.SetupProgram, whose
// output is added to "child-output.txt" (a run may start others).
std::string RerunProgramScript(const fs::path& prefix, const fs::path& scratch) {
  std::string script = sonabird::test::ChildProgramScript(prefix, scratch, "RerunChild.SetupProgram");
  script.replace(script.rfind(" >'"), 3, " >>'");
  return script;
}

// What the next run of the setup program does, and the local server's port.
void SetRerunMode(const fs::path& scratch, const std::string& mode) { WriteAll(scratch / "mode", mode); }

class Rerun : public Loader {
 protected:
  // The self-extracting distribution with its net folder served; the next run's mode.
  void BuildAndServe() {
    WriteAll(C("Prog/setup"), RerunProgramScript(prefix_.root(), prefix_.outside()));
    WriteAll(C("Src/Net2.dll"), sonabird::test::RandomBytes(3000, 3));
    Run(NetRoadForm());
    fs::remove(Dist() / "setup.1");
    fs::remove(Dist() / "files.1");
    fs::copy(Dist() / "127.0.0.1" / "-dist", served_.path() / "dist", fs::copy_options::recursive);
    server_ = std::make_unique<sonabird::test::LocalServer>("http", served_.path());
    WriteAll(prefix_.outside() / "port", std::to_string(server_->port()));
    win::FlushRegistry();
  }
  Outcome StartIn(const std::string& mode) {
    SetRerunMode(prefix_.outside(), mode);
    const Outcome out = Start();
    win::ResetRegistry();
    return out;
  }
  std::string ChildOutput() const { return ReadAll(prefix_.outside() / "child-output.txt"); }
  void ExpectInstalledAndNothingLeft() {
    for (const char* name : {"App.exe", "Help.txt", "Net.dll", "Net2.dll"})
      EXPECT_TRUE(ReadAll(C("Program Files/Sonabird32") / name) == ReadAll(C("Src") / name)) << name;
    EXPECT_EQ(LoaderFolders(), std::vector<fs::path>{}) << "the loader's folders are gone";
    win::RegKey engineKey;
    EXPECT_NE(engineKey.Open(win::HKEY_LOCAL_MACHINE, "Software\\Kestrine", win::KEY_READ), 0) << "the record is gone";
  }
  // Wine's server may have its folder beside them.
  std::vector<fs::path> LoaderFolders() const {
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
      if (entry.path().filename().string().starts_with("sonabird-loader-")) folders.push_back(entry.path());
    return folders;
  }
  // The resumed run's clean-up batch runs under Wine after that run has ended: its work is
  // waited for, then Wine's server (in the runs' TMPDIR), which may still write the registry.
  void WaitForTheCleanupBatch() const {
    sonabird::test::WaitUntil([this] { return LoaderFolders().empty(); });
    const char* own = std::getenv("TMPDIR");
    const std::string saved = own ? own : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    win::WaitForWineServer(prefix_.root());
    own ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  }
  fs::path ServedArchive() const { return served_.path() / "dist" / "Group1.1"; }

  sonabird::test::TempDir served_;
  std::unique_ptr<sonabird::test::LocalServer> server_;
};

// A run that fails after its download, or that the program's end stops after it, keeps the
// record; the next start of the same distribution, unpacked into a folder of its own,
// takes the download over.
TEST_F(Rerun, ASecondRunReusesWhatAnEndedRunDownloaded) {
  setenv("no_proxy", "*", 1);
  for (const char* mode : {"fail", "end"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(C("Program Files/Sonabird32"));
    if (!server_) BuildAndServe();
    WriteAll(ServedArchive(), ReadAll(Dist() / "127.0.0.1" / "-dist" / "Group1.1"));
    // Each run's setup program ends as its mode expects, or the run's exit code says not.
    Outcome out = StartIn(mode);
    ASSERT_EQ(out.code, 0) << out.errors << ChildOutput();
    EXPECT_TRUE(fs::is_empty(tmp));

    fs::remove(ServedArchive());  // a download now would fail
    out = StartIn("good");
    EXPECT_EQ(out.code, 0) << out.errors << ChildOutput();
    ExpectInstalledAndNothingLeft();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(prefix_.driveC()))
      EXPECT_FALSE(entry.path().extension() == ".1" && !entry.path().string().starts_with(Dist().string()))
          << "a download left behind: " << entry.path();
  }
}

// Two more starts while an installation runs are refused and leave its record alone;
// the installation ends well and leaves nothing behind.
TEST_F(Rerun, StartsBesideARunningInstallationLeaveItsRecordAlone) {
  setenv("no_proxy", "*", 1);
  BuildAndServe();
  const Outcome out = StartIn("hold");
  EXPECT_EQ(out.code, 0) << out.errors << ChildOutput();
  ExpectInstalledAndNothingLeft();
}

// A run through setup.exe that ends for a restart, as a product file is in use, leaves the
// loader's folder for the command after the restart; the restart (the restart tool, or
// Wine's own) moves the file and starts that command, whose run finishes the installation
// and removes the folder.
TEST_F(Rerun, TheRunAfterARestartFinishesAndRemovesTheLoadersFolder) {
  setenv("no_proxy", "*", 1);
  for (const bool wine : {true, false}) {
    SCOPED_TRACE(wine ? "Wine's restart" : "the restart tool");
    if (wine && !win::FindOnPath("wine")) {
      std::cout << "wine is not installed: the restart through wineboot is not run\n";
      continue;
    }
    fs::remove_all(C("Program Files/Sonabird32"));
    WriteAll(C("Program Files/Sonabird32/App.exe"), "the running program");
    if (!server_) BuildAndServe();
    const Outcome out = StartIn(wine ? "restart with wine" : "restart");
    EXPECT_EQ(out.code, 0) << out.errors << ChildOutput();
    if (!wine) {
      ASSERT_EQ(LoaderFolders().size(), 1u) << "the loader's folder stays for the run after the restart";
      const fs::path restart = fs::path(SONABIRD_BINARY_DIR) / "src" / "programs" / "restart";
      const fs::path log = prefix_.outside() / "restart.log";
      const std::string command = "TMPDIR='" + tmp.string() + "' '" + restart.string() + "' '" +
                                  prefix_.root().string() + "' >'" + log.string() + "' 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(log) << ChildOutput();
    }
    WaitForTheCleanupBatch();
    win::ResetRegistry();
    ExpectInstalledAndNothingLeft();
    EXPECT_FALSE(win::RestartPending());
    if (HasFailure()) std::cout << ChildOutput() << ReadAll(prefix_.outside() / "restart.log");
  }
}

int RunToItsEnd(const std::string& program) {
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The setup program the runs above start; the scratch folder's "mode" says how its run goes:
// good; fail (its library does not fit on the disk, after its download); end (the program ends
// after the download, before the second library is placed, as at a close of the main form); hold (while it
// runs, setup.exe is started twice more, in mode refused); restart (its program file is in
// use), with Wine restarted as the program ends in "restart with wine". Started with "-r",
// it is the run after the restart.
class RerunSetupProgram : public sonabird::test::BuildTest {
 public:
  void TestBody() override {
    const sonabird::test::ChildStart start = sonabird::test::ThisChild();
    win::SetCurrentPrefix(start.prefix);
    const fs::path scratch = fs::path(std::getenv("SONABIRD_CHILD_ARGS")).parent_path();
    const std::string mode = ReadAll(scratch / "mode");
    win::testing::SetInternetDefaultPort(win::INTERNET_SERVICE_HTTP,
                                         static_cast<win::INTERNET_PORT>(std::stoi(ReadAll(scratch / "port"))));
    vcl::Application().SetCommandLine(win::ToWindowsPath(start.program), start.arguments);
    if (start.arguments[0] == "-r") return Resume();
    // The clean-up batch is not for this machine's shell: the loader removes its folder.
    win::testing::SetLauncher([](const win::testing::LaunchRecord&) {});
    if (mode.starts_with("restart")) win::testing::HoldOpen("C:\\Program Files\\Sonabird32\\App.exe");
    auto form = vcl::CreateRootComponent<sonabird::test::TBuildForm>(vcl::TFormText{"setup.dfm", NetRoadForm()});
    auto& install = *form->Get<engine::TInstall>("Install1");
    if (mode == "fail") win::testing::SetFolderQuota("C:\\Program Files\\Sonabird32", 83000);
    if (mode == "hold") install.OnAfterInitialized = [&](vcl::TObject*) { StartTwoMore(start, scratch); };
    // As the main form's close box does while the run goes on, after the download.
    if (mode == "end")
      form->Get<engine::TCustomInstallFile>("NetFile2")->OnBeforeInstall = [](engine::TCustomInstallFile*) {
        engine::EndInstallRun();
        vcl::Application().ExitCode = 255;
        vcl::Application().Terminate();
      };
    try {
      install.Process();
    } catch (...) {
      ::testing::internal::CaptureStderr();
      vcl::Application().HandleException(&install, std::current_exception());
      std::cout << ::testing::internal::GetCapturedStderr();
    }
    const engine::TInstallEnding expected = mode == "fail" || mode == "refused" ? engine::TInstallEnding::ieError
                                            : mode == "end"                     ? engine::TInstallEnding::ieProgramEnded
                                            : mode.starts_with("restart")       ? engine::TInstallEnding::ieRestart
                                                                                : engine::TInstallEnding::ieGood;
    EXPECT_EQ(install.Ending(), expected) << mode;
    form.reset();
    win::testing::SetLauncher(nullptr);
    win::testing::ClearFaults();
    win::FlushRegistry();
    // As the application does when its message loop has ended.
    if (mode == "restart with wine") {
      EXPECT_TRUE(win::RestartWithWine());
    }
  }

 private:
  // The whole run after the restart happens while the form is read; its clean-up batch
  // starts (under Wine) or its work is done (without) as the install component goes.
  static void Resume() {
    auto form = vcl::CreateRootComponent<sonabird::test::TBuildForm>(vcl::TFormText{"setup.dfm", NetRoadForm()});
    EXPECT_EQ(form->Get<engine::TInstall>("Install1")->Ending(), engine::TInstallEnding::ieGood);
    EXPECT_TRUE(form->Get<engine::TInstall>("Install1")->BatchWritten);
    form.reset();
    win::FlushRegistry();
  }

  static void StartTwoMore(const sonabird::test::ChildStart& start, const fs::path& scratch) {
    const std::string record = engine::InstallContainerUnit().InstallRecordKey;
    ASSERT_FALSE(record.empty());
    const std::string setupExe = start.arguments[0].substr(2) + "/setup.exe";  // "-s" is the distribution
    SetRerunMode(scratch, "refused");
    win::FlushRegistry();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(RunToItsEnd(setupExe), 0) << "start " << i + 2 << " was not refused";
    SetRerunMode(scratch, "hold");
    // What the others left in the registry, read afresh.
    win::ReloadRegistry();
    std::string path;
    foundation::ReadRegString(foundation::hkLocalMachine, record, "Path", path, "<no record>");
    EXPECT_EQ(path, vcl::Application().ParamStr(0));
  }
};
const bool rerunRegistered = sonabird::test::RegisterChildTest<RerunSetupProgram>("RerunChild", "SetupProgram");

}  // namespace
