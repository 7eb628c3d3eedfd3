/*
 * Loads the install component from small form texts and checks its switches, stored settings, main
 * form handling, registry record and construction rules. A subclass turns the steps that would
 * build, copy, resume or process into entries in installTrail, so a test can see which steps ran
 * and in what order. The usual path is CommandLine, then Read, then InstallOf; the order matters
 * because loading already acts on the switches and looks up the install record. Tests of defaults
 * and setters mostly construct engine::TInstall directly on a form. The trail and recordKey are
 * static state, so the fixture empties them before each test.
 */
#include "engine/cmp_TInstall.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_Startup.h"
#include "foundation/cmp_TTranslator.h"
#include "foundation/routines_Registry.h"
#include "netlocation/cmp_TNetInstallLocation.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/forms_reader.h"
#include "platform/win/codepage.h"
#include "support/temp_prefix.h"
#include "support/test_form.h"

namespace {

using engine::TCustomInstall;
using engine::TInstallType;
using vcl::TComponent;

// Entries are appended in call order. Loading itself leaves at least "record find", so tests that
// watch activation clear the trail between the load and Activate.
std::vector<std::string> installTrail;

// The install component with the work of the run, build, floppies and record recorded.
class TRecordingInstall : public engine::TInstall {
 public:
  VCL_DECLARE_CLASS()
  using TInstall::TInstall;
  void BuildFromBuildInf() override { installTrail.push_back("build"); }
  // The drive is part of the entry, so the switch table can check the argument as well as the
  // call.
  void TransferToFloppies(const std::string& Drive) override { installTrail.push_back("floppies " + Drive); }
  void ResumeAfterReboot() override { installTrail.push_back("resume"); }
  void Process() override { installTrail.push_back("process"); }
  // Rethrowing is how the text is got out of the exception_ptr. Only exceptions derived from
  // std::exception are recorded; another kind would leave this method.
  void HandleException(vcl::TObject*, std::exception_ptr E) override {
    try {
      std::rethrow_exception(E);
    } catch (const std::exception& e) {
      installTrail.push_back(std::string("handled ") + e.what());
    }
  }
  // Returns the key the test chose in recordKey and records whether creation was asked for. An
  // empty recordKey plays the part of a machine with no install record.
  void FindInstallRecord(bool CreateIfMissing, std::string& Key) override {
    installTrail.push_back(CreateIfMissing ? "record create" : "record find");
    Key = recordKey;
  }
  // Static because the form reader creates the component and calls FindInstallRecord during the
  // load, before a test has an instance to set up.
  static inline std::string recordKey;
};
const vcl::TClassInfo& TRecordingInstall::StaticClass() {
  // Built once, on first use. The name given to the builder has to match the class name in the
  // form texts, and the parent class info brings in the properties of TInstall that those texts
  // set.
  static const vcl::TClassInfo info = [] {
    vcl::TClassBuilder<TRecordingInstall> b("TRecordingInstall", &engine::TInstall::StaticClass());
    b.Creatable();
    return b.Build();
  }();
  return info;
}

// The root for most tests. It derives from TCustomForm, so it can serve as the main form whose
// activation starts the install.
class TMainForm : public sonabird::test::TTestFormBase<vcl::TCustomForm> {
 public:
  VCL_DECLARE_CLASS()
  using TTestFormBase::TTestFormBase;
};
const vcl::TClassInfo& TMainForm::StaticClass() { return FormClass<TMainForm>("TMainForm"); }

// A root that may own an install component but cannot be its main form; the owner and
// run-automatically tests depend on that difference.
class TPlainModule : public sonabird::test::TTestFormBase<> {
 public:
  VCL_DECLARE_CLASS()
  using TTestFormBase::TTestFormBase;
};
const vcl::TClassInfo& TPlainModule::StaticClass() { return FormClass<TPlainModule>("TPlainModule"); }

// Its folder, Z:\media\cd, is the install source expected whenever no -s switch is given.
constexpr const char* kSetupProgram = "Z:\\media\\cd\\SETUP.EXE";

// The smallest form that works: every property of Install1 keeps its constructed or load-time
// default. InstallOf relies on the name Install1.
constexpr std::string_view kRecordingForm = R"(object Main: TMainForm
  object Install1: TRecordingInstall
  end
end
)";

