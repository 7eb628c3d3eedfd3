/*
 * Checks how path specifiers are created, registered, looked up, expanded and loaded from form
 * text. Constructing an install object on a form fills two process-wide lists with the fourteen
 * standard specifiers, which the form then owns and which leave the lists when destroyed. Later
 * tests find a specifier by class, validate it against a component and ask it for a path drawn
 * from the registry, the component's container or the current install. Because the lists are
 * shared, the counts hold only if each test starts with them empty, so every form must be gone by
 * the end of its test.
 */
#include "engine/cmp_TPathSpecifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/routines_ExpandPaths.h"
#include "foundation/routines_Registry.h"
#include "path_fixture.h"

namespace {

using engine::StandardPathSpecList;
using engine::TCustomPathSpecifier;
using sonabird::test::PathTest;
using sonabird::test::TFakeInstall;
using sonabird::test::TPathTestForm;
using sonabird::test::TPathTestObject;

// Creation order, not alphabetical: psMainArchiveFile and psWindow close the list. Tests pair
// these names by index with StandardSpecifierClasses() and with the class names in
// StoredSpecifiers(), so all three must change together.
const std::vector<std::string> kStandardNames = {"psBDEDLL",           "psCommonFiles",  "psContainerArchiveFile",
                                                 "psContainerDestDir", "psDesktopMenu",  "psInstallSource",
                                                 "psMainInstall",      "psProgramFiles", "psProgramMenu",
                                                 "psStartMenu",        "psStartupMenu",  "psSystem",
                                                 "psMainArchiveFile",  "psWindow"};

// Keeps the owner's component order, so comparing the result with a list also checks the sequence
// of creation.
std::vector<std::string> ComponentNames(const vcl::TComponent& owner) {
  std::vector<std::string> names;
  for (int i = 0; i < owner.ComponentCount(); ++i) names.push_back(owner.Components(i)->Name());
  return names;
}

// Needs a live form that already holds the standard specifiers, because FindByClass throws when
// nothing matches. The reference is valid only as long as that form.
template <class T>
TCustomPathSpecifier& Standard() {
  return *StandardPathSpecList().FindByClass(T::StaticClass());
}

class PathSpecifiers : public PathTest {};

TEST_F(PathSpecifiers, FirstInstallObjectOfTheProcessBringsTheStandardSpecifiersOnce) {
  TPathTestForm form(nullptr);
  auto* first = new TPathTestObject(&form);
  first->SetName("First");
  std::vector<std::string> expected = kStandardNames;
  // The specifiers are inserted while the install object is still being constructed, so the object
  // itself comes fifteenth, after all of them.
  expected.push_back("First");
  EXPECT_EQ(ComponentNames(form), expected);
  const auto classes = engine::StandardSpecifierClasses();
  for (std::size_t i = 0; i < classes.size(); ++i) {
    EXPECT_EQ(&form.Components(static_cast<int>(i))->ClassType(), classes[i]) << kStandardNames[i];
    EXPECT_EQ(StandardPathSpecList().Items(static_cast<int>(i)), form.Components(static_cast<int>(i)));
  }

  // Neither this form nor another one gets a second set.
  new TPathTestObject(&form);
  // Fourteen specifiers plus two install objects make 16; a second set would give 30.
  EXPECT_EQ(form.ComponentCount(), 16);
  TPathTestForm other(nullptr);
  new TPathTestObject(&other);
  // The check for existing specifiers covers the whole process rather than one form, so this form
  // holds just its install object.
  EXPECT_EQ(other.ComponentCount(), 1);
  EXPECT_EQ(engine::PathSpecifierList().Count(), 14);
}

TEST_F(PathSpecifiers, OnlyFormsAndDataModulesReceiveThem) {
  vcl::TComponent plainOwner(nullptr);
  new TPathTestObject(&plainOwner);
  // A bare TComponent as owner triggers no creation, so the count of 1 is the install object
  // alone.
  EXPECT_EQ(plainOwner.ComponentCount(), 1);
  TPathTestObject ownerless(nullptr);
  EXPECT_EQ(engine::PathSpecifierList().Count(), 0);
}

// Only the classes the process lacks are made; a taken name leaves nothing behind.
TEST_F(PathSpecifiers, CreationSkipsPresentClassesAndRefusesTakenNames) {
  TPathTestForm form(nullptr);
  auto* system = engine::CreatePathSpecifier(&form, engine::TpsSystem::StaticClass(), true);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->Name(), "psSystem");
  // With true as the last argument, a class that already exists anywhere in the process gives null
  // instead of a second instance.
  EXPECT_EQ(engine::CreatePathSpecifier(&form, engine::TpsSystem::StaticClass(), true), nullptr);

