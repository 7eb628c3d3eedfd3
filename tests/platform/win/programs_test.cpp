// Export tables of product libraries and the start of Windows programs.
#include "platform/win/programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/win/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/files.h"
#include "platform/win/prefix.h"
#include "platform/win/registry.h"
#include "platform/win/wine_server.h"
#include "support/temp_prefix.h"
#include "support/wait_until.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::PrefixTest;
using sonabird::test::ScopedEnv;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

fs::path Fixture(const char* folder, const char* name) {
  return fs::path(SONABIRD_BINARY_DIR) / "fixtures" / folder / name;
}

// A file that cannot be opened gives an empty vector rather than an error, so callers must check
// what they got.
Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PeExports, NamesComeFromTheExportTable) {
  struct Case {
    const char* folder;
    const char* file;
    Names names;
  };
  const Case cases[] = {
      {"com", "server32.dll", {"DllRegisterServer", "DllUnregisterServer"}},
      {"com", "server64.dll", {"DllRegisterServer", "DllUnregisterServer"}},
      {"com", "plain32.dll", {"PlainFunction"}},
      {"version", "noresource32.exe", {}},  // no export directory at all
  };
  for (const Case& c : cases) {
    // An image that can be read but exports nothing gives an empty list; only an unreadable one
    // gives no value at all.
    const auto names = win::PeExportNames(ReadBytes(Fixture(c.folder, c.file)));
    ASSERT_TRUE(names) << c.file;
    EXPECT_EQ(*names, c.names) << c.file;
  }
}

TEST(PeExports, DamagedImagesAreRefusedWithoutReadingPastThem) {
  const Bytes image = ReadBytes(Fixture("com", "server32.dll"));
  // The patched header bytes below lie at 0x3c to 0x3f, so an empty or tiny fixture must stop the
  // test here.
  ASSERT_GT(image.size(), 512u);
  EXPECT_FALSE(win::PeExportNames(Bytes{}));
  EXPECT_FALSE(win::PeExportNames(Bytes{'M', 'Z'}));
  // Every cut of the image either loses its export table or keeps all of it.
  for (std::size_t size = 0; size < image.size(); size += 7) {
    // Each cut is a vector of exactly its own size, so a read past the end leaves the allocation,
    // where a memory checker can see it. Steps of 7 also give odd sizes that end in the middle of
    // a field.
    const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    const auto names = win::PeExportNames(cut);
    if (names) {
      EXPECT_EQ(*names, (Names{"DllRegisterServer", "DllUnregisterServer"})) << size;
    }
  }
  // A header offset that points past the end.
  Bytes bad = image;
  // Little-endian, the four bytes make 0x7fffffff, the largest signed 32-bit value: adding even a
  // small header offset to it would overflow signed arithmetic.
  bad[0x3c] = 0xff;
  bad[0x3d] = 0xff;
  bad[0x3e] = 0xff;
  bad[0x3f] = 0x7f;
  EXPECT_FALSE(win::PeExportNames(bad));
}