// Each test gets a temporary prefix from the base class, an empty trail and a reset application,
// so handlers, main form and command line do not carry over from one test to the next.
class InstallComponent : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    installTrail.clear();
    TRecordingInstall::recordKey.clear();
    vcl::testing::ResetApplication();
    // The reader finds classes by name, so the recording class must be registered before any form
    // text that mentions it is read. TearDown takes it out again.
    vcl::RegisterClass(TRecordingInstall::StaticClass());
  }
  void TearDown() override {
    vcl::UnregisterClass(TRecordingInstall::StaticClass());
    vcl::testing::ResetApplication();
  }
  // Call this before Read. The switches are taken up while the form loads, and a later change
  // would not reach a component that is already loaded.
  static void CommandLine(std::vector<std::string> args) {
    vcl::Application().SetCommandLine(kSetupProgram, std::move(args));
  }
  // Creates the root and everything in the text, and runs the component's load-finished step
  // before returning. The caller owns the root, and destroying it destroys the install component
  // too. If loading throws, there is no root to return.
  template <class Root = TMainForm>
  std::unique_ptr<Root> Read(std::string_view text = kRecordingForm) {
    return vcl::CreateRootComponent<Root>(vcl::TFormText{"setup.dfm", text});
  }
  // Dereferences without a check, so it is only for forms whose text holds a TRecordingInstall
  // named Install1.
  static TRecordingInstall& InstallOf(const TMainForm& form) { return *form.Get<TRecordingInstall>("Install1"); }

  // A fixture member, so it exists before SetUp runs and outlives TearDown.
  engine::TEngineSession session;
};

// ---- The command line ----

struct SwitchCase {
  std::vector<std::string> args;
  // Kept in the order b, c, d, e, f, r, s, whatever order the arguments came in, because the test
  // asks for the letters in that order.
  std::string switches;  // letters given
  std::string source;
  std::vector<std::string> work;  // what the load-finished step went on to do
};

TEST_F(InstallComponent, CommandLineSwitchesAndWhatFollows) {
  // The rows fix several rules. The last -s wins: C:\Setup followed by D:\Other gives D:\Other. A
  // bare -s gives an empty source, not the program's folder, and blanks inside a value are kept.
  // When -r comes with -b or -f, the build or the floppies run and the resume does not. The floppy
  // drive is a: even when the source is Z:\media\cd.
  const SwitchCase cases[] = {
      {{}, "", "Z:\\media\\cd", {"record find"}},
      {{"-sC:\\Setup"}, "s", "C:\\Setup", {"record find"}},
      {{"-sC:\\Setup", "-sD:\\Other"}, "s", "D:\\Other", {"record find"}},
      {{"-s"}, "s", "", {"record find"}},
      {{"-S  C:\\Dist "}, "s", "  C:\\Dist ", {"record find"}},
      {{"-b"}, "b", "Z:\\media\\cd", {"record find", "build"}},
      {{"-B", "-r"}, "br", "Z:\\media\\cd", {"record find", "build"}},
      {{"-f", "-esetup.exe", "-sA:\\"}, "efs", "A:\\", {"record find", "floppies a:"}},
      {{"-r", "-f"}, "fr", "Z:\\media\\cd", {"record find", "floppies a:"}},
      {{"-r", "-sC:\\Dist", "-c"}, "crs", "C:\\Dist", {"record find", "resume"}},
      {{"-d", "-sC:\\My Build"}, "ds", "C:\\My Build", {"record find"}},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    installTrail.clear();
    CommandLine(c.args);
    // The form lives for one pass of the loop, so its install component is gone before the next
    // row loads another.
    auto form = Read();
    TRecordingInstall& install = InstallOf(*form);
    std::string given;
    for (char letter : std::string("bcdefrs"))
      if (install.HasSwitch(letter)) given += letter;
    EXPECT_EQ(given, c.switches);
    EXPECT_EQ(install.InstallSource(), c.source);
    EXPECT_EQ(installTrail, c.work);
    // Only a plain start waits for the main form.
    EXPECT_EQ(static_cast<bool>(form->OnActivate), c.work.size() == 1);
  }
}

TEST_F(InstallComponent, ALinuxInstallSourceIsSeenThroughItsDrive) {
  // A value that is a Linux path becomes the Windows path of the drive that shows it: the prefix's
  // own C: folder gives C:\Dist, other places come through Z:. Dot-dot parts are folded, so
  // /srv/cd/../dist gives Z:\srv\dist. An opening brace is escaped as well, which keeps a name
  // that really contains {U+65E5} distinct from an escape.
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/Sonabird Dist", "Z:\\srv\\Sonabird Dist"},
      {"/srv/cd/../dist", "Z:\\srv\\dist"},
      {"/srv/M\xFCsik", "Z:\\srv\\M\xFCsik"},  // the command line is in the ANSI code page
      {(prefix_.driveC() / "Dist").string(), "C:\\Dist"},
      // Characters a Windows name cannot hold are seen as escapes, as in any other Linux name.
      {"/srv/a?b*c:d<e>f|g\"h\\i",
       "Z:\\srv\\a{U+003F}b{U+002A}c{U+003A}d{U+003C}e{U+003E}f{U+007C}g{U+0022}h{U+005C}i"},
      {"/srv/d{U+65E5}", "Z:\\srv\\d{U+007B}U+65E5}"},
  };
  for (const auto& [linuxPath, windowsPath] : cases) {
    CommandLine({"-d", "-s" + win::HostTextToAnsi(linuxPath)});
    auto form = Read();
    EXPECT_EQ(InstallOf(*form).InstallSource(), windowsPath);
  }
}