  TPathTestForm other(nullptr);
  StandardPathSpecList().CreateStandardSpecifiers(nullptr, &other, true);
  // psSystem already lives on the first form, so 14 - 1 = 13 are made here.
  EXPECT_EQ(other.ComponentCount(), 13);
  EXPECT_EQ(other.FindComponent("psSystem"), nullptr);

  // Passing false skips the check for an existing class, so creation goes ahead and fails on the
  // name psSystem, already used in this form. The unchanged counts below show that the half-made
  // component left both the form and the list.
  EXPECT_THROW(engine::CreatePathSpecifier(&form, engine::TpsSystem::StaticClass(), false), vcl::EComponentError);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(engine::PathSpecifierList().Count(), 14);
  // Without an owner nothing is created, even though false would allow duplicates.
  StandardPathSpecList().CreateStandardSpecifiers(nullptr, nullptr, false);
  EXPECT_EQ(engine::PathSpecifierList().Count(), 14);
}

TEST_F(PathSpecifiers, ListsFindByClassAndForgetDestroyedSpecifiers) {
  TPathTestForm form(nullptr);
  auto* user = new engine::TPathSpecifier(&form);
  auto* system = engine::CreatePathSpecifier(&form, engine::TpsSystem::StaticClass(), false);
  EXPECT_EQ(StandardPathSpecList().FindByClass(engine::TpsSystem::StaticClass()), system);
  // Lookup accepts descendants: asking for the base class finds the psSystem instance.
  EXPECT_EQ(StandardPathSpecList().FindByClass(engine::TStandardPathSpecifier::StaticClass()), system);
  // Both specifiers descend from TCustomPathSpecifier; the one registered first is returned.
  EXPECT_EQ(engine::PathSpecifierList().FindByClass(TCustomPathSpecifier::StaticClass()), user);
  EXPECT_EQ(StandardPathSpecList().Count(), 1);

  // Destruction alone takes the specifier off both lists, so the lookup below has nothing left to
  // find.
  delete system;
  EXPECT_EQ(engine::PathSpecifierList().Count(), 1);
  try {
    StandardPathSpecList().FindByClass(engine::TpsSystem::StaticClass());
    // Reached only if the call above did not throw. The try block is used instead of EXPECT_THROW
    // so that the message can be compared too.
    ADD_FAILURE();
  } catch (const engine::IEPathSpecifier& e) {
    EXPECT_EQ(e.Message(), "Could not find the path specifier");
  }
  try {
    engine::PathSpecifierList().Add(nullptr);
    ADD_FAILURE();
  } catch (const engine::IEPathSpecifierList& e) {
    EXPECT_EQ(e.Message(), "Tried to add a nil object to the path specifier list");
  }
}

TEST_F(PathSpecifiers, UserDefinedSpecifierAsksItsHandler) {
  TPathTestForm form(nullptr);
  // Lives on the stack although the form owns it, so it must be declared after the form: it is
  // then destroyed first and detaches itself before the form frees its remaining components.
  engine::TPathSpecifier tools(&form);
  auto* object = new TPathTestObject(&form);
  object->SetName("Obj");
  EXPECT_EQ(tools.GetPath(*object), "");
  EXPECT_EQ(tools.GetDescription(), "My cool new path specifier");
  tools.Description = "Tools";
  EXPECT_EQ(tools.GetComponentDescription(*object), "Tools");
  // The handler receives the component being resolved and an initially empty string to fill in.
  // For Obj it yields "E:\" + "Obj".
  tools.OnGetPath = [](vcl::TComponent* c, std::string& path) {
    EXPECT_EQ(path, "");
    path = "E:\\" + c->Name();
  };
  EXPECT_EQ(tools.GetPath(*object), "E:\\Obj");
}

