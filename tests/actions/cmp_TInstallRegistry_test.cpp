/*
 * Processes registry components read from a stored form, then checks both the values they wrote
 * and the log kept for the uninstaller below the product's Uninstall key. ReadForm builds the form
 * with a handler that notes each entry it is asked about and can decline one. ReadValue fetches
 * what was written, LogValue what was logged. The components share one log counter, so the order
 * of the Process calls decides which RegistryKey number each gets.
 */
#include "actions/cmp_TInstallRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "actions_fixture.h"
#include "engine/routines_ExpandPaths.h"
#include "foundation/routines_API.h"
#include "foundation/routines_Registry.h"
#include "foundation/routines_Strings.h"
#include "platform/vcl/registry.h"
#include "platform/win/registry.h"

namespace {

using actions::TInstallRegistry;
using actions::TRegistryEntry;
using foundation::hkLocalMachine;
using sonabird::test::TActionForm;

// The last part must equal Information.ProductName in kForm. The leading backslash lets the text
// follow "HKLM" directly when a key is refused.
constexpr const char* kU = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sonabird32";

// One component per key form and root; the first carries every kind of entry.
constexpr std::string_view kForm = R"(object Main: TActionForm
  object Install1: TInstall
    Information.CompanyName = 'Quorvane'
    Information.ProductName = 'Sonabird32'
    Information.Version = '3.2'
    RunAutomatic = False
    UseLoadingProgram = False
  end
  object RegAbsolute: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'Path'
        PathSpecifier = psProgramFiles
        Text = '%P\Quorvane (100%%)'
      end
      item
        EntryType = retInteger
        Ident = 'Count'
        Integer = -7
      end
      item
        Boolean = True
        EntryType = retBoolean
        Ident = 'Enabled'
      end
      item
        EntryType = retText
        Ident = ''
        Text = 'Default'
      end>
    Key = '\SOFTWARE\Quorvane\Tools\'
    KeySpecifierType = ksAbsolute
    RootKey = hkCurrentUser
    OnBeforeWriteEntry = BeforeWrite
  end
  object RegCompany: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'Name'
        Text = 'company'
      end>
    Key = ''
    KeySpecifierType = ksCompanyName
  end
  object RegProduct: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'Name'
        Text = 'product'
      end>
    Key = ''
    KeySpecifierType = ksProductName
    RootKey = hkCurrentUser
  end
  object RegVersion: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = 'Name'
        Text = 'version'
      end>
    Key = ''
    KeySpecifierType = ksVersion
  end
  object RegClasses: TInstallRegistry
    Container = Install1
    Entries = <
      item
        EntryType = retText
        Ident = ''
        Text = 'Sonabird32.Track'
      end>
    Key = '.cda'
    KeySpecifierType = ksAbsolute
    RootKey = hkClassesRoot
  end
end
)";

// What a registry value holds, read by the class library's registry object.
struct Stored {
  // Stays false for a missing key or value, which tells an absent value from an empty text or a
  // zero.
  bool exists = false;
  vcl::TRegDataType type = vcl::TRegDataType::rdUnknown;
  std::string text;
  int number = 0;
};

// Fills either number or text and leaves the other at its default, so a test can compare both
// fields whatever the type.
Stored ReadValue(win::HKEY root, const std::string& key, const std::string& name) {
  vcl::TRegistry reg;
  reg.SetRootKey(root);
  Stored s;
  if (!reg.OpenKeyReadOnly(key) || !reg.ValueExists(name)) return s;
  s.exists = true;
  s.type = reg.GetDataType(name);
  if (s.type == vcl::TRegDataType::rdInteger)
    s.number = reg.ReadInteger(name);
  else
    s.text = reg.ReadString(name);
  return s;
}

std::string LogValue(const std::string& key, const std::string& name) {
  std::string value;
  foundation::ReadRegString(hkLocalMachine, std::string(kU) + "\\RegistryKeys" + key, name, value, "<none>");
  return value;
}

