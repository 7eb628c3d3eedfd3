// The registry store beside Wine's own server, on one prefix made by Wine for the suite.
// What the store wrote is checked after the server has ended, with Wine's "reg query" and
// a parser of the hive file written apart from the store's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/programs.h"
#include "platform/win/registry.h"
#include "platform/win/registry_text.h"
#include "platform/win/wine_server.h"
#include "support/temp_prefix.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::TempDir;
using sonabird::test::WriteAll;
using sonabird::test::WaitUntil;

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// What the store holds for data given to RegSetValueEx: text types in UTF-16.
std::string Stored(std::uint32_t type, const std::string& data) {
  if (!win::reg::IsStringType(type)) return data;
  const auto bytes = win::reg::Utf16Bytes(win::AnsiToUtf16(data));
  return std::string(bytes.begin(), bytes.end());
}

// The checks for tests/platform/win/wine/check_hive.py.
struct Expected {
  std::string lines;
  void Value(const std::string& key, const std::string& name, std::uint32_t type, const std::string& data) {
    lines += "value\t" + Hex(key) + "\t" + Hex(win::AnsiToUtf8(name)) + "\t" + std::to_string(type) + "\t" +
             Hex(Stored(type, data)) + "\n";
  }
  void NoValue(const std::string& key, const std::string& name) {
    lines += "novalue\t" + Hex(key) + "\t" + Hex(name) + "\n";
  }
  void NoKey(const std::string& key) { lines += "nokey\t" + Hex(key) + "\n"; }
};

win::LSTATUS Set(const std::string& key, const std::string& name, std::uint32_t type, const std::string& data) {
  win::RegKey k;
  if (const auto rc = k.Create(win::HKEY_LOCAL_MACHINE, key, win::KEY_ALL_ACCESS); rc != win::ERROR_SUCCESS) return rc;
  return win::RegSetValueEx(k.get(), name, type, data.data(), static_cast<std::uint32_t>(data.size()));
}

win::LSTATUS SetText(const std::string& key, const std::string& name, const std::string& text) {
  return Set(key, name, win::REG_SZ, text + '\0');
}

std::string Text(const std::string& key, const std::string& name) {
  return win::ReadRegText(win::HKEY_LOCAL_MACHINE, key, name).value_or("<none>");
}

class WineRegistryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!win::FindOnPath("wine") || !win::FindOnPath("wineserver")) {
      skip_ = "wine is not installed (the Debian package wine): the registry beside Wine's server is not tested";
      return;
    }
    dir_ = std::make_unique<TempDir>();
    if (Shell("timeout 600 wineboot -i") != 0 || Shell("timeout 120 wineserver -w") != 0 ||
        !fs::exists(Root() / "system.reg"))
      setupError_ = "Wine could not make the test prefix: " + ReadAll(Log());
  }

  static void TearDownTestSuite() {
    if (!dir_) return;
    Shell("wineserver -k");
    WaitUntil([] { return !win::WineServerRunning(Root()); }, std::chrono::seconds(60));
    dir_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(setupError_.empty()) << setupError_;
    win::SetCurrentPrefix(Root());
  }

  void TearDown() override {
    if (!dir_) return;
    try {
      win::ResetRegistry();
    } catch (const std::exception&) {
    }
    StopServer();
    win::testing::ClearRegistryFaults();
    win::ResetCurrentPrefix();
  }

  static fs::path Root() { return dir_->path() / "prefix"; }
  static fs::path Log() { return dir_->path() / "wine.log"; }

  // A command with the prefix, its output kept in the log (and in output when given).
  static int Shell(const std::string& command, std::string* output = nullptr) {
    const fs::path out = dir_->path() / "out.txt";
    const std::string line =
        "WINEPREFIX='" + Root().string() + "' WINEDEBUG=-all " + command + " >'" + out.string() + "' 2>&1 </dev/null";
    const int rc = std::system(line.c_str());
    const std::string text = ReadAll(out);
    WriteAll(Log(), ReadAll(Log()) + "$ " + command + "\n" + text);
    if (output) *output = text;
    return rc;
  }

  static void StopServer() {
    if (!win::WineServerRunning(Root())) return;
    Shell("wineserver -k");
    EXPECT_TRUE(WaitUntil([] { return !win::WineServerRunning(Root()); }, std::chrono::seconds(60)))
        << "the Wine server of the test prefix did not end";
  }

  // The hive file as Wine left it, read by the parser of check_hive.py.
  static void CheckSystemReg(const Expected& expected) {
    const fs::path file = dir_->path() / "expected.txt";
    WriteAll(file, expected.lines);
    std::string output;
    const std::string script = std::string(SONABIRD_SOURCE_DIR) + "/tests/platform/win/wine/check_hive.py";
    const int rc = Shell(std::string(SONABIRD_PYTHON) + " '" + script + "' '" + (Root() / "system.reg").string() +
                             "' '" + file.string() + "'",
                         &output);
    EXPECT_EQ(rc, 0) << output;
  }

  static inline std::string skip_;
  static inline std::string setupError_;
  static inline std::unique_ptr<TempDir> dir_;
};