TEST(PathVariable, ExpandsPercentP) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A single left-to-right pass: %p in either case becomes the path, a percent sign before another
  // character is dropped and that character kept, and a final percent sign stays. In "%%p" the
  // first two characters give "%", so the p that follows is plain text and the result is "%p".
  const Case cases[] = {
      {"%p\\bin", "C:\\App\\bin"},
      {"%P", "C:\\App"},
      {"%x", "x"},
      {"%%p", "%p"},
      {"100%", "100"},
      {"a%%b", "a%b"},
      {"plain", "plain"},
      {"%p;%p", "C:\\App;C:\\App"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine::TPathSpecifier::ExpandPathVariable(c.text, "C:\\App"), c.expected) << c.text;
}

// The install component, a file group with an archive, a file in it, and an orphan.
class StandardSpecifiers : public PathTest {
 protected:
  // Builds the chain file_ -> group_ -> install_ and leaves orphan_ without a container. The
  // folders end in a backslash on purpose, so that the tests can see it removed.
  StandardSpecifiers() {
    install_->SetName("Install1");
    install_->SetDestDir("C:\\Program Files\\Sonabird\\");
    group_->SetName("Group1");
    group_->SetContainer(install_);
    group_->SetDestDir("C:\\Program Files\\Sonabird\\Data\\");
    // Lets group_ serve as a container for psContainerArchiveFile; a container without this flag
    // is refused.
    group_->fileRelated = true;
    group_->archiveFile = "D:\\Setup\\group.1\\";
    file_->SetName("File1");
    file_->SetContainer(group_);
    orphan_->SetName("Orphan");
    plain_.SetName("Plain");
  }
  // Member order matters: the form must exist before its components, and creating install_ on it
  // brings the standard specifiers that Standard<T>() looks up.
  TPathTestForm form_{nullptr};
  TPathTestObject* install_ = new TPathTestObject(&form_);
  TPathTestObject* group_ = new TPathTestObject(&form_);
  TPathTestObject* file_ = new TPathTestObject(&form_);
  TPathTestObject* orphan_ = new TPathTestObject(&form_);
  // A component that is not an install object, for the refusal cases. Being a value member
  // declared after form_, it is destroyed before the form and so is not freed twice.
  engine::TPathSpecifier plain_{&form_};
};

TEST_F(StandardSpecifiers, EachGivesItsFolderWithoutTrailingBackslash) {
  // While this object is in scope the specifiers see an install component; without it
  // psInstallSource, psMainInstall and psMainArchiveFile refuse to expand.
  TFakeInstall install(*install_);
  install.installSource = "D:\\Setup\\";
  struct Case {
    TCustomPathSpecifier& specifier;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Standard<engine::TpsBDEDLL>(), "C:\\Program Files\\Borland\\Common Files\\BDE"},
      {Standard<engine::TpsCommonFiles>(), "C:\\Program Files\\Common Files"},
      {Standard<engine::TpsContainerArchiveFile>(), "D:\\Setup\\group.1"},
      {Standard<engine::TpsContainerDestDir>(), "C:\\Program Files\\Sonabird\\Data"},
      {Standard<engine::TpsDesktopMenu>(), UserProfile() + "\\Desktop"},
      {Standard<engine::TpsInstallSource>(), "D:\\Setup"},
      {Standard<engine::TpsMainInstall>(), "C:\\Program Files\\Sonabird"},
      {Standard<engine::TpsProgramFiles>(), "C:\\Program Files"},
      {Standard<engine::TpsProgramMenu>(), StartMenu() + "\\Programs"},
      {Standard<engine::TpsStartMenu>(), StartMenu()},
      {Standard<engine::TpsStartupMenu>(), StartMenu() + "\\Programs\\StartUp"},
      {Standard<engine::TpsSystem>(), "C:\\windows\\system32"},
      {Standard<engine::TpsMainArchiveFile>(), "D:\\Setup\\files.1"},
      {Standard<engine::TpsWindow>(), "C:\\windows"},
  };
  for (const auto& c : cases) {
    // file_ suits all fourteen: its container is file related and it is not the install itself.
    EXPECT_NO_THROW(c.specifier.Validate(*file_)) << c.specifier.Name();
    EXPECT_EQ(c.specifier.GetPath(*file_), c.expected) << c.specifier.Name();
  }
}