TEST_F(InstallComponent, SwitchValuesAreTheRestOfTheArgument) {
  // Everything after the letter is the value, with no splitting at blanks, and the letter's case
  // does not matter: -Dx is the debug switch with value x.
  CommandLine({"-eSub\\Setup Self.exe", "-sC:\\A b", "-Dx", "-c"});
  auto form = Read();
  TRecordingInstall& install = InstallOf(*form);
  EXPECT_EQ(install.SwitchValue('e'), "Sub\\Setup Self.exe");
  EXPECT_EQ(install.SwitchValue('E'), "Sub\\Setup Self.exe");
  EXPECT_EQ(install.SwitchValues(engine::TSwitch::swDebug), "x");
  EXPECT_EQ(install.SwitchValues(engine::TSwitch::swSource), "C:\\A b");
  // An empty value alone does not tell whether a switch was given, so HasSwitch has to be asked as
  // well.
  EXPECT_EQ(install.SwitchValue('c'), "");
  EXPECT_TRUE(install.HasSwitch('c'));
  EXPECT_FALSE(install.HasSwitch('b'));
  EXPECT_FALSE(install.HasSwitch('x'));
}

TEST_F(InstallComponent, RefusedParametersStopTheStart) {
  // Covers an unknown letter, a missing, lone, misplaced or doubled dash, an empty argument and a
  // slash in place of the dash. The last entry is the exception and is accepted.
  const char* const refused[] = {"-x", "x", "-", "s-", "", "--s", "/s", "-sOK -z"};
  for (const char* arg : refused) {
    SCOPED_TRACE(arg);
    // A bad argument after a good one is refused too.
    CommandLine({"-sC:\\Setup", arg});
    if (std::string(arg) == "-sOK -z") {
      // One argument: the value may hold anything.
      EXPECT_EQ(InstallOf(*Read()).InstallSource(), "OK -z");
      continue;
    }
    try {
      Read();
      ADD_FAILURE() << "accepted";
    } catch (const foundation::IException& e) {
      // The message quotes the argument exactly as given, so an empty one shows as <>.
      EXPECT_EQ(std::string(e.what()),
                std::string("Invalid parameter <") + arg +
                    ">. Valid command line parameters are: -b (Build), -d (Debug), -f (Transfer to floppies), -e "
                    "(Called by self-extractor), -r (After reboot)");
      // A bad parameter is reported by a different exception class from the install component's
      // own errors, such as -d without a build directory.
      EXPECT_EQ(dynamic_cast<const engine::IEInstall*>(&e), nullptr);
    }
    EXPECT_EQ(engine::TheInstall(), nullptr) << "a failed form leaves no install component";
  }
}

TEST_F(InstallComponent, DebugNeedsABuildDirectory) {
  // A source that is absent, empty or only blanks and tabs is refused with -d. In the last row the
  // later blank -s replaces the good C:\B, so that start is refused too.
  const std::vector<std::string> cases[] = {{"-d"}, {"-d", "-s"}, {"-d", "-s  \t "}, {"-sC:\\B", "-d", "-s "}};
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    CommandLine(args);
    try {
      Read();
      ADD_FAILURE() << "accepted";
    } catch (const engine::IEInstall& e) {
      EXPECT_STREQ(e.what(),
                   "You forgot to pass in the build directory. In Run | Parameters, follow this format: -d "
                   "\"-sC:\\My Build\"");
    }
  }
}

TEST_F(InstallComponent, LoadingProgramNeedsTheSource) {
  // With no switches InstallSource still falls back to the program's folder, but that does not
  // satisfy RequireLoaderSource, which wants -s to have been passed.
  CommandLine({});
  auto form = Read();
  TRecordingInstall& install = InstallOf(*form);
  ASSERT_TRUE(install.UseLoadingProgram());
  // Proves that it throws at all; the try block below only compares the text and would pass
  // silently if nothing were thrown.
  EXPECT_THROW(install.RequireLoaderSource(), engine::IEInstall);
  try {
    install.RequireLoaderSource();
  } catch (const engine::IEInstall& e) {
    EXPECT_STREQ(e.what(),
                 "The path of the loading program was not passed correctly. If you are running your install project "
                 "in the IDE, then you need to add two command line parameters. In Run | Parameters | \"Run "
                 "Parameters\", type in: -d \"-sBUILDPATH\" where BUILDPATH is the path into which you built the "
                 "distributables. Example: -d \"-sC:\\My Build\".");
  }
  install.SetUseLoadingProgram(false);
  EXPECT_NO_THROW(install.RequireLoaderSource());
}

TEST_F(InstallComponent, LoadingProgramIsSatisfiedByAnySource) {
  // The switch has to be present but its value is not examined: a bare -s leaves the source empty
  // and is still enough.
  CommandLine({"-s"});
  auto form = Read();
  EXPECT_NO_THROW(InstallOf(*form).RequireLoaderSource());
}

// ---- Install type, record and the setup file ----