// Every value type, a key deleted, a key deleted and made again and a value deleted,
// written while Wine's server runs: kept by the server through its end.
TEST_F(WineRegistryTest, ChangesBesideARunningServerOutliveIt) {
  const fs::path sleeper = fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "wine" / "sleeper.exe";
  struct Case {
    const char* name;
    std::function<void()> start;
  };
  const Case cases[] = {
      {"Persistent", [] { Shell("wineserver -p"); }},
      {"ProgramRuns",
       [&sleeper] {
         fs::copy_file(sleeper, Root() / "drive_c" / "windows" / "temp" / "sleeper.exe",
                       fs::copy_options::overwrite_existing);
         EXPECT_GT(win::WinExec("C:\\windows\\temp\\sleeper.exe", win::SW_HIDE), 31u);
       }},
  };
  const std::string bytes300 = [] {
    std::string b;
    for (int i = 0; i < 300; ++i) b += static_cast<char>(i * 7);
    return b;
  }();
  const struct {
    const char* name;
    std::uint32_t type;
    std::string data;
    const char* queryType;  // as "reg query" shows it; null for a type it has no name for
  } values[] = {
      {"Text", win::REG_SZ, std::string("M\xfcller \x80 \"q\" \\ end") + '\0', "REG_SZ"},
      {"", win::REG_SZ, std::string("default", 8), "REG_SZ"},
      {"Expand", win::REG_EXPAND_SZ, std::string("%TEMP%\\x", 9), "REG_EXPAND_SZ"},
      {"Multi", win::REG_MULTI_SZ, std::string("one\0two\0\0", 9), "REG_MULTI_SZ"},
      {"Blob", win::REG_BINARY, bytes300, "REG_BINARY"},
      {"EmptyBlob", win::REG_BINARY, "", "REG_BINARY"},
      {"Number", win::REG_DWORD, std::string("\xef\xbe\xad\xde", 4), "REG_DWORD"},
      {"Big", win::REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x01", 4), "REG_DWORD_BIG_ENDIAN"},
      {"Quad", win::REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), "REG_QWORD"},
      {"Nothing", win::REG_NONE, "", "REG_NONE"},
      {"Odd", 0x80000001u, "xyz", nullptr},
      {"Short dword", win::REG_DWORD, "\x01\x02", "REG_DWORD"},
      {"Quote \" and \\ and\nline", win::REG_DWORD, std::string("\x07\0\0\0", 4), "REG_DWORD"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = std::string("Software\\WineSide\\") + c.name;
    ASSERT_EQ(SetText(base + "\\Doomed", "V", "old"), 0);
    ASSERT_EQ(SetText(base + "\\Reborn", "Old", "old"), 0);
    ASSERT_EQ(SetText(base + "\\Keep", "Gone", "old"), 0);
    ASSERT_EQ(SetText(base + "\\Keep", "Stays", "old"), 0);
    win::FlushRegistry();

    c.start();
    ASSERT_TRUE(WaitUntil([] { return win::WineServerRunning(Root()); }, std::chrono::seconds(120)))
        << "no Wine server started: " << ReadAll(Log());

    for (const auto& v : values) ASSERT_EQ(Set(base + "\\Types", v.name, v.type, v.data), 0) << v.name;
    ASSERT_EQ(win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, base + "\\Doomed"), 0);
    ASSERT_EQ(win::RegDeleteKey(win::HKEY_LOCAL_MACHINE, base + "\\Reborn"), 0);
    ASSERT_EQ(SetText(base + "\\Reborn", "New", "new"), 0);
    {
      win::RegKey keep;
      ASSERT_EQ(keep.Open(win::HKEY_LOCAL_MACHINE, base + "\\Keep", win::KEY_ALL_ACCESS), 0);
      ASSERT_EQ(win::RegDeleteValue(keep.get(), "Gone"), 0);
    }
    // As at the end of the process: the store goes, the server runs on.
    win::ResetRegistry();
    ASSERT_TRUE(win::WineServerRunning(Root()));
    StopServer();

    std::string output;
    EXPECT_EQ(Shell("timeout 300 wine reg query 'HKLM\\" + base + "\\Types'", &output), 0) << output;
    for (const auto& v : values) {
      if (!v.queryType || std::string(v.name).find('\n') != std::string::npos) continue;
      EXPECT_NE(output.find(std::string(*v.name ? v.name : "(Default)") + "    " + v.queryType), std::string::npos)
          << v.name << "\n"
          << output;
    }
    EXPECT_NE(Shell("timeout 300 wine reg query 'HKLM\\" + base + "\\Doomed'"), 0);
    Shell("timeout 120 wineserver -w");

    Expected expected;
    for (const auto& v : values) expected.Value(base + "\\Types", v.name, v.type, v.data);
    expected.NoKey(base + "\\Doomed");
    expected.NoValue(base + "\\Reborn", "Old");
    expected.Value(base + "\\Reborn", "New", win::REG_SZ, std::string("new", 4));
    expected.NoValue(base + "\\Keep", "Gone");
    expected.Value(base + "\\Keep", "Stays", win::REG_SZ, std::string("old", 4));
    CheckSystemReg(expected);
  }
  // The import files are gone once the server took them.
  for (const auto& entry : fs::directory_iterator(Root() / "drive_c" / "windows" / "temp"))
    EXPECT_NE(entry.path().extension(), ".reg") << entry.path();
}