TEST_F(StandardSpecifiers, DatabaseEngineFolderIsTheFirstOfItsSearchPath) {
  struct Case {
    const char* dllPath;
    const char* expected;
  };
  // The text before the first semicolon is taken as it stands, so "C:\BDE\" keeps its backslash
  // and a leading semicolon gives an empty path. Only a wholly empty value falls back to the
  // program files folder.
  const Case cases[] = {
      {"C:\\BDE\\;C:\\Other", "C:\\BDE\\"},
      {"C:\\Only", "C:\\Only"},
      {";C:\\Second", ""},
      {"", "F:\\Apps\\Borland\\Common Files\\BDE"},
  };
  // A drive used by no other case makes the fallback recognisable. Its trailing backslash must not
  // be doubled when the rest is appended.
  foundation::WriteRegString(foundation::hkLocalMachine, engine::CurrentVersionKey, "ProgramFilesDir", "F:\\Apps\\");
  for (const auto& c : cases) {
    foundation::WriteRegString(foundation::hkLocalMachine, "\\Software\\Borland\\Database Engine", "DLLPath",
                               c.dllPath);
    // The same specifier instance answers differently after each write, so the registry value has
    // to be read on every call and not cached.
    EXPECT_EQ(Standard<engine::TpsBDEDLL>().GetPath(*file_), c.expected) << c.dllPath;
  }
}

TEST_F(StandardSpecifiers, MainArchiveIsTheSelfExtractorOrFilesOne) {
  TFakeInstall install(*install_);
  install.installSource = "D:";
  auto& archive = Standard<engine::TpsMainArchiveFile>();
  // With no e switch the archive is files.1, joined to "D:" with a single backslash.
  EXPECT_EQ(archive.GetPath(*file_), "D:\\files.1");
  install.switches['e'] = "setup.exe";
  EXPECT_EQ(archive.GetPath(*file_), "D:\\setup.exe");
  // Surrounding blanks are kept in the path; they matter only for deciding whether the name is
  // blank.
  install.switches['e'] = " Setup.exe ";
  EXPECT_EQ(archive.GetPath(*file_), "D:\\ Setup.exe ");
  // A switch that is present but blank raises an error rather than falling back to files.1.
  for (const char* blank : {"", "  "}) {
    install.switches['e'] = blank;
    try {
      archive.GetPath(*file_);
      ADD_FAILURE() << "'" << blank << "'";
    } catch (const engine::IEInstall& e) {
      EXPECT_EQ(e.Message(),
                "You forgot to pass in the name of the self-extracting executable. Usage example: \"-eSetup.exe\"");
    }
  }
}