// A PE32 library whose nameCount export names all point at one string of nameLength
// letters: a few kilobytes of file that name far more text than they hold.
Bytes SharedNameLibrary(std::uint32_t nameCount, std::uint32_t nameLength) {
  // The 4-byte signature and the 20-byte file header put the optional header at 0x58. Its 0xE0
  // bytes end at 0x138, and the single 40-byte section header there ends at 0x160, well before the
  // section's start at 0x200.
  constexpr std::uint32_t kPe = 0x40, kOptional = kPe + 24, kSectionTable = kOptional + 0xE0;
  // The name pointers follow the 40-byte export directory, at 0x228.
  constexpr std::uint32_t kSection = 0x200, kNames = kSection + 40;
  // With 3 names the text starts at 552 + 12 = 564, and 100 letters with their null make an image
  // of 665 bytes.
  const std::uint32_t text = kNames + 4 * nameCount;
  Bytes image(text + nameLength + 1, 0);
  // Writes byte by byte in little-endian order, so neither alignment nor the byte order of the
  // host matters.
  const auto put32 = [&image](std::uint32_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  image[0] = 'M';
  image[1] = 'Z';
  put32(0x3c, kPe);
  std::memcpy(image.data() + kPe, "PE\0\0", 4);
  // One write fills two 16-bit fields: the machine in the low half and the section count in the
  // high half.
  put32(kPe + 4, 0x014c | (1u << 16));  // machine, one section
  put32(kPe + 20, 0xE0);                // size of the optional header
  put32(kOptional, 0x10b);
  put32(kOptional + 92, 16);  // data directories
  // The first data directory is the export table: its address, then its size.
  put32(kOptional + 96, kSection);
  put32(kOptional + 100, 40);
  const auto sectionSize = static_cast<std::uint32_t>(image.size()) - kSection;
  // Virtual address and file offset are the same for this section, as are both sizes. An address
  // in the image can therefore be used as an index into the vector, which keeps the other offsets
  // here simple.
  put32(kSectionTable + 8, sectionSize);
  put32(kSectionTable + 12, kSection);
  put32(kSectionTable + 16, sectionSize);
  put32(kSectionTable + 20, kSection);
  // In the export directory, offset 24 holds the number of names and offset 32 the address of the
  // table of name pointers.
  put32(kSection + 24, nameCount);
  put32(kSection + 32, kNames);
  for (std::uint32_t i = 0; i < nameCount; ++i) put32(kNames + 4 * i, text);
  // The vector was filled with zeros and has one byte beyond the letters, so the string is already
  // terminated.
  std::fill_n(image.begin() + text, nameLength, std::uint8_t{'A'});
  return image;
}

TEST(PeExports, NamesBeyondWhatTheLoaderTakesAreRefused) {
  struct Case {
    std::uint32_t nameCount, nameLength;
    bool read;
  } cases[] = {
      {3, 100, true},       {1, 0xFFFF, true}, {1, 0x10000, false},  // longer than the loader's counted strings
      {300, 1000, false},                                            // far more text than the file holds
      {40000, 4000, false},                                          // gigabytes before names were capped
  };
  for (const Case& c : cases) {
    // For 300 names of 1000 letters the file has 552 + 1200 + 1001 = 2753 bytes but would yield
    // 300,000 letters. The accepted case of 3 times 100 yields 300 letters from 665 bytes.
    const auto names = win::PeExportNames(SharedNameLibrary(c.nameCount, c.nameLength));
    EXPECT_EQ(names.has_value(), c.read) << c.nameCount << " x " << c.nameLength;
    // The expected list is built only for cases meant to be read; for the largest one it would
    // itself take 160 million letters.
    if (names && c.read) {
      EXPECT_EQ(*names, Names(c.nameCount, std::string(c.nameLength, 'A')));
    }
  }
}

class ProductLibraries : public PrefixTest {
 protected:
  // Copies a built fixture into C:\App and returns its Windows path. The name there is free to
  // differ from the fixture's, so one fixture can stand for several libraries in a test.
  std::string Install(const char* file, const std::string& dest) {
    fs::path linux = *win::ResolvePath("C:\\App");
    fs::create_directories(linux);
    fs::copy_file(Fixture("com", file), linux / dest, fs::copy_options::overwrite_existing);
    return "C:\\App\\" + dest;
  }
  // Answers set for a library path are kept outside the fixture and would otherwise carry over
  // into the next test.
  void TearDown() override { win::testing::ClearRegisterServerResults(); }
};

TEST_F(ProductLibraries, LoadingAnswersWithTheLastError) {
  const std::string server = Install("server32.dll", "server.dll");
  WriteAll(*win::ResolvePath("C:\\App\\text.dll"), "no program");
  struct Case {
    std::string path;
    bool loads;
    std::uint32_t error;
  };
  const Case cases[] = {
      {server, true, 0},
      {"c:\\app\\SERVER.DLL", true, 0},
      {"C:\\App\\missing.dll", false, win::ERROR_FILE_NOT_FOUND},
      {"C:\\App\\text.dll", false, win::ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    // Load must leave 0 on success and a code that tells a missing file from one that is no
    // program, so an error left by the previous case has to go first.
    win::SetLastError(0);
    EXPECT_EQ(win::ProductLibrary::Load(c.path).has_value(), c.loads) << c.path;
    EXPECT_EQ(win::GetLastError(), c.error) << c.path;
  }
}

// Without Wine the helper waits in RunOnce for Wine's next start of the prefix; a
// registration that never ran is withdrawn by the unregistration, which otherwise fails.
TEST_F(ProductLibraries, WithoutWineRegistrationsWaitInRunOnce) {
  const auto server64 = win::ProductLibrary::Load(Install("server64.dll", "server.dll"));
  const auto server32 = win::ProductLibrary::Load(Install("server32.dll", "Old Server.dll"));
  ASSERT_TRUE(server64 && server32);
  const std::string windows = win::GetWindowsDirectory();
  const std::string runOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  const auto entry = [&](const char* name) {
    return win::ReadRegText(win::HKEY_LOCAL_MACHINE, runOnce, name).value_or("<none>");
  };
  EXPECT_EQ(server64->DllRegisterServer().result, 0);
  EXPECT_EQ(server32->DllRegisterServer().result, 0);
  EXPECT_EQ(entry("KestrineRegServer"), "\"" + windows + "\\KestrineRegServer64.exe\" \"C:\\App\\server.dll\"");
  // The first entry already holds the plain name, so the second gets a number behind it. The
  // helper follows the library's own width, 32 or 64 bits, and the quotes keep "Old Server.dll"
  // one argument.
  EXPECT_EQ(entry("KestrineRegServer1"),
            "\"" + windows + "\\KestrineRegServer32.exe\" \"C:\\App\\Old Server.dll\"");
  for (const char* helper : {"KestrineRegServer64.exe", "KestrineRegServer32.exe"}) {
    // Registering also puts the helper into the Windows folder, and it must be the built one byte
    // for byte, since the entry starts it from there.
    const std::string bytes = ReadAll(*win::ResolvePath(windows + "\\" + helper));
    EXPECT_EQ(bytes, ReadAll(fs::path(SONABIRD_BINARY_DIR) / "regserver" / helper)) << helper;
  }

  // This takes back only the entry of its own library. The second call below finds no waiting
  // entry and so has to report failure.
  EXPECT_EQ(server64->DllUnregisterServer().result, 0);
  EXPECT_EQ(entry("KestrineRegServer"), "<none>");
  EXPECT_NE(entry("KestrineRegServer1"), "<none>");
  EXPECT_NE(server64->DllUnregisterServer().result, 0);  // registered under Wine: cannot be undone without it
}

TEST_F(ProductLibraries, ARecorderSeesTheHelperStart) {
  const auto server = win::ProductLibrary::Load(Install("server64.dll", "server.dll"));
  ASSERT_TRUE(server);
  std::vector<win::testing::LaunchRecord> starts;
  win::testing::SetLauncher([&](const win::testing::LaunchRecord& r) { starts.push_back(r); });
  // The answer is keyed by a lower-case path although the library was loaded as C:\App\server.dll,
  // so the match ignores case.
  win::testing::SetRegisterServerAnswer("c:\\app\\server.dll", {7, {}});
  // The results are kept and the launcher is taken out before anything is checked: the recorder
  // refers to the local list, and a failed assertion would return while it was still set.
  const std::optional<std::int32_t> registered = server->DllRegisterServer().result;
  const std::optional<std::int32_t> unregistered = server->DllUnregisterServer().result;
  win::testing::SetLauncher({});
  EXPECT_EQ(registered, 7);
  EXPECT_EQ(unregistered, 7);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].program, win::GetWindowsDirectory() + "\\KestrineRegServer64.exe");
  EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"C:\\App\\server.dll"}));
  // Unregistering starts the same helper with /u in front of the path.
  EXPECT_EQ(starts[1].arguments, (std::vector<std::string>{"/u", "C:\\App\\server.dll"}));
}