TEST_F(InstallComponent, DefaultInstallTypeIsTheFirstThatTheSetHolds) {
  struct Case {
    const char* types;
    TInstallType expected;
  };
  // The order in which the set is written plays no part. itDefault is preferred to the others, and
  // itFull and itCompact both come before itCustom, so [itCustom, itCompact] gives itCompact. An
  // empty set gives itAlways.
  const Case cases[] = {
      {"[itFull, itDefault, itCompact]", TInstallType::itDefault},
      {"[itFull, itCustom]", TInstallType::itFull},
      {"[itCustom, itCompact]", TInstallType::itCompact},
      {"[itCustom]", TInstallType::itCustom},
      {"[itAlways]", TInstallType::itAlways},
      {"[]", TInstallType::itAlways},
  };
  CommandLine({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.types);
    auto form = Read(std::string(R"(object Main: TMainForm
  object Install1: TRecordingInstall
    InstallTypes = )") +
                     c.types + R"(
  end
  object Group1: TInstallFileGroup
    Container = Install1
  end
end
)");
    EXPECT_EQ(InstallOf(*form).CurrentInstallType(), c.expected);
    // Group1 stores no install types of its own and reports the same current type as its
    // container.
    EXPECT_EQ(form->Get<engine::TInstallFileGroup>("Group1")->CurrentInstallType(), c.expected);
  }
}

TEST_F(InstallComponent, InstallRecordKeyIsKept) {
  // Must be set before Read, since the load looks the record up once and stores the key it gets.
  TRecordingInstall::recordKey = "\\Software\\Kestrine\\Installs\\1";
  CommandLine({});
  auto form = Read();
  EXPECT_EQ(engine::InstallContainerUnit().InstallRecordKey, "\\Software\\Kestrine\\Installs\\1");
}

TEST_F(InstallComponent, AfterRestartEntriesGoUnderTheInstallRecord) {
  CommandLine({});
  auto form = Read();
  auto& install = InstallOf(*form);
  // Without a record key there is nowhere to write, so AddUnfinished must throw and leave the
  // count at zero.
  engine::InstallContainerUnit().InstallRecordKey.clear();
  try {
    install.AddUnfinished("Install1", 0);
    ADD_FAILURE();
  } catch (const engine::IEInstall& e) {
    EXPECT_EQ(e.Message(), "The TInstall could not either write or read unfinished business from the registry");
  }
  EXPECT_EQ(install.UnfinishedCount, 0);

  const std::string record = "\\Software\\Kestrine\\Installs\\1";
  engine::InstallContainerUnit().InstallRecordKey = record;
  install.AddUnfinished("Install1", 0);
  install.AddUnfinished("C:\\windows\\temp\\bat1.bat", 1);
  install.AddUnfinished("Install1", 1);  // the same name again replaces its code
  // The count follows the calls, not the distinct names: three calls leave two registry values,
  // since Install1 was written twice, yet the count is 3.
  EXPECT_EQ(install.UnfinishedCount, 3);
  std::string code;
  foundation::ReadRegString(foundation::hkLocalMachine, record + "\\Unfinished", "Install1", code, "");
  EXPECT_EQ(code, "1");
  foundation::ReadRegString(foundation::hkLocalMachine, record + "\\Unfinished", "C:\\windows\\temp\\bat1.bat", code,
                            "");
  EXPECT_EQ(code, "1");
  install.SetReboot(true);
  EXPECT_TRUE(install.Reboot);
}

TEST_F(InstallComponent, RecordedLocalArchiveIsTakenWhenItStillExists) {
  const std::string record = "\\Software\\Kestrine\\Installs\\1";
  // Only kept.1 is created. The second case names gone.1, which does not exist, so the recorded
  // path is dropped and LocalArchive stays empty.
  sonabird::test::WriteAll(prefix_.driveC() / "temp" / "kept.1", "archive");
  struct Case {
    const char* recorded;
    const char* expected;
  };
  for (const Case& c : {Case{"C:\\temp\\kept.1", "C:\\temp\\kept.1"}, Case{"C:\\temp\\gone.1", ""}}) {
    SCOPED_TRACE(c.recorded);
    // The entry sits in a subkey named after the component, so it has to match Install1 in the
    // form text. It is written before the load because LocalArchive is settled there.
    foundation::WriteRegString(foundation::hkLocalMachine, record + "\\Install1", "LocalFile", c.recorded);
    TRecordingInstall::recordKey = record;
    CommandLine({"-sC:\\Dist"});
    auto form = Read();
    EXPECT_EQ(InstallOf(*form).LocalArchive, c.expected);
  }
}

TEST_F(InstallComponent, SetupFileNameForTheRestart) {
  // The second argument joins the source folder unchanged; the restart's command takes it apart.
  CommandLine({"-sC:\\Dist", "-c"});
  auto form = Read();
  TRecordingInstall& install = InstallOf(*form);
  EXPECT_EQ(install.GetSetupFileName(), "C:\\Dist\\-c");
  // Without the loading program the setup file is the running program itself, and the setup folder
  // is the program's folder although -s named C:\Dist.
  install.SetUseLoadingProgram(false);
  EXPECT_EQ(install.GetSetupFileName(), kSetupProgram);
  EXPECT_EQ(install.GetSetupDir(), "Z:\\media\\cd");
}