TEST_F(StandardSpecifiers, RefusalsNameTheComponent) {
  // fileRelated is left unset here, which is what makes Loose fail although it does have a
  // container.
  auto* plainGroup = new TPathTestObject(&form_);
  auto* inPlainGroup = new TPathTestObject(&form_);
  inPlainGroup->SetName("Loose");
  inPlainGroup->SetContainer(plainGroup);
  struct Case {
    TCustomPathSpecifier& specifier;
    vcl::TComponent& component;
    bool withInstall;
    const char* message;
  };
  // Messages are compared in full, including the dd prefixes that differ from the specifiers' own
  // names. The last case refuses the install component because psMainInstall stands for that
  // component's own folder.
  const std::vector<Case> cases = {
      {Standard<engine::TpsContainerArchiveFile>(), plain_, true,
       "Plain must be a TInstallObject to use the psContainerArchiveFile path specifier"},
      {Standard<engine::TpsContainerArchiveFile>(), *orphan_, true,
       "Cannot use ddContainerArchiveFile for Orphan unless you assign a Container"},
      {Standard<engine::TpsContainerArchiveFile>(), *inPlainGroup, true,
       "Cannot use the ddContainerArchiveFile path specifier for Loose because the Container is not a TFileRelated "
       "descendant"},
      {Standard<engine::TpsContainerDestDir>(), plain_, true,
       "Plain must be a TInstallObject to use the psContainerDestDir path specifier"},
      {Standard<engine::TpsContainerDestDir>(), *orphan_, true,
       "Cannot use ddContainerDestDir for Orphan unless you assign a Container"},
      {Standard<engine::TpsInstallSource>(), *file_, false,
       "There is no TInstall component so the path specifier could not be expanded for File1"},
      {Standard<engine::TpsMainInstall>(), *file_, false,
       "There is no TInstall component so the path specifier could not be expanded for File1"},
      {Standard<engine::TpsMainArchiveFile>(), *file_, false,
       "There is no TInstall component so the path specifier could not be expanded for File1"},
      {Standard<engine::TpsMainInstall>(), *install_, true,
       "Cannot use the ddMainInstallDir path specifier for a TInstall component"},
  };
  for (const auto& c : cases) {
    // Recreated for each case, so cases with withInstall false run with no install at all. It has
    // to outlive both calls below.
    std::unique_ptr<TFakeInstall> install;
    if (c.withInstall) install = std::make_unique<TFakeInstall>(*install_);
    // GetPath must refuse with the same message as Validate, so callers that skip Validate are
    // still stopped.
    for (bool viaGetPath : {false, true}) {
      try {
        if (viaGetPath)
          c.specifier.GetPath(c.component);
        else
          c.specifier.Validate(c.component);
        ADD_FAILURE() << c.message;
      } catch (const engine::IEPathSpecifier& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
  }
}

// Outside reading a refused specifier is never stored.
TEST_F(StandardSpecifiers, SettingARefusedDestDirTypeKeepsTheOldOne) {
  // Makes install_ the current install, so psMainInstall is refused for being applied to the
  // install itself and not for want of one.
  TFakeInstall install(*install_);
  auto& programFiles = Standard<engine::TpsProgramFiles>();
  install_->SetDestDirType(&programFiles);
  EXPECT_THROW(install_->SetDestDirType(&Standard<engine::TpsMainInstall>()), engine::IEPathSpecifier);
  // Validation comes before the assignment: install_ keeps its earlier specifier and orphan_ stays
  // at null.
  EXPECT_EQ(install_->DestDirType(), &programFiles);
  EXPECT_THROW(orphan_->SetDestDirType(&Standard<engine::TpsContainerDestDir>()), engine::IEPathSpecifier);
  EXPECT_EQ(orphan_->DestDirType(), nullptr);
}

TEST_F(StandardSpecifiers, ContainerDestinationDescribesTheGroup) {
  auto& destDir = Standard<engine::TpsContainerDestDir>();
  group_->groupName = "MainExecutables";
  // The description names the container of the component passed in: its groupName if set,
  // otherwise its component name, as with Install1 below. Where there is no container the text
  // turns generic instead of throwing, unlike GetPath.
  EXPECT_EQ(destDir.GetComponentDescription(*file_), "Path of the <MainExecutables> group");
  EXPECT_EQ(destDir.GetComponentDescription(*group_), "Path of the <Install1> group");
  EXPECT_EQ(destDir.GetComponentDescription(plain_), "Path of the group (container)");
  EXPECT_EQ(destDir.GetComponentDescription(*orphan_), "Path of the group (container)");
  EXPECT_EQ(Standard<engine::TpsWindow>().GetComponentDescription(*file_), "Path of the Windows directory");
}

// ---- Stored forms ----

std::string StoredSpecifiers() {
  // Must follow the order of kStandardNames, since one index picks both. The first pass yields
  // "object psBDEDLL: TpsBDEDLL".
  const char* classes[] = {"TpsBDEDLL",          "TpsCommonFiles",   "TpsContainerArchiveFile", "TpsContainerDestDir",
                           "TpsDesktopMenu",     "TpsInstallSource", "TpsMainInstall",          "TpsProgramFiles",
                           "TpsProgramMenu",     "TpsStartMenu",     "TpsStartupMenu",          "TpsSystem",
                           "TpsMainArchiveFile", "TpsWindow"};
  std::string text;
  for (std::size_t i = 0; i < std::size(classes); ++i)
    text += "  object " + kStandardNames[i] + ": " + classes[i] + "\n  end\n";
  return text;
}

class StoredPathSpecifiers : public PathTest {
 protected:
  static std::unique_ptr<TPathTestForm> Read(const std::string& text) {
    return vcl::CreateRootComponent<TPathTestForm>(vcl::TFormText{"paths.dfm", text});
  }
};

TEST_F(StoredPathSpecifiers, StoredSpecifiersAreUsedAndNoneAreAdded) {
  // The specifiers come before Install1 in the text, so they are all present when the first
  // install object is built. Group1 names psContainerDestDir before its Container; outside reading
  // that order would be refused.
  auto form = Read("object Form: TPathTestForm\n" + StoredSpecifiers() + R"(  object psTools: TPathSpecifier
    Description = 'Tools folder'
    OnGetPath = GetToolsPath
  end
  object Install1: TPathTestObject
    DestDir = '\Sonabird'
    DestDirType = psProgramFiles
  end
  object Group1: TPathTestObject
    DestDirType = psContainerDestDir
    Container = Install1
    DestDir = '\Data'
  end
  object Tools1: TPathTestObject
    Container = Group1
    DestDirType = psTools
    DestDir = '\Bin'
  end
end)");
  // 14 standard specifiers, psTools and 3 install objects make 18; the full list counts the 15
  // specifiers, the standard list leaves out psTools.
  EXPECT_EQ(form->ComponentCount(), 18);
  EXPECT_EQ(engine::PathSpecifierList().Count(), 15);
  EXPECT_EQ(StandardPathSpecList().Count(), 14);
  EXPECT_EQ(form->Get<TPathTestObject>("Install1")->GetFullDestDir(), "C:\\Program Files\\Sonabird");
  // Resolved through the container: Install1 gives "C:\Program Files" + "\Sonabird", and Group1
  // adds "\Data".
  EXPECT_EQ(form->Get<TPathTestObject>("Group1")->GetFullDestDir(), "C:\\Program Files\\Sonabird\\Data");
  auto* tools = form->Get<TPathTestObject>("Tools1");
  // The folder comes from the form's GetToolsPath handler, not from Group1, even though Group1 is
  // the container.
  EXPECT_EQ(tools->GetFullDestDir(), "E:\\Tools\\Tools1\\Bin");
  EXPECT_EQ(tools->DestDirType()->GetDescription(), "Tools folder");

  // A second form relies on the first one's specifiers.
  auto second = Read(R"(object Second: TPathTestForm
  object Other1: TPathTestObject
    DestDir = 'C:\Other\'
  end
end)");
  EXPECT_EQ(second->ComponentCount(), 1);
  // With no DestDirType the stored folder is used by itself, less its trailing backslash.
  EXPECT_EQ(second->Get<TPathTestObject>("Other1")->GetFullDestDir(), "C:\\Other");
}

// The first install object read makes them, so later references find them by name.
TEST_F(StoredPathSpecifiers, FormWithoutSpecifiersGetsThemBeforeItsFirstInstallObject) {
  // psWindow is referenced but never declared in this text; it resolves because constructing App1
  // adds the standard specifiers to the form.
  auto form = Read(R"(object Form: TPathTestForm
  object App1: TPathTestObject
    DestDirType = psWindow
    DestDir = '\App'
  end
end)");
  std::vector<std::string> expected = kStandardNames;
  expected.push_back("App1");
  EXPECT_EQ(ComponentNames(*form), expected);
  EXPECT_EQ(form->Get<TPathTestObject>("App1")->GetFullDestDir(), "C:\\windows\\App");
}

}  // namespace