// With TMPDIR set, Wine keeps its server's folder there: a write while a Windows program
// runs must still reach that server, or the server's end takes it away.
TEST_F(WineRegistryTest, AServerUnderTmpdirIsFoundAndKeepsTheWrite) {
  const fs::path privateTmp = dir_->path() / "tmp";
  fs::create_directories(privateTmp);
  sonabird::test::ScopedEnv tmpdir("TMPDIR", privateTmp.c_str());
  // Whatever fails, the server under the private folder ends before TMPDIR is restored.
  const std::unique_ptr<const char, void (*)(const char*)> serverGone("", [](const char*) {
    Shell("wineserver -k");
    Shell("timeout 120 wineserver -w");
  });
  const std::string key = "Software\\WineSide\\Tmpdir";
  fs::copy_file(fs::path(SONABIRD_BINARY_DIR) / "fixtures" / "wine" / "sleeper.exe",
                Root() / "drive_c" / "windows" / "temp" / "sleeper.exe", fs::copy_options::overwrite_existing);
  ASSERT_GT(win::WinExec("C:\\windows\\temp\\sleeper.exe", win::SW_HIDE), 31u);
  const auto socketUnderTmpdir = [&] {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(privateTmp, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().filename() == "socket") return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil(socketUnderTmpdir, std::chrono::seconds(120)))
      << "no Wine server started under TMPDIR: " << ReadAll(Log());
  EXPECT_TRUE(win::WineServerRunning(Root()));

  ASSERT_EQ(SetText(key, "Written", "while it ran"), 0);
  win::FlushRegistry();
  std::string output;
  EXPECT_EQ(Shell("timeout 300 wine reg query 'HKLM\\" + key + "' /v Written", &output), 0) << output;
  EXPECT_NE(output.find("while it ran"), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(privateTmp) && socketUnderTmpdir()) << "the sleeping program ended too early";

  StopServer();
  win::ResetRegistry();
  EXPECT_EQ(Shell("timeout 300 wine reg query 'HKLM\\" + key + "' /v Written", &output), 0) << output;
  EXPECT_NE(output.find("while it ran"), std::string::npos) << output;
  StopServer();
}