TEST_F(InstallComponent, SetupFileNameWithTheSelfExtractorIsIt) {
  // The -e value takes precedence over the raw second argument, which would otherwise have given
  // C:\Dist\-eSelf.exe.
  CommandLine({"-sC:\\Dist", "-eSelf.exe"});
  auto form = Read();
  EXPECT_EQ(InstallOf(*form).GetSetupFileName(), "C:\\Dist\\Self.exe");
}

// ---- The main form ----

TEST_F(InstallComponent, FirstActivationMaximisesAndRunsOnce) {
  CommandLine({"-sC:\\Dist"});
  auto form = Read();
  TRecordingInstall& install = InstallOf(*form);
  EXPECT_EQ(install.MainForm(), form.get());
  // The form's own handler, put in before the first activation by the program.
  EXPECT_TRUE(form->OnActivate);
  // Removes the "record find" left by the load, so the comparisons below see only what activation
  // does.
  installTrail.clear();
  form->Activate();
  EXPECT_EQ(installTrail, std::vector<std::string>{"process"});
  EXPECT_EQ(form->WindowState(), vcl::TWindowState::wsMaximized);
  EXPECT_TRUE(install.ActivationDone());
  // A second activation must not start the install again, so the trail stays at one entry.
  form->Activate();
  EXPECT_EQ(installTrail, std::vector<std::string>{"process"});
}

TEST_F(InstallComponent, SavedHandlerRunsFirstAndIsGivenBack) {
  CommandLine({"-sC:\\Dist"});
  auto form = std::make_unique<TMainForm>(nullptr);
  // Set before the form text is read, so the component finds a handler to save when it puts in its
  // own. The trail also shows that the handler still receives the form as sender.
  form->OnActivate = [&](vcl::TObject* sender) { installTrail.push_back(sender == form.get() ? "own" : "other"); };
  vcl::ReadRootComponent(*form, vcl::TFormText{"setup.dfm", kRecordingForm});
  installTrail.clear();
  form->Activate();
  EXPECT_EQ(installTrail, (std::vector<std::string>{"own", "process"}));
  form->Activate();
  // The third entry comes from the form's own handler alone: after the first activation it is back
  // in place and no further "process" follows.
  EXPECT_EQ(installTrail, (std::vector<std::string>{"own", "process", "own"}));
}

TEST_F(InstallComponent, WithoutRunAutomaticActivationOnlyMaximises) {
  CommandLine({"-sC:\\Dist"});
  // Both settings are off, so activation neither maximises the window nor starts the work. It
  // still counts as done.
  auto form = Read(R"(object Main: TMainForm
  object Install1: TRecordingInstall
    AutoMaximizeWindow = False
    RunAutomatic = False
  end
end
)");
  installTrail.clear();
  form->Activate();
  EXPECT_TRUE(installTrail.empty());
  EXPECT_EQ(form->WindowState(), vcl::TWindowState::wsNormal);
  EXPECT_TRUE(InstallOf(*form).ActivationDone());
}