TEST_F(ProductLibraries, RegistrationNeedsTheExport) {
  const auto server = win::ProductLibrary::Load(Install("server64.dll", "server.dll"));
  const auto plain = win::ProductLibrary::Load(Install("plain32.dll", "plain.dll"));
  ASSERT_TRUE(server && plain);
  EXPECT_TRUE(server->HasExport("DllRegisterServer"));
  EXPECT_FALSE(server->HasExport("dllregisterserver"));  // exports match exactly
  EXPECT_EQ(server->DllRegisterServer().result, 0);
  // HasExport itself sets the last error when the name is absent, so the old value is cleared
  // before the call that is tested.
  win::SetLastError(0);
  EXPECT_FALSE(plain->HasExport("DllRegisterServer"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);
  EXPECT_NE(plain->DllRegisterServer().result, 0);
  // A set answer replaces the 0 the same library gave above.
  win::testing::SetRegisterServerAnswer("c:\\app\\server.dll", {5, {}});
  EXPECT_EQ(server->DllRegisterServer().result, 5);
}

// A stand-in for wine that serves as the registration helper: it notes each start and each
// request, and answers a request only once the file "go" is there (or after half a minute).
// PATH then holds only its own folder, so every other program is named by its full path.
void WriteServingWine(const fs::path& bin, const fs::path& log, const fs::path& go) {
  const std::string wait =
      "n=0; while [ ! -e '" + go.string() + "' ] && [ $n -lt 600 ]; do /bin/sleep 0.05; n=$((n+1)); done\n";
  // The eval picks the last argument. With /serve the script says ready, then answers each line it
  // reads with one 0, so a caller can pair requests and answers by order. Any other start handles
  // a single request and ends.
  WriteAll(bin / "wine", "#!/bin/sh\necho start >> '" + log.string() +
                             "'\n"
                             "eval last=\\${$#}\n"
                             "if [ \"$last\" = /serve ]; then\n"
                             "  echo ready\n"
                             "  while IFS= read -r line; do echo \"$line\" >> '" +
                             log.string() + "'; " + wait +
                             "  echo 0; done\n"
                             "else\n" +
                             wait + "  echo 0\nfi\n");
  fs::permissions(bin / "wine", fs::perms::owner_all);
}

// Under wine one helper serves every registration of the run, and while it works the wait
// pump runs: the windows repaint and a Cancel is seen before the registration has ended.
TEST_F(ProductLibraries, UnderWineOneHelperServesAndTheWindowsStayAlive) {
  const auto server = win::ProductLibrary::Load(Install("server64.dll", "server.dll"));
  const auto other = win::ProductLibrary::Load(Install("server64.dll", "other.dll"));
  ASSERT_TRUE(server && other);
  // Wine leaves this file in a prefix it has set up, so the prefix looks like one already in use.
  WriteAll(prefix_.root() / ".update-timestamp", "1700000000\n");
  const fs::path bin = prefix_.outside() / "bin";
  const fs::path log = prefix_.outside() / "wine.log";
  const fs::path go = prefix_.outside() / "go";
  WriteServingWine(bin, log, go);
  int pendingPumps = 0;
  // The user's Cancel, clicked while the helper works, lets it answer.
  win::SetWaitPump([&] {
    // The log must name a library, because the start line alone does not mean that a request is
    // waiting. Creating go makes the condition false from then on, so the count ends at exactly 1;
    // without a pump it would stay 0 and the script would sit out its time limit.
    if (fs::exists(log) && ReadAll(log).find("C:\\App\\") != std::string::npos && !fs::exists(go)) {
      ++pendingPumps;
      WriteAll(go, "");
    }
  });
  std::optional<std::int32_t> results[3];
  {
    ScopedEnv path("PATH", bin.c_str());
    results[0] = server->DllRegisterServer().result;
    results[1] = other->DllRegisterServer().result;
    results[2] = server->DllUnregisterServer().result;
    win::EndRegistrations();
  }
  // The pump refers to locals of this test, so it must be gone before the test returns.
  win::SetWaitPump(nullptr);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(pendingPumps, 1) << "the pump did not run while the helper worked";
  // One start line for three requests shows that the helper was reused; r marks a registration and
  // u an unregistration.
  EXPECT_EQ(ReadAll(log), "start\nr C:\\App\\server.dll\nr C:\\App\\other.dll\nu C:\\App\\server.dll\n");
}

// A helper that a library takes down never answers: the registration says how the helper
// ended instead of a result the library never gave, and the next one starts a new helper.
TEST_F(ProductLibraries, AHelperThatEndsGivesNoResultButHowItEnded) {
  const auto dying = win::ProductLibrary::Load(Install("server64.dll", "dying.dll"));
  const auto server = win::ProductLibrary::Load(Install("server64.dll", "server.dll"));
  ASSERT_TRUE(dying && server);
  WriteAll(prefix_.root() / ".update-timestamp", "1700000000\n");
  const fs::path bin = prefix_.outside() / "bin";
  const fs::path log = prefix_.outside() / "wine.log";
  const struct {
    const char* what;
    const char* death;  // what the stand-in does for the dying library
    const char* told;
  } cases[] = {
      {"exits", "exit 3", "ended with exit code 3 before the library's function returned"},
      {"killed", "kill -KILL $$", "was killed by signal 9 (Killed) before the library's function returned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(log);
    // The case branch ends the script before its echo 0, so the request for dying.dll gets no
    // answer line. In the kill case $$ is the script's own process, which makes the signal the
    // cause of its end.
    WriteAll(bin / "wine", "#!/bin/sh\necho start >> '" + log.string() +
                               "'\n"
                               "echo ready\n"
                               "while IFS= read -r line; do\n"
                               "  case \"$line\" in *dying.dll) " +
                               c.death +
                               ";; esac\n"
                               "  echo 0\n"
                               "done\n");
    fs::permissions(bin / "wine", fs::perms::owner_all);
    win::ExportAnswer died, next;
    {
      ScopedEnv path("PATH", bin.c_str());
      // The order matters: the first call loses the helper, and only the second can show that a
      // new one is started.
      died = dying->DllRegisterServer();
      next = server->DllRegisterServer();
      win::EndRegistrations();
    }
    // A missing result keeps the helper's end apart from a code the library returned; the text
    // then names the helper and its exit code or signal.
    EXPECT_EQ(died.result, std::nullopt);
    EXPECT_EQ(died.failure, "the registration helper " + win::GetWindowsDirectory() + "\\KestrineRegServer64.exe " +
                                c.told);
    EXPECT_EQ(next.result, 0) << next.failure;
    // One start for each of the two calls: the dead helper was not reused.
    EXPECT_EQ(ReadAll(log), "start\nstart\n");
  }
}

class Launching : public PrefixTest {
 protected:
  void SetUp() override {
    WriteAll(prefix_.driveC() / "Program Files" / "App" / "server.exe", "program");
    win::testing::SetLauncher([this](const win::testing::LaunchRecord& r) { starts.push_back(r); });
  }
  // The recorder holds a pointer to this fixture and must not outlive it.
  void TearDown() override { win::testing::SetLauncher(nullptr); }
  std::vector<win::testing::LaunchRecord> starts;
};

TEST_F(Launching, TheProgramIsTheFirstWordsThatNameAFile) {
  WriteAll(prefix_.driveC() / "Tools" / "run.exe", "program");
  struct Case {
    std::string line;
    std::string program;
    Names arguments;
  };
  // The unquoted line is tried at its blanks until the words so far name a file. In the last case
  // run finds run.exe, so the extension may be left out, and "b c" reaches the program as one
  // argument without its quotes.
  const Case cases[] = {
      {"C:\\Program Files\\App\\server.exe /REGSERVER", "C:\\Program Files\\App\\server.exe", {"/REGSERVER"}},
      {"\"C:\\Program Files\\App\\server.exe\" /REGSERVER", "C:\\Program Files\\App\\server.exe", {"/REGSERVER"}},
      {"C:\\Tools\\run a \"b c\"", "C:\\Tools\\run.exe", {"a", "b c"}},
  };
  win::SetCurrentDirectory("C:\\Tools");
  for (const Case& c : cases) {
    starts.clear();
    // WinExec reports success with a value above 31; smaller ones are error codes.
    EXPECT_GT(win::WinExec(c.line, win::SW_HIDE), 31u) << c.line;
    ASSERT_EQ(starts.size(), 1u) << c.line;
    EXPECT_TRUE(win::lstrcmpi(starts[0].program, c.program) == 0) << starts[0].program;
    EXPECT_EQ(starts[0].arguments, c.arguments) << c.line;
    EXPECT_EQ(starts[0].showCmd, win::SW_HIDE);
    EXPECT_EQ(starts[0].directory, "C:\\Tools");
  }
}

TEST_F(Launching, AnUnquotedPathWithSpacesCanStartAnotherProgram) {
  // Why the engine quotes its program paths: Windows' own rule finds this one first.
  WriteAll(prefix_.driveC() / "Program.exe", "another program");
  // Cut at its first blank, the line gives C:\Program, and with .exe added that now names a file.
  // The quoted line leaves no such choice.
  win::WinExec("C:\\Program Files\\App\\server.exe /REGSERVER", win::SW_HIDE);
  win::WinExec("\"C:\\Program Files\\App\\server.exe\" /REGSERVER", win::SW_HIDE);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(win::lstrcmpi(starts[0].program, "C:\\Program.exe") == 0);
  EXPECT_TRUE(win::lstrcmpi(starts[1].program, "C:\\Program Files\\App\\server.exe") == 0);
}

TEST_F(Launching, AddressesOpenThroughTheDesktopAndFilesAsPrograms) {
  // An address goes to xdg-open whole, blank included, as a single argument. The scheme is
  // recognised in capitals too, while the colon of a drive letter does not make a path an address.
  const std::pair<std::string, std::string> cases[] = {
      {"http://www.example.org/a b", "xdg-open"},
      {"FILE:///home/user/page.html", "xdg-open"},
      {"mailto:someone@example.org", "xdg-open"},
      {"C:\\Program Files\\App\\server.exe", "C:\\Program Files\\App\\server.exe"},
  };
  for (const auto& [file, program] : cases) {
    starts.clear();
    EXPECT_GT(win::ShellExecute("Open", file, "", ".", win::SW_SHOWNORMAL), 31u) << file;
    ASSERT_EQ(starts.size(), 1u) << file;
    EXPECT_TRUE(win::lstrcmpi(starts[0].program, program) == 0) << starts[0].program;
    if (program == "xdg-open") {
      EXPECT_EQ(starts[0].arguments, Names{file});
    }
  }
}

TEST_F(Launching, AMissingProgramIsNotStarted) {
  win::SetLastError(0);
  // The error code itself is the return value: 2 is below 32 and so counts as a failure.
  EXPECT_EQ(win::WinExec("C:\\App\\missing.exe /REGSERVER", win::SW_HIDE), win::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(starts.empty());
}

TEST_F(Launching, WineStartsTheProgramWithItsArgumentsUntouched) {
  win::testing::SetLauncher(nullptr);
  const fs::path bin = prefix_.outside() / "bin";
  const fs::path log = prefix_.outside() / "wine.log";
  // A stand-in for wine that notes what it was given, one argument a line.
  WriteAll(bin / "wine", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" + log.string() +
                             ".tmp\"\necho \"$WINEPREFIX\" >> \"" + log.string() + ".tmp\"\n/bin/mv \"" + log.string() +
                             ".tmp\" \"" + log.string() + "\"\n");
  fs::permissions(bin / "wine", fs::perms::owner_all);
  // If the command line went through a shell, the $(x) would be run and the semicolon would split
  // it.
  WriteAll(prefix_.driveC() / "App $(x); y" / "server.exe", "program");
  ScopedEnv path("PATH", bin.c_str());
  ASSERT_GT(win::WinExec("\"C:\\App $(x); y\\server.exe\" /REGSERVER", win::SW_HIDE), 31u);
  // WinExec does not wait for the program. The script writes to a .tmp file and renames it at the
  // end, so the log is complete as soon as it exists.
  sonabird::test::WaitUntil([&] { return fs::exists(log); });
  const std::string program = (prefix_.driveC() / "App $(x); y" / "server.exe").string();
  EXPECT_EQ(ReadAll(log), program + "\n/REGSERVER\n" + prefix_.root().string() + "\n");
}

// Wine's diagnostics stay off the user's terminal unless the user asked for them.
TEST_F(Launching, WineIsQuietUnlessTheUserSetWineDebug) {
  win::testing::SetLauncher(nullptr);
  const fs::path bin = prefix_.outside() / "bin";
  const fs::path log = prefix_.outside() / "winedebug.log";
  // The form ${WINEDEBUG-unset} prints unset only for a variable that does not exist, so an empty
  // value stays distinguishable in the log.
  WriteAll(bin / "wine", "#!/bin/sh\necho \"${WINEDEBUG-unset}\" > \"" + log.string() + ".tmp\"\n/bin/mv \"" +
                             log.string() + ".tmp\" \"" + log.string() + "\"\n");
  fs::permissions(bin / "wine", fs::perms::owner_all);
  WriteAll(prefix_.driveC() / "App" / "tool.exe", "program");
  const char* saved = std::getenv("WINEDEBUG");
  // Copied at once, because setenv and unsetenv may invalidate the pointer that getenv returned.
  const std::string savedValue = saved ? saved : "";
  struct Case {
    const char* user;  // the user's WINEDEBUG, or nullptr
    const char* seen;
  };
  // An empty WINEDEBUG counts as not set by the user and becomes -all as well.
  for (const Case& c : {Case{nullptr, "-all"}, Case{"warn+all", "warn+all"}, Case{"", "-all"}}) {
    SCOPED_TRACE(c.user ? c.user : "unset");
    if (c.user)
      setenv("WINEDEBUG", c.user, 1);
    else
      unsetenv("WINEDEBUG");
    // Without this the wait below would end at once on the previous case's log.
    fs::remove(log);
    {
      ScopedEnv path("PATH", bin.c_str());
      ASSERT_GT(win::WinExec("C:\\App\\tool.exe", win::SW_SHOW), 31u);
    }
    sonabird::test::WaitUntil([&] { return fs::exists(log); });
    EXPECT_EQ(ReadAll(log), std::string(c.seen) + "\n");
  }
  if (saved)
    setenv("WINEDEBUG", savedValue.c_str(), 1);
  else
    unsetenv("WINEDEBUG");
}

// A program started hidden has no console: a batch's lines (the clean-up batch's "File Not
// Found") must not reach the terminal; one shown may print there.
TEST_F(Launching, AProgramStartedHiddenPrintsNothing) {
  win::testing::SetLauncher(nullptr);
  const fs::path bin = prefix_.outside() / "bin";
  const fs::path done = prefix_.outside() / "done";
  // The done file is made after both lines are printed, so once it exists any output has already
  // reached its target.
  WriteAll(bin / "wine", "#!/bin/sh\necho 'printed on stdout'\necho 'printed on stderr' >&2\n: > \"" + done.string() +
                             "\"\n");
  fs::permissions(bin / "wine", fs::perms::owner_all);
  WriteAll(prefix_.driveC() / "Temp" / "bat0001.bat", "ERASE \"C:\\Temp\\setup\"\r\n");
  const fs::path captured = prefix_.outside() / "terminal.txt";
  for (const auto& [show, printed] : {std::pair{win::SW_HIDE, false}, std::pair{win::SW_SHOWNORMAL, true}}) {
    SCOPED_TRACE(show);
    fs::remove(done);
    WriteAll(captured, "");
    // Flushing first keeps the test's own buffered output out of the file that stands for the
    // terminal.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    const int terminal = ::open(captured.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(terminal, 0);
    ::dup2(terminal, 1);
    ::dup2(terminal, 2);
    // The result is kept and checked only after the descriptors are restored; a failure message
    // printed before that would land in the captured file.
    std::uint32_t started = 0;
    {
      ScopedEnv path("PATH", bin.c_str());
      started = win::WinExec("\"C:\\Temp\\bat0001.bat\"", show);
    }
    sonabird::test::WaitUntil([&] { return fs::exists(done); });
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(terminal);
    EXPECT_GT(started, 31u);
    ASSERT_TRUE(fs::exists(done));
    EXPECT_EQ(ReadAll(captured).empty(), !printed) << ReadAll(captured);
  }
}

TEST_F(Launching, WithoutWineNothingStarts) {
  win::testing::SetLauncher(nullptr);
  // The folder on PATH holds no wine. The program itself exists, so the error comes from the
  // missing wine rather than from the path.
  ScopedEnv path("PATH", prefix_.outside().c_str());
  EXPECT_EQ(win::WinExec("C:\\Program Files\\App\\server.exe /REGSERVER", win::SW_HIDE), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// A program waited for: the registry goes to disk before it starts; after it, the wait
// lasts until the prefix's Wine server has ended, and what the server wrote is read.
TEST_F(Launching, AWaitedProgramLeavesItsRegistryChangesToBeRead) {
  const fs::path program = prefix_.driveC() / "tools" / "writer.exe";
  WriteAll(program, "MZ");
  const fs::path systemReg = prefix_.root() / "system.reg";
  {
    win::RegKey ours;
    ASSERT_EQ(ours.Create(win::HKEY_LOCAL_MACHINE, "Software\\Ours", win::KEY_ALL_ACCESS), 0);
    // The 5 counts the four letters of mine and the terminating null.
    ASSERT_EQ(win::RegSetValueEx(ours.get(), "V", win::REG_SZ, "mine", 5), 0);
  }
  bool serverRuns = false;
  win::testing::SetWineServerProbe([&serverRuns](const fs::path&) { return serverRuns; });
  const std::unique_ptr<void, void (*)(void*)> probeGone(nullptr, [](void*) { win::testing::SetWineServerProbe({}); });
  std::string fileAtStart;
  win::testing::SetLauncher([&](const win::testing::LaunchRecord&) {
    // Reading the file at the moment of the start shows whether the value set above had reached
    // the disk by then.
    fileAtStart = ReadAll(systemReg);
    serverRuns = true;
  });
  int pumps = 0;
  const auto pump = [&] {
    // The server writes the registry back as it ends.
    if (++pumps == 3) {
      // The section is added to the file directly, as another process would do it, so it can be
      // found later only if the registry is read again. Backslashes in key names are doubled in
      // this file format.
      WriteAll(systemReg, ReadAll(systemReg) + "\n[Software\\\\Theirs] 1700000000\n\"W\"=\"from wine\"\n");
      serverRuns = false;
    }
  };
  // The first two pumps leave the server running; the third writes its change and ends it, so the
  // wait must stop after exactly three. The return value is above 31, as for any successful start.
  EXPECT_EQ(win::WinExecAndWait("C:\\tools\\writer.exe", win::SW_SHOWNORMAL, pump), 33u);
  win::testing::SetLauncher({});
  EXPECT_NE(fileAtStart.find("\"V\"=\"mine\""), std::string::npos) << fileAtStart;
  EXPECT_EQ(pumps, 3);
  EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, "Software\\Theirs", "W").value_or("<none>"), "from wine");
  // Reading the server's changes must not lose the value stored before the start.
  EXPECT_EQ(win::ReadRegText(win::HKEY_LOCAL_MACHINE, "Software\\Ours", "V").value_or("<none>"), "mine");
}

}  // namespace