// A program started and waited for writes through Wine; the store sees it afterwards,
// and what the store wrote before and after stays.
TEST_F(WineRegistryTest, WhatAWaitedProgramWroteIsSeenAndOursStays) {
  const std::string key = "Software\\WineSide\\Waited";
  ASSERT_EQ(SetText(key, "Ours", "before"), 0);
  const auto started = win::WinExecAndWait(
      "C:\\windows\\system32\\reg.exe add HKLM\\Software\\WineSide\\Waited /v Theirs /d fromwine /f", win::SW_HIDE);
  ASSERT_GT(started, 31u);
  EXPECT_FALSE(win::WineServerRunning(Root()));
  EXPECT_EQ(Text(key, "Theirs"), "fromwine");
  EXPECT_EQ(Text(key, "Ours"), "before");
  ASSERT_EQ(SetText(key, "After", "after"), 0);
  win::ResetRegistry();

  Expected expected;
  expected.Value(key, "Ours", win::REG_SZ, std::string("before", 7));
  expected.Value(key, "Theirs", win::REG_SZ, std::string("fromwine", 9));
  expected.Value(key, "After", win::REG_SZ, std::string("after", 6));
  CheckSystemReg(expected);
}

// A library's self-registration runs in a Windows process under Wine: its result comes
// back whole, the windows stay alive meanwhile, nothing waits for Wine's server, and what
// the library wrote is seen once the server has ended; what we wrote meanwhile stays.
TEST_F(WineRegistryTest, ALibraryRegistersInAWindowsProcess) {
  const std::string folder = "C:\\SelfReg";
  ASSERT_TRUE(win::CreateDirectory(folder));
  const fs::path dll = *win::ResolvePath(folder) / "selfreg.dll";
  fs::copy_file(std::string(SONABIRD_BINARY_DIR) + "/fixtures/wine/selfreg.dll", dll);
  const auto library = win::ProductLibrary::Load(folder + "\\selfreg.dll");
  ASSERT_TRUE(library);
  ASSERT_EQ(SetText("Software\\WineSide\\Log", "File1", "before"), 0);
  int pumped = 0;
  win::SetWaitPump([&] { ++pumped; });
  EXPECT_EQ(library->DllRegisterServer().result, static_cast<std::int32_t>(0x80040200u));
  // Written while the helper's server runs: handed to it.
  ASSERT_EQ(SetText("Software\\WineSide\\Log", "Between", "between"), 0);
  EXPECT_EQ(library->DllUnregisterServer().result, 0);
  win::SetWaitPump(nullptr);
  EXPECT_GT(pumped, 0) << "the windows stood still while Wine worked";
  EXPECT_TRUE(win::WineServerRunning(Root())) << "nothing waits for the server's end";
  win::EndRegistrations();
  ASSERT_TRUE(WaitUntil([] { return !win::WineServerRunning(Root()); }, std::chrono::seconds(120)));
  win::ReloadRegistry();
  EXPECT_EQ(Text("Software\\WineSide\\SelfReg", "Done"), "unregistered");
  EXPECT_EQ(Text("Software\\WineSide\\Log", "Between"), "between");
  EXPECT_TRUE(fs::exists(Root() / "drive_c" / "windows" / "KestrineRegServer64.exe"));
  // What is written afterwards reaches the hive.
  ASSERT_EQ(SetText("Software\\WineSide\\SelfReg", "After", "after"), 0);
  ASSERT_EQ(SetText("Software\\WineSide\\Log", "File2", "after"), 0);
  win::ResetRegistry();
  Expected expected;
  expected.Value("Software\\WineSide\\Log", "File1", win::REG_SZ, std::string("before", 7));
  expected.Value("Software\\WineSide\\Log", "File2", win::REG_SZ, std::string("after", 6));
  expected.Value("Software\\WineSide\\Log", "Between", win::REG_SZ, std::string("between", 8));
  expected.Value("Software\\WineSide\\SelfReg", "Done", win::REG_SZ, std::string("unregistered", 13));
  expected.Value("Software\\WineSide\\SelfReg", "After", win::REG_SZ, std::string("after", 6));
  CheckSystemReg(expected);
}