class InstallRegistry : public sonabird::test::ActionsTest {
 protected:
  std::unique_ptr<TActionForm> ReadForm() {
    return Read<TActionForm>(kForm, [this](TActionForm& f) {
      // Only RegAbsolute names this handler in kForm, so the other components never add to asked.
      f.PublishMethod<actions::TBeforeWriteEntry>(
          "BeforeWrite", [this](actions::TCustomInstallRegistry*, TRegistryEntry* e, bool& Continue) {
            // Noted before the decision, so a declined entry appears in the list too.
            asked.push_back(e->Ident());
            if (e->Ident() == declined) Continue = false;
          });
    });
  }
  std::vector<std::string> asked;
  // Must match no Ident in the form. An empty string would not do, because it names the default
  // value of a key and would decline that entry.
  std::string declined = "<none>";
};

TEST_F(InstallRegistry, KeyFormsRootsAndEntryTypes) {
  auto form = ReadForm();
  // This order gives the log numbers checked below: RegAbsolute becomes RegistryKey1 and
  // RegClasses RegistryKey5.
  for (const char* name : {"RegAbsolute", "RegCompany", "RegProduct", "RegVersion", "RegClasses"})
    form->Get<TInstallRegistry>(name)->Process();
  // Needed for the expected text: with "C:\Program Files" here, '%P\Quorvane (100%%)' becomes
  // "C:\Program Files\Quorvane (100%)", the doubled percent sign giving a single one.
  const std::string programFiles = engine::GetProgramFilesDir();
  struct Case {
    win::HKEY root;
    std::string key, name;
    vcl::TRegDataType type;
    std::string text;
    int number;
  };
  using enum vcl::TRegDataType;
  // The stored key '\SOFTWARE\Quorvane\Tools\' is expected without its closing backslash, and the
  // Boolean True as the integer 1. The last two rows look for the one value RegClasses writes,
  // first through HKEY_CLASSES_ROOT and then at its place below HKEY_LOCAL_MACHINE.
  const Case cases[] = {
      {win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "Path", rdString, programFiles + "\\Quorvane (100%)", 0},
      {win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "Count", rdInteger, "", -7},
      {win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "Enabled", rdInteger, "", 1},
      {win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "", rdString, "Default", 0},
      // A named key form is always below HKEY_LOCAL_MACHINE unless the form says otherwise.
      {win::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Quorvane", "Name", rdString, "company", 0},
      {win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Sonabird32", "Name", rdString, "product", 0},
      {win::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Quorvane\\Sonabird32\\3.2", "Name", rdString, "version", 0},
      {win::HKEY_CLASSES_ROOT, ".cda", "", rdString, "Sonabird32.Track", 0},
      {win::HKEY_LOCAL_MACHINE, "\\Software\\Classes\\.cda", "", rdString, "Sonabird32.Track", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.name);
    const Stored s = ReadValue(c.root, c.key, c.name);
    // A missing value ends the test here, since comparing the defaults of Stored would say nothing
    // useful.
    ASSERT_TRUE(s.exists);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.number, c.number);
  }
  // The handler is asked once per entry, in the form's order; the closing empty string is the
  // entry for the key's default value.
  EXPECT_EQ(asked, (std::vector<std::string>{"Path", "Count", "Enabled", ""}));

  // The log: one numbered key per component, in processing order, with its root's ordinal.
  struct LogCase {
    std::string key, name, value;
  };
  // "Entries" at the log's root is a value counting the logged components, while below a
  // RegistryKey it is a subkey holding that component's entries.
  const LogCase log[] = {
      {"", "Entries", "5"},
      {"\\RegistryKey1", "Key", "\\SOFTWARE\\Quorvane\\Tools"},
      {"\\RegistryKey1\\Entries", "Path", programFiles + "\\Quorvane (100%)"},
      // Every entry is logged as text: a number as its (empty) Text.
      {"\\RegistryKey1\\Entries", "Count", ""},
      {"\\RegistryKey1\\Entries", "", "Default"},
      {"\\RegistryKey2", "Key", "\\SOFTWARE\\Quorvane"},
      {"\\RegistryKey3", "Key", "\\SOFTWARE\\Quorvane\\Sonabird32"},
      {"\\RegistryKey4", "Key", "\\SOFTWARE\\Quorvane\\Sonabird32\\3.2"},
      {"\\RegistryKey5", "Key", ".cda"},
  };
  for (const LogCase& c : log) EXPECT_EQ(LogValue(c.key, c.name), c.value) << c.key << " " << c.name;
  // RegCompany and RegVersion set no RootKey in the form and are expected with the local machine
  // root.
  const int roots[] = {foundation::hkCurrentUser, foundation::hkLocalMachine, foundation::hkCurrentUser,
                       foundation::hkLocalMachine, foundation::hkClassesRoot};
  // Log keys count from 1 and the array from 0, hence n - 1. The default -1 shows up in the
  // failure text when Root is missing.
  for (int n = 1; n <= 5; ++n)
    EXPECT_EQ(foundation::ReadRegInteger(
                  hkLocalMachine, std::string(kU) + "\\RegistryKeys\\RegistryKey" + std::to_string(n), "Root", -1),
              roots[n - 1])
        << n;

  // A second run goes on with the numbering.
  form->Get<TInstallRegistry>("RegCompany")->Process();
  // RegCompany is already logged as RegistryKey2, yet its second run takes a new number instead of
  // reusing the old one: the count goes from 5 to 6.
  EXPECT_EQ(LogValue("", "Entries"), "6");
  EXPECT_EQ(LogValue("\\RegistryKey6", "Key"), "\\SOFTWARE\\Quorvane");
}

TEST_F(InstallRegistry, DeclinedEntriesAreNotWrittenButLogged) {
  declined = "Count";
  auto form = ReadForm();
  auto* reg = form->Get<TInstallRegistry>("RegAbsolute");
  // Takes the place of the form's own handler and declines every entry, whatever its Ident.
  reg->OnBeforeWriteEntry = [](actions::TCustomInstallRegistry*, TRegistryEntry*, bool& Continue) { Continue = false; };
  reg->Process();
  EXPECT_FALSE(ReadValue(win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "Path").exists);
  EXPECT_EQ(LogValue("\\RegistryKey1", "Key"), "\\SOFTWARE\\Quorvane\\Tools");
  EXPECT_EQ(LogValue("\\RegistryKey1\\Entries", "Enabled"), "");
  EXPECT_EQ(LogValue("\\RegistryKey1\\Entries", "Path"), engine::GetProgramFilesDir() + "\\Quorvane (100%)");
}

TEST_F(InstallRegistry, ADeclinedEntryIsSkippedAlone) {
  declined = "Count";
  auto form = ReadForm();
  form->Get<TInstallRegistry>("RegAbsolute")->Process();
  EXPECT_FALSE(ReadValue(win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "Count").exists);
  // Enabled follows Count in the form, so finding it shows that a refusal does not end the loop
  // over the entries.
  EXPECT_TRUE(ReadValue(win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "Enabled").exists);
}

TEST_F(InstallRegistry, AComponentWithoutEntriesIsLoggedWithItsKey) {
  auto form = ReadForm();
  auto* reg = form->Get<TInstallRegistry>("RegVersion");
  // The form stores one entry for this component; clearing the collection leaves only its key to
  // log.
  reg->Entries().Clear();
  reg->Process();
  EXPECT_EQ(LogValue("\\RegistryKey1", "Key"), "\\SOFTWARE\\Quorvane\\Sonabird32\\3.2");
  vcl::TRegistry r;
  r.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // The Entries subkey is made only when there is an entry to put in it.
  EXPECT_FALSE(r.KeyExists(std::string(kU) + "\\RegistryKeys\\RegistryKey1\\Entries"));
}

// The component is logged before its key is tried: the uninstaller passes over what is not there.
TEST_F(InstallRegistry, AKeyThatCannotBeCreatedStopsWithTheComponentAndKey) {
  auto form = ReadForm();
  // Refused without the closing backslash that the form stores, since the component asks for the
  // key in its trimmed form.
  win::testing::RefuseKey("HKCU\\SOFTWARE\\Quorvane\\Tools");
  try {
    form->Get<TInstallRegistry>("RegAbsolute")->Process();
    FAIL() << "no error";
  } catch (const actions::IERegistryEntry& e) {
    EXPECT_STREQ(e.what(), "RegAbsolute cannot create the key \\SOFTWARE\\Quorvane\\Tools in the registry");
  }
  // The log is there although Process threw, which proves that it was written before the key was
  // tried.
  EXPECT_EQ(LogValue("\\RegistryKey1", "Key"), "\\SOFTWARE\\Quorvane\\Tools");
}

// Nothing is written before the component is logged: a log that cannot be written stops it
// with none of its values in the registry, where the uninstaller would never find them.
TEST_F(InstallRegistry, NoValueIsWrittenBeforeTheComponentIsLogged) {
  // The two faults strike the log differently, one at its key and one at the saving of the hive,
  // but must end in the same exception.
  const struct {
    const char* what;
    std::function<void()> fault;
  } cases[] = {
      {"the uninstall key refused", [] { win::testing::RefuseKey(std::string("HKLM") + kU); }},
      {"a full disk", [] { win::testing::FailHiveWrites(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The form is read while the registry still works, so the fault can only hit Process.
    auto form = ReadForm();
    c.fault();
    EXPECT_THROW(form->Get<TInstallRegistry>("RegAbsolute")->Process(), foundation::EIRCannotWriteValue);
    // Faults are lifted before the check, so that a value missing below was truly not written
    // rather than merely unreadable.
    win::testing::ClearRegistryFaults();
    EXPECT_FALSE(ReadValue(win::HKEY_CURRENT_USER, "\\SOFTWARE\\Quorvane\\Tools", "Path").exists);
    // The handler was not called either: Process stopped before it reached the first entry.
    EXPECT_TRUE(asked.empty());
  }
}

// An entry a handler adds while the component is written is written and logged with it.
TEST_F(InstallRegistry, AnEntryAddedWhileWritingIsLoggedToo) {
  auto form = ReadForm();
  auto* reg = form->Get<TInstallRegistry>("RegCompany");
  // The handler runs for "Name" first and adds an entry, then runs again for "Added" itself. The
  // flag kept in the lambda makes that second call do nothing; without it each new entry would add
  // another.
  reg->OnBeforeWriteEntry = [added = false](actions::TCustomInstallRegistry* r, TRegistryEntry*, bool&) mutable {
    if (!std::exchange(added, true)) r->Entries().AddText("Added", "late");
  };
  reg->Process();
  // Finding the value shows that the loop over the entries also reaches those appended while it
  // runs.
  EXPECT_EQ(ReadValue(win::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Quorvane", "Added").text, "late");
  EXPECT_EQ(LogValue("\\RegistryKey1\\Entries", "Added"), "late");
}

TEST_F(InstallRegistry, AUnreadableLogCountStopsTheLog) {
  auto form = ReadForm();
  // Puts a text where the log keeps its number of components. Process must raise then, because
  // counting from 1 again could overwrite the record of an earlier component.
  foundation::WriteRegString(hkLocalMachine, std::string(kU) + "\\RegistryKeys", "Entries", "many");
  EXPECT_THROW(form->Get<TInstallRegistry>("RegCompany")->Process(), vcl::EConvertError);
}

// ---- Settings ----

TEST_F(InstallRegistry, KeySpecifierRules) {
  auto form = ReadForm();
  auto* reg = form->Get<TInstallRegistry>("RegAbsolute");
  // Leaving the absolute form clears the key and moves the root from hkCurrentUser, as stored, to
  // hkLocalMachine.
  reg->SetKeySpecifierType(actions::ksProductName);
  EXPECT_EQ(reg->Key(), "");
  EXPECT_EQ(reg->RootKey, hkLocalMachine);
  // A named form derives its key from the install component, so a key set meanwhile is dropped.
  // The full key is built from the company and product names, "Quorvane" and "Sonabird32".
  reg->SetKey("\\Ignored");
  EXPECT_EQ(reg->Key(), "");
  EXPECT_EQ(reg->GetFullKey(), "\\SOFTWARE\\Quorvane\\Sonabird32");
  reg->SetKeySpecifierType(actions::ksAbsolute);
  // The absolute form accepts a key again, and GetFullKey gives it without the closing backslash.
  reg->SetKey("\\Taken\\");
  EXPECT_EQ(reg->GetFullKey(), "\\Taken");

  // Without the install component the named forms are refused; a named form falls back.
  reg->SetKeySpecifierType(actions::ksVersion);
  // The type is ksVersion at this point. Once the install component is gone there is no version to
  // build a key from, so the type returns to ksAbsolute with an empty key.
  delete form->FindComponent("Install1");
  EXPECT_EQ(reg->KeySpecifierType(), actions::ksAbsolute);
  EXPECT_EQ(reg->Key(), "");
  try {
    reg->SetKeySpecifierType(actions::ksCompanyName);
    FAIL() << "no error";
  } catch (const actions::IEInstallRegistry& e) {
    EXPECT_STREQ(e.what(), "There is no TInstall component in your project");
  }
  // The refused call must leave the type as it was before.
  EXPECT_EQ(reg->KeySpecifierType(), actions::ksAbsolute);
}

TEST_F(InstallRegistry, EntrySettersChooseTheType) {
  auto form = ReadForm();
  auto* reg = form->Get<TInstallRegistry>("RegCompany");
  // Read from the form: the stored type stands, whatever order the values came in.
  EXPECT_EQ(form->Get<TInstallRegistry>("RegAbsolute")->Entries().GetItem(2).EntryType(), actions::retBoolean);

  // The reference is still used after another entry is added further down, so the collection has
  // to keep its entries at fixed addresses.
  TRegistryEntry& e = reg->Entries().AddText("Folder", "x");
  EXPECT_EQ(e.EntryType(), actions::retText);
  e.SetInteger(3);
  EXPECT_EQ(e.EntryType(), actions::retInteger);
  e.SetBoolean(false);
  EXPECT_EQ(e.EntryType(), actions::retBoolean);
  // Setting a specifier turns the entry back into a text entry and replaces "x" with the
  // specifier's own sign, "%p".
  e.SetPathSpecifier(engine::StandardSpecifier<engine::TpsWindow>());
  EXPECT_EQ(e.EntryType(), actions::retText);
  EXPECT_EQ(e.Text(), "%p");
  // The sign is expanded only when the value is asked for; Text keeps "%p" itself.
  EXPECT_EQ(e.GetValueText(), foundation::RemoveBackslash(foundation::GetWindowsDir()));

  // A specifier that goes leaves the entry with its type and text.
  delete engine::StandardSpecifier<engine::TpsWindow>();
  EXPECT_EQ(e.PathSpecifier(), nullptr);
  // With no specifier left to expand it, the sign comes out unchanged.
  EXPECT_EQ(e.GetValueText(), "%p");

  // A copy takes every value without choosing again.
  TRegistryEntry& copy = reg->Entries().Add();
  // Leaves a text entry that also holds the integer 9. A copy that went through SetInteger last
  // would end as retInteger, so this pair shows that Assign carries the type over as it stands.
  e.SetInteger(9);
  e.SetEntryType(actions::retText);
  copy.Assign(e);
  EXPECT_EQ(copy.EntryType(), actions::retText);
  EXPECT_EQ(copy.Integer(), 9);
  EXPECT_EQ(copy.Ident(), "Folder");
}

TEST_F(InstallRegistry, ListAndCollectionRefuseBlanks) {
  EXPECT_THROW(actions::InstallRegistryList().Add(nullptr), actions::IEInstallRegistryList);
  EXPECT_THROW(actions::TRegistryEntries(nullptr), actions::IERegistryEntries);
  // The list is shared by the whole program, so the test compares with the count found at the
  // start instead of expecting zero.
  int before = actions::InstallRegistryList().Count();
  {
    auto form = ReadForm();
    // One for each of the five TInstallRegistry objects in kForm; they leave the list when the
    // form is destroyed at the end of the block.
    EXPECT_EQ(actions::InstallRegistryList().Count(), before + 5);
  }
  EXPECT_EQ(actions::InstallRegistryList().Count(), before);
}

}  // namespace