TEST_F(InstallComponent, HiddenMainFormIsMovedOffTheScreen) {
  CommandLine({"-sC:\\Dist"});
  auto form = std::make_unique<TMainForm>(nullptr);
  // The bounds must be set before the read, because the new position is worked out from the size
  // during the load: minus twice the width gives -1280 and minus twice the height gives -960. The
  // size itself is unchanged.
  form->SetBounds(10, 20, 640, 480);
  vcl::ReadRootComponent(*form, vcl::TFormText{"setup.dfm", R"(object Main: TMainForm
  object Install1: TRecordingInstall
    HideMainForm = True
  end
end
)"});
  EXPECT_EQ(form->Left(), -1280);
  EXPECT_EQ(form->Top(), -960);
  EXPECT_EQ(form->Width(), 640);
}

TEST_F(InstallComponent, ApplicationMainFormIsPreferred) {
  TMainForm other(nullptr);
  // The application's main form is chosen over the form that owns the component, so the activation
  // handler goes on this one and the owner's stays empty.
  vcl::Application().SetMainForm(&other);
  CommandLine({"-sC:\\Dist"});
  auto form = Read();
  EXPECT_EQ(InstallOf(*form).MainForm(), &other);
  EXPECT_TRUE(other.OnActivate);
  EXPECT_FALSE(form->OnActivate);
  form.reset();
  // The install component has gone: the other form's handler is its own again.
  EXPECT_FALSE(other.OnActivate);
}

TEST_F(InstallComponent, MainFormThatGoesFirstIsForgotten) {
  auto other = std::make_unique<TMainForm>(nullptr);
  vcl::Application().SetMainForm(other.get());
  CommandLine({"-sC:\\Dist"});
  auto form = Read();
  vcl::Application().SetMainForm(nullptr);
  // The component does not own this form and must drop its pointer when the form is destroyed
  // first. MainForm then gives null and does not turn to the owning form instead.
  other.reset();
  EXPECT_EQ(InstallOf(*form).MainForm(), nullptr);
}

TEST_F(InstallComponent, NoFormToRunAutomatically) {
  CommandLine({"-sC:\\Dist"});
  // RunAutomatic is on by default and needs a form whose activation can start the work. A root
  // that is no form offers none, so the load fails; with RunAutomatic off the same root loads.
  EXPECT_THROW(Read<TPlainModule>(R"(object Main: TPlainModule
  object Install1: TRecordingInstall
  end
end
)"),
               engine::IEInstall);
  auto module = Read<TPlainModule>(R"(object Main: TPlainModule
  object Install1: TRecordingInstall
    RunAutomatic = False
  end
end
)");
  EXPECT_EQ(module->FindComponent("Install1") != nullptr, true);
}

// ---- Construction ----

TEST_F(InstallComponent, OnlyOneInstallComponentOnAForm) {
  TMainForm form(nullptr);
  engine::TInstall first(&form);
  try {
    engine::TInstall second(&form);
    ADD_FAILURE() << "accepted";
  } catch (const engine::IEInstall& e) {
    EXPECT_STREQ(e.what(),
                 "The TInstall component does not currently support the use of 2 TInstall components in the same "
                 "project");
  }
  // The refused constructor must leave the first component registered as the current one.
  EXPECT_EQ(engine::TheCustomInstall(), &first);
}

TEST_F(InstallComponent, OwnerMustBeAFormOrADataModule) {
  TComponent plain(nullptr);
  EXPECT_THROW(engine::TInstall install(&plain), engine::IEInstall);
  EXPECT_THROW(engine::TInstall install(nullptr), engine::IEInstall);
  // The refusals happen in the constructor, and neither may leave a half-built component behind as
  // the current install.
  EXPECT_EQ(engine::TheInstall(), nullptr);
  TPlainModule module(nullptr);
  EXPECT_NO_THROW(engine::TInstall install(&module));
}

TEST_F(InstallComponent, StartValues) {
  TMainForm form(nullptr);
  {
    // The inner scope ends the component while the form lives on, so the checks after it can show
    // what the destructor undoes.
    engine::TInstall install(&form);
    EXPECT_EQ(engine::TheInstall(), &install);
    EXPECT_TRUE(install.AutoMaximizeWindow());
    EXPECT_FALSE(install.HideMainForm());
    EXPECT_TRUE(install.RunAutomatic);
    EXPECT_TRUE(install.UseLoadingProgram());
    EXPECT_FALSE(install.AllowChoice);
    EXPECT_TRUE(install.AllowChangeDir);
    EXPECT_EQ(install.GroupName, "Main");
    EXPECT_EQ(install.DestDir(), "\\MyApplication");
    EXPECT_TRUE(engine::IsSpecifier<engine::TpsProgramFiles>(install.DestDirType()));
    EXPECT_TRUE(engine::IsSpecifier<engine::TpsMainArchiveFile>(install.ArchiveFileType()));
    EXPECT_EQ(install.ArchiveFile(), "");
    EXPECT_EQ(install.DistributeType(), engine::TDistributeType::dtTraditional);
    EXPECT_EQ(install.Information().CompanyName, "My Company");
    EXPECT_EQ(install.ProductName(), "My product");
    EXPECT_EQ(install.Information().Version, "1.0");
    EXPECT_EQ(install.BuildInfo().BuildDirectory, "c:\\build");
    EXPECT_EQ(install.BuildInfo().OCXName, "kwsetup");
    EXPECT_FALSE(install.BuildInfo().SignCode);
    EXPECT_EQ(install.Switches(), engine::TSwitches{});
    EXPECT_TRUE(vcl::Application().OnException);
  }
  EXPECT_EQ(engine::TheInstall(), nullptr);
  // The handler pointed at the component and went with it.
  EXPECT_FALSE(vcl::Application().OnException);
}

TEST_F(InstallComponent, DesignedFormGetsATranslatorWhenItHasNone) {
  TMainForm form(nullptr);
  form.SetDesigning(true);
  // Takes the name MainTranslator without being a translator. The component therefore still
  // creates one and has to number its name, giving MainTranslator1.
  TComponent mainTranslator(&form);
  mainTranslator.SetName("MainTranslator");
  {
    engine::TInstall install(&form);
    ASSERT_NE(install.AutoCreatedTranslator, nullptr);
    EXPECT_EQ(install.AutoCreatedTranslator->Owner(), &form);
    EXPECT_EQ(install.AutoCreatedTranslator->Name(), "MainTranslator1");
    EXPECT_FALSE(vcl::Application().OnException) << "no exception hook while designing";
    // The form owns the translator and may delete it at any time, so the component has to clear
    // its pointer when that happens.
    delete install.AutoCreatedTranslator;
    EXPECT_EQ(install.AutoCreatedTranslator, nullptr);
  }
  // This time a real translator is on the form before the component is constructed, so none is
  // created.
  foundation::TTranslator own(&form);
  engine::TInstall install(&form);
  EXPECT_EQ(install.AutoCreatedTranslator, nullptr);
}

TEST_F(InstallComponent, ApplicationExceptionsGoToTheInstallComponent) {
  CommandLine({"-sC:\\Dist"});
  auto form = Read();
  installTrail.clear();
  // Goes through the application's exception hook, which the component installed, and from there
  // to the overridden HandleException.
  vcl::Application().HandleException(form.get(), std::make_exception_ptr(vcl::Exception("Disk full")));
  EXPECT_EQ(installTrail, std::vector<std::string>{"handled Disk full"});
}

// ---- Setters ----

TEST_F(InstallComponent, MaximiseAndHideExcludeEachOther) {
  TMainForm form(nullptr);
  engine::TInstall install(&form);
  // AutoMaximizeWindow starts true, so this call must switch it off. Turning one setting on clears
  // the other, while turning one off leaves the other alone, so both can be false.
  install.SetHideMainForm(true);
  EXPECT_FALSE(install.AutoMaximizeWindow());
  install.SetAutoMaximizeWindow(true);
  EXPECT_FALSE(install.HideMainForm());
  install.SetAutoMaximizeWindow(false);
  install.SetHideMainForm(false);
  EXPECT_FALSE(install.AutoMaximizeWindow());
  EXPECT_FALSE(install.HideMainForm());
}

TEST_F(InstallComponent, StoredSettingsAreTakenAsTheyStand) {
  CommandLine({"-sC:\\Dist"});
  // While a form loads, neither property clears the other, so even a pair that the setters would
  // not allow together survives as stored.
  auto form = Read(R"(object Main: TMainForm
  object Install1: TRecordingInstall
    AutoMaximizeWindow = True
    HideMainForm = True
  end
end
)");
  EXPECT_TRUE(InstallOf(*form).AutoMaximizeWindow());
  EXPECT_TRUE(InstallOf(*form).HideMainForm());
}

TEST_F(InstallComponent, UseLoadingProgramTakesTheMainArchive) {
  TMainForm form(nullptr);
  engine::TInstall install(&form);
  // Removes the default specifier so that a plain file name can be set. Turning the loading
  // program on later has to bring the specifier back and empty the file name; turning it off
  // changes neither.
  install.SetArchiveFileType(nullptr);
  install.SetArchiveFile("other.1");
  install.SetUseLoadingProgram(false);
  EXPECT_EQ(install.ArchiveFile(), "other.1");
  install.SetUseLoadingProgram(true);
  EXPECT_TRUE(engine::IsSpecifier<engine::TpsMainArchiveFile>(install.ArchiveFileType()));
  EXPECT_EQ(install.ArchiveFile(), "");
}

TEST_F(InstallComponent, PresetupFiles) {
  TMainForm form(nullptr);
  engine::TInstall install(&form);
  // Blank and empty entries are dropped on assignment, so four lines become two, with their order
  // kept.
  vcl::TStringList list{"C:\\Eng\\CPUINF32.DLL", "  ", "", "C:\\Eng\\Cdaspi.dll"};
  install.SetPresetupFiles(list);
  EXPECT_EQ(install.PresetupFiles().Text(), "C:\\Eng\\CPUINF32.DLL\r\nC:\\Eng\\Cdaspi.dll\r\n");
  // With true, the file is skipped if its name is already listed, ignoring folder and case. With
  // false it is added regardless, which together with New.dll makes four.
  install.AddPresetupFile("D:\\Other\\cpuinf32.dll", true);
  EXPECT_EQ(install.PresetupFiles().Count(), 2);
  install.AddPresetupFile("D:\\Other\\cpuinf32.dll", false);
  install.AddPresetupFile("D:\\Other\\New.dll", true);
  EXPECT_EQ(install.PresetupFiles().Count(), 4);
}

TEST_F(InstallComponent, DistributeTypeOnlyWhileDesigning) {
  TMainForm form(nullptr);
  engine::TInstall install(&form);
  // Refused outside design mode even though dtTraditional is already the value.
  EXPECT_THROW(install.SetDistributeType(engine::TDistributeType::dtTraditional), engine::IEInstall);
  install.SetDesigning(true);
  try {
    install.SetDistributeType(engine::TDistributeType::dtWeb);
    ADD_FAILURE() << "accepted";
  } catch (const engine::IEInstallNetLocNil& e) {
    EXPECT_STREQ(e.what(),
                 "Must assign a net location via the NetLocation property before you can set the distribute type");
  }
  netlocation::TNetInstallLocation location(&form);
  // Assigning the location also makes it the default net location, and it has to come before any
  // distribute type that uses the net.
  install.SetNetLocation(&location);
  EXPECT_EQ(netlocation::DefaultNetLocation(), &location);
  install.SetDistributeType(engine::TDistributeType::dtTraditionalNet);
  EXPECT_EQ(install.DistributeType(), engine::TDistributeType::dtTraditionalNet);
  install.SetDesigning(false);
}

TEST_F(InstallComponent, RemovedNetLocationEndsTheNetDistribution) {
  CommandLine({"-sC:\\Dist"});
  // DistributeType stands before NetLocation and the form is not in design mode, yet the load
  // accepts it: the checks of SetDistributeType do not apply to stored values.
  auto form = Read(R"(object Main: TMainForm
  object Net1: TNetInstallLocation
  end
  object Install1: TRecordingInstall
    DistributeType = dtWeb
    NetLocation = Net1
  end
end
)");
  TRecordingInstall& install = InstallOf(*form);
  EXPECT_EQ(install.DistributeType(), engine::TDistributeType::dtWeb);
  EXPECT_EQ(engine::GetDistributeType(), engine::TDistributeType::dtWeb);
  EXPECT_EQ(netlocation::DefaultNetLocation(), install.NetLocation());
  // Deleting the location must clear the component's pointer and the default location, and must
  // fall back to dtTraditional, since a net distribution cannot stand without a location.
  delete form->FindComponent("Net1");
  EXPECT_EQ(install.NetLocation(), nullptr);
  EXPECT_EQ(install.DistributeType(), engine::TDistributeType::dtTraditional);
  EXPECT_EQ(netlocation::DefaultNetLocation(), nullptr);
}

// ---- Stored form ----

TEST_F(InstallComponent, StoredFormWithAGroup) {
  CommandLine({"-sC:\\Dist"});
  // Uses the real TInstall, not the recording class, so RunAutomatic is off to keep activation
  // from starting real work. Properties missing from the text, such as BuildInfo.BuildDirectory,
  // keep their constructed values.
  auto form = Read(R"(object Main: TMainForm
  object Install1: TInstall
    BuildInfo.AppName = 'Sonabird32'
    BuildInfo.SignCode = True
    Information.CompanyName = 'Quorvane'
    Information.ProductName = 'Sonabird32'
    Information.Version = '3.2'
    DestDir = '\Quorvane\Sonabird32'
    DestDirType = psProgramFiles
    GroupName = 'Program'
    InstallTypes = [itCompact, itFull]
    PresetupFiles.Strings = ('C:\Eng\CPUINF32.DLL')
    RunAutomatic = False
    UseLoadingProgram = False
  end
  object Group1: TInstallFileGroup
    Container = Install1
    GroupName = 'Help files'
    DestDir = '\Help'
    InstallTypes = [itFull]
    Order = 0
  end
end
)");
  auto* install = form->Get<engine::TInstall>("Install1");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(engine::TheCustomInstall(), install);
  EXPECT_EQ(install->BuildInfo().AppName, "Sonabird32");
  EXPECT_TRUE(install->BuildInfo().SignCode);
  EXPECT_EQ(install->BuildInfo().BuildDirectory, "c:\\build");
  EXPECT_EQ(install->Information().CompanyName, "Quorvane");
  EXPECT_EQ(engine::TheInstall()->ProductName(), "Sonabird32");
  EXPECT_EQ(install->Information().Version, "3.2");
  EXPECT_EQ(install->GroupName, "Program");
  EXPECT_EQ(install->PresetupFiles().Count(), 1);
  EXPECT_FALSE(install->UseLoadingProgram());
  EXPECT_FALSE(install->RunAutomatic);
  // itCompact is preferred to itFull when the set holds both. Group1 holds only itFull, which is
  // why it is not selected below.
  EXPECT_EQ(install->CurrentInstallType(), TInstallType::itCompact);
  EXPECT_EQ(install->InstallSource(), "C:\\Dist");
  auto* group = form->Get<engine::TInstallFileGroup>("Group1");
  EXPECT_EQ(group->Container(), install);
  // Setting Container in the group's text is enough to enter it in the component's list; nothing
  // adds it by hand.
  EXPECT_EQ(install->FileContainerCount(), 1);
  EXPECT_EQ(install->FileContainers(0), group);
  EXPECT_FALSE(group->IsSelected()) << "itFull is not the current type";
  EXPECT_TRUE(engine::IsSpecifier<engine::TpsProgramFiles>(install->DestDirType()));
}

TEST_F(InstallComponent, StoredFormWithoutDestDirTypeDropsTheDefault) {
  CommandLine({"-sC:\\Dist"});
  // A constructed component starts with the program files specifier, but a stored form that names
  // no DestDirType means there is none. DestDir is then the whole path, C:\Fixed, with no folder
  // put in front.
  auto form = Read(R"(object Main: TMainForm
  object Install1: TInstall
    DestDir = 'C:\Fixed'
  end
end
)");
  auto* install = form->Get<engine::TInstall>("Install1");
  EXPECT_EQ(install->DestDirType(), nullptr);
  EXPECT_EQ(install->GetFullDestDir(), "C:\\Fixed");
}

}  // namespace