// A library that ends the helper under Wine gives no result, and the answer says how the
// helper ended; the next registration gets a helper of its own and its real result.
TEST_F(WineRegistryTest, ALibraryThatEndsTheHelperGivesNoResult) {
  const std::string folder = "C:\\SelfDie";
  ASSERT_TRUE(win::CreateDirectory(folder));
  for (const char* name : {"dying.dll", "selfreg.dll"})
    fs::copy_file(std::string(SONABIRD_BINARY_DIR) + "/fixtures/wine/" + name, *win::ResolvePath(folder) / name);
  const auto dying = win::ProductLibrary::Load(folder + "\\dying.dll");
  const auto selfreg = win::ProductLibrary::Load(folder + "\\selfreg.dll");
  ASSERT_TRUE(dying && selfreg);
  const win::ExportAnswer died = dying->DllRegisterServer();
  EXPECT_EQ(died.result, std::nullopt);
  EXPECT_NE(died.failure.find("KestrineRegServer64.exe ended with exit code 3"), std::string::npos) << died.failure;
  EXPECT_EQ(selfreg->DllRegisterServer().result, static_cast<std::int32_t>(0x80040200u));
  win::EndRegistrations();
  ASSERT_TRUE(WaitUntil([] { return !win::WineServerRunning(Root()); }, std::chrono::seconds(120)));
}

// A journal folded already and put back cut at 80%, after Wine wrote the hive from the
// folded file: recovery sets it aside, and Wine's own "reg query" finds the later value and
// Wine's own change, not the journal's.
TEST_F(WineRegistryTest, AFoldedJournalPutBackIsNotLaidOverWhatWineWrote) {
  const std::string key = "Software\\WineSide\\Stale";
  const fs::path journal = Root() / "system.reg.journal";
  ASSERT_EQ(SetText(key, "Entries", "4"), 0);
  ASSERT_EQ(win::RegFlushKey(win::HKEY_LOCAL_MACHINE), 0);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(SetText(key, "Key" + std::to_string(i), std::string(120, 'k')), 0);
    ASSERT_EQ(win::RegFlushKey(win::HKEY_LOCAL_MACHINE), 0);
  }
  std::string folded;
  win::testing::AfterHiveFolded([&] { folded = ReadAll(journal); });
  win::FlushRegistry();
  win::testing::AfterHiveFolded({});
  ASSERT_FALSE(folded.empty());
  ASSERT_EQ(SetText(key, "Entries", "8"), 0);
  win::ResetRegistry();
  std::string output;
  ASSERT_EQ(Shell("timeout 300 wine reg add 'HKLM\\" + key + "' /v Wine /d w /f", &output), 0) << output;
  ASSERT_EQ(Shell("timeout 120 wineserver -w"), 0);
  ASSERT_NE(ReadAll(Root() / "system.reg").find("\"Wine\"=\"w\""), std::string::npos);

  WriteAll(journal, folded.substr(0, folded.size() * 8 / 10));
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(win::RecoverPrefix());
  win::ResetRegistry();
  const std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("set aside as " + journal.string() + ".stale"), std::string::npos) << told;
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(Shell("timeout 300 wine reg query 'HKLM\\" + key + "'", &output), 0) << output;
  EXPECT_NE(output.find("Entries    REG_SZ    8"), std::string::npos) << output;
  EXPECT_NE(output.find("Wine    REG_SZ    w"), std::string::npos) << output;
  StopServer();
  fs::remove(journal.string() + ".stale");
}

}  // namespace
