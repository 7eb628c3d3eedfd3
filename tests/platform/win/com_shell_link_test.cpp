/*
 * Drives the shell link object through its COM-style calls: creation by class id, setters, a query
 * for the file interface and a save. The saved link is read back with LoadShellLink, so object and
 * file format are checked together. The count of live objects must fall to zero once the pointers
 * are gone. Injected faults are shared state, which the fixture clears after each test.
 */
#include "platform/win/com_shell_link.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/shell_link.h"
#include "support/temp_prefix.h"

namespace {

using namespace win;

class ComShellLink : public sonabird::test::PrefixTest {
 protected:
  void TearDown() override { win::testing::ClearComFaults(); }
};

TEST_F(ComShellLink, TheLinkObjectSavesWhatItWasGiven) {
  ASSERT_TRUE(CreateDirectory("C:\\Links"));
  {
    // The inner block ends the life of both pointers, so the count of live objects below must be
    // zero.
    ComPtr<IShellLinkA> link;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Put()), S_OK);
    EXPECT_EQ(link->SetPath("C:\\Program Files\\Sona\\sona.exe"), S_OK);
    EXPECT_EQ(link->SetHotkey(0x0641), S_OK);
    EXPECT_EQ(link->SetArguments("-a \"b c\""), S_OK);
    EXPECT_EQ(link->SetWorkingDirectory("C:\\Program Files\\Sona"), S_OK);
    // The refused null must leave the earlier path in place, as the saved link shows when it is
    // read back.
    EXPECT_EQ(link->SetPath(nullptr), E_INVALIDARG);
    ComPtr<IPersistFile> file;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, file.Put()), S_OK);
    EXPECT_EQ(file->Save(AnsiToUtf16("C:\\Links\\Sona.lnk").c_str(), true), S_OK);
    // No folder, no file: the system's error as a result code.
    EXPECT_EQ(file->Save(AnsiToUtf16("C:\\Missing\\Sona.lnk").c_str(), true), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  }
  EXPECT_EQ(win::testing::LiveShellLinkObjects(), 0);
  const ShellLink read = LoadShellLink("C:\\Links\\Sona.lnk");
  EXPECT_EQ(read.path, "C:\\Program Files\\Sona\\sona.exe");
  EXPECT_EQ(read.hotKey, 0x0641);
  EXPECT_EQ(read.arguments, "-a \"b c\"");
  EXPECT_EQ(read.workingDirectory, "C:\\Program Files\\Sona");
}

TEST_F(ComShellLink, ResultCodesOfTheCalls) {
  // Shared by the failing calls below; it must still be null after them.
  void* p = nullptr;
  const GUID other{0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  struct Case {
    const char* label;
    HRESULT got, want;
  };
  // A real object, needed only to pass a non-null outer to the aggregation case.
  ComPtr<IUnknown> outer;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, 1, IID_IUnknown, outer.Put()), S_OK);
  // Braced initialisers are evaluated in order, so the calls run from top to bottom and the second
  // CoInitialize does come second.
  const Case cases[] = {
      {"other class", CoCreateInstance(other, nullptr, 1, IID_IShellLinkA, &p), REGDB_E_CLASSNOTREG},
      {"aggregate", CoCreateInstance(CLSID_ShellLink, outer.Get(), 1, IID_IShellLinkA, &p), CLASS_E_NOAGGREGATION},
      {"other interface", CoCreateInstance(CLSID_ShellLink, nullptr, 1, other, &p), E_NOINTERFACE},
      {"no out pointer", CoCreateInstance(CLSID_ShellLink, nullptr, 1, IID_IShellLinkA, nullptr), E_POINTER},
      {"first init", CoInitialize(nullptr), S_OK},
      {"second init", CoInitialize(nullptr), S_FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
  EXPECT_EQ(p, nullptr);
  // S_FALSE counts as a successful start too, so two calls are needed to balance the two above.
  CoUninitialize();
  CoUninitialize();
  // Released by hand, since it would otherwise live to the end of the test and be counted.
  outer.Reset();
  EXPECT_EQ(win::testing::LiveShellLinkObjects(), 0);
}

TEST_F(ComShellLink, AFailedCallAnswersItsCodeAndChangesNothing) {
  win::testing::FailComCall("SetHotkey", E_OUTOFMEMORY);
  win::testing::FailComCall("CoInitialize", E_UNEXPECTED);
  ComPtr<IShellLinkA> link;
  // Faults hit only the calls they name, so creation still succeeds.
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, 1, IID_IShellLinkA, link.Put()), S_OK);
  EXPECT_EQ(link->SetHotkey(5), E_OUTOFMEMORY);
  EXPECT_EQ(CoInitialize(nullptr), E_UNEXPECTED);
  EXPECT_EQ(ComErrorMessage(E_FAIL), "Unspecified error");
  // A code without a known text is shown as its eight hex digits.
  EXPECT_EQ(ComErrorMessage(static_cast<HRESULT>(0x80001234)), "Error 80001234");
}

}  // namespace
