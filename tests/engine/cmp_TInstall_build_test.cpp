/*
 * Builds installation media from form text on a test C: drive and compares the files, archives,
 * digests and error texts with fixed expectations. The first tests go through whole builds, either
 * as a program run or by calling TInstall directly on the form that Run returns. The SfxTrailer
 * tests leave the build out and give MakeSelfExtractor files of chosen sizes, so that the
 * positions can be worked out by hand. Results are read back through the engine's own archive,
 * digest and trailer readers. A run leaves its mark on the global application object, so loops
 * over several runs reset it between rounds.
 */
#include "engine/cmp_TInstall_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compressor/cmp_TKtrnCompress.h"
#include "engine/build_fixture.h"
#include "engine/cmp_TInstallContainer_installfile.h"
#include "engine/cmp_TPathSpecifier.h"
#include "engine/engine_NetDigests.h"
#include "platform/win/digest.h"

namespace {

namespace fs = std::filesystem;
using sonabird::test::BuildFormText;
using sonabird::test::BuildTest;
using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

constexpr const char* kTrailerError =
    "Could not read the extraction info from the archive file %s when trying to find the correct offset into the "
    "self extracting file";

std::string TrailerError(const std::string& file) {
  // The find has to succeed: replace throws std::out_of_range for npos, so the constant must keep
  // its placeholder. The 2 is the length of "%s".
  std::string m = kTrailerError;
  return m.replace(m.find("%s"), 2, file);
}

// Every file under Root, as paths relative to it.
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> out;
  // Folders are skipped, so an empty one goes unnoticed. generic_string gives forward slashes,
  // which is how the expected names are written.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
  return out;
}

// The names in an archive (at Offset in its file), in table order.
std::vector<std::string> ArchiveNames(const std::string& archive, std::int32_t offset = 0) {
  compressor::TKtrnCompress reader;
  reader.SetCompressedFile(archive);
  // Set before the headers are read, because the table is looked for from this position. With 0
  // the archive is a file of its own; with FilesStart it is the part inside setup.exe.
  reader.Offset = offset;
  reader.ReadArchiveHeaders();
  std::vector<std::string> names;
  for (int i = 0; i < reader.Headers().GetCount(); ++i)
    names.push_back(vcl::ExtractFileName(reader.Headers().GetFileHeaders(i).FileName));
  return names;
}

// A file that ReadSfxTrailer refuses ends the calling test with its IEInstall, so callers need not
// check for failure.
engine::TSfxTrailer TrailerOf(const std::string& file) {
  engine::TSfxTrailer t;
  engine::ReadSfxTrailer(file, t);
  return t;
}

// ---- The distribution of each type ----

struct TypeCase {
  const char* type;
  // Compared as a whole set, so an unexpected extra file fails the test just as a missing one
  // does.
  std::set<std::string> files;           // in the build folder
  std::vector<std::string> mainArchive;  // "files.1"; empty when there is none
  // Order counts in both archive lists, unlike in the set of files.
  std::vector<std::string> setupArchive;
};

// Host and directory of the net location as folders under the build folder: the directory's slash
// becomes a dash, so /dist gives -dist.
const std::string kNet = "www.sonabird.example/-dist/";

TEST_F(BuildTest, EachDistributionTypeWritesItsFiles) {
  const TypeCase cases[] = {
      {"dtTraditional",
       {"setup.exe", "setup.1", "files.1"},
       {"App.exe", "Help.txt", "Net.dll"},
       {"setup", "one.dll", "two.dll"}},
      {"dtWeb",
       {"setup.exe", "setup.1", "netfiles.sha", kNet + "Group1.1", kNet + "filelist.lst"},
       {},
       {"setup", "one.dll", "two.dll", "netfiles.sha"}},
      {"dtTraditionalNet",
       {"setup.exe", "setup.1", "files.1", "netfiles.sha", kNet + "Group1.1", kNet + "filelist.lst"},
       {"App.exe", "Help.txt"},
       {"setup", "one.dll", "two.dll", "netfiles.sha"}},
  };
  const std::string loader = ReadAll(fs::path(engine::BuiltEngineDirectory()) / "KestrineLoadProgram.exe");
  ASSERT_FALSE(loader.empty()) << "the build lays out its engine directory";
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.type);
    // Files left by the previous type would show up in the listing.
    fs::remove_all(Dist());
    const std::string shown = Shown([&] { Run(BuildFormText(c.type)); });
    EXPECT_EQ(shown, "");
    EXPECT_TRUE(vcl::Application().Terminated());
    EXPECT_EQ(Listing(Dist()), c.files);
    // setup.1: the setup program first, then the pre-setup files in their order.
    EXPECT_EQ(ArchiveNames("C:\\Dist\\setup.1"), c.setupArchive);
    // What a net run downloads is listed with its digest.
    if (fs::exists(Dist() / "netfiles.sha")) {
      engine::TNetDigestList digests;
      digests.LoadFromFile("C:\\Dist\\netfiles.sha");
      // The count shows that the list holds nothing besides the two names looked up below.
      EXPECT_EQ(digests.Count(), 2);
      for (const char* name : {"Group1.1", "filelist.lst"})
        EXPECT_EQ(digests.Find(name), win::Sha256OfFile("C:\\Dist\\www.sonabird.example\\-dist\\" + std::string(name)));
    }
    if (!c.mainArchive.empty()) {
      EXPECT_EQ(ArchiveNames("C:\\Dist\\files.1"), c.mainArchive);
    }
    // The self-extracting program: the loader, setup.1, files.1, the trailer.
    const std::string exe = ReadAll(Dist() / "setup.exe");
    const std::string setup1 = ReadAll(Dist() / "setup.1");
    const std::string files1 = c.mainArchive.empty() ? "" : ReadAll(Dist() / "files.1");
    // Fatal on a mismatch, since the substr calls below rely on these sizes. The 56 bytes are the
    // trailer: a 16-byte signature, four 4-byte positions and 24 zero bytes.
    ASSERT_EQ(exe.size(), loader.size() + setup1.size() + files1.size() + 56);
    EXPECT_EQ(exe.substr(0, loader.size()), loader);
    EXPECT_EQ(exe.substr(loader.size(), setup1.size()), setup1);
    EXPECT_EQ(exe.substr(loader.size() + setup1.size(), files1.size()), files1);
    const engine::TSfxTrailer t = TrailerOf("C:\\Dist\\setup.exe");
    EXPECT_EQ(t.SetupStart, static_cast<std::int32_t>(loader.size()));
    // End positions name the last byte of a part, not the one after it, hence the - 1. The next
    // part then starts at SetupEnd + 1.
    EXPECT_EQ(t.SetupEnd, static_cast<std::int32_t>(loader.size() + setup1.size() - 1));
    EXPECT_EQ(t.FilesStart, files1.empty() ? 0 : t.SetupEnd + 1);
    // The last byte before the trailer is at size - 56 - 1. Without a main archive both positions
    // are 0, which can't be mistaken for a real start because the loader occupies byte 0.
    EXPECT_EQ(t.FilesEnd, files1.empty() ? 0 : static_cast<std::int32_t>(exe.size() - 57));
    // The main archive is read from inside the self-extracting program.
    if (!files1.empty()) {
      EXPECT_EQ(ArchiveNames("C:\\Dist\\setup.exe", t.FilesStart), c.mainArchive);
    }
    // The run set Terminated; it has to be cleared for the next type's expectation to mean
    // anything.
    vcl::testing::ResetApplication();
  }
}

TEST_F(BuildTest, BuildGivesBackTheArchiveSettingsAndNotesWhatItPacked) {
  // Run with a source switch hands back a form whose install component is still usable, so the
  // test calls Build itself and can look at the component afterwards.
  auto form = Run(BuildFormText("dtTraditionalNet"), {"-sC:\\Media"});
  auto& install = *form->Get<engine::TInstall>("Install1");
  install.Build("C:\\Prog\\setup", "C:\\Dist", false);
  // Build writes to several archives in turn, so the archive file and its type must be back at
  // their initial values when it returns.
  EXPECT_EQ(install.ArchiveFile(), "");
  EXPECT_TRUE(engine::IsSpecifier<engine::TpsMainArchiveFile>(install.ArchiveFileType()));
  // Without self-extraction, setup.exe is the loader alone.
  EXPECT_EQ(ReadAll(Dist() / "setup.exe"),
            ReadAll(fs::path(engine::BuiltEngineDirectory()) / "KestrineLoadProgram.exe"));
  // Keyed by file name, so the comparison also proves that no other file is still marked as
  // packed. One.dll and two.dll are absent for that reason.
  std::map<std::string, std::string> packed;
  for (engine::TCustomInstallFile* f : engine::InstallFileList())
    if (f->PackedInBuild) packed[f->FileName()] = f->PackedArchive;
  // The setup archive's files were cleared again by the packing of the product; the
  // digest list joins it afterwards.
  EXPECT_EQ(packed, (std::map<std::string, std::string>{{"App.exe", "C:\\Dist\\files.1"},
                                                        {"Help.txt", "C:\\Dist\\files.1"},
                                                        {"Net.dll", "C:\\Dist\\www.sonabird.example\\-dist\\Group1.1"},
                                                        {"netfiles.sha", "C:\\Dist\\setup.1"}}));
}

// With the loader switched off there is no setup.1 either: the setup program is copied under its
// own name and stands beside files.1.
TEST_F(BuildTest, WithoutTheLoaderTheSetupProgramIsCopied) {
  auto form = Run(BuildFormText("dtTraditional", false), {"-sC:\\Media"});
  auto& install = *form->Get<engine::TInstall>("Install1");
  install.Build("C:\\Prog\\setup", "C:\\Dist\\Sub", false);
  EXPECT_EQ(Listing(Dist()), (std::set<std::string>{"Sub/setup", "Sub/files.1"}));
  EXPECT_EQ(ReadAll(Dist() / "Sub/setup"), ReadAll(C("Prog/setup")));
}

// ---- Errors: each shown, the program ends all the same, with code 1 ----

TEST_F(BuildTest, BuildErrorsAreShownAndEndTheProgram) {
  struct Case {
    const char* name;
    // Breaks one thing in the otherwise complete sources that WriteSources has just laid out.
    std::function<void()> arrange;
    std::string message;
  };
  const std::string loaderPath = "C:\\Kestrine\\KestrineLoadProgram.exe";
  const Case cases[] = {
      {"no BUILD.INF", [&] { fs::remove(C("Prog/BUILD.INF")); },
       "Need to have a BUILD.INF file in this directory with the first line specifying the build directory"},
      {"empty BUILD.INF", [&] { WriteAll(C("Prog/BUILD.INF"), ""); },
       "Must be 1 line in BUILD.INF. This line should specify the build directory"},
      {"no engine directory",
       [&] {
         foundation::WriteRegString(foundation::hkCurrentUser, engine::DefaultLibrarySettingsKey, "SearchPath",
                                    "C:\\Nowhere");
       },
       "The HKEY_LOCAL_MACHINE | \\Software\\Pellory\\Morvil key in the registry is either missing or points to "
       "an invalid Kestrine directory"},
      {"no loader", [&] { UseEngineDirectory("C:\\Kestrine", 0); },
       "The loader program " + loaderPath + " was not found"},
      {"missing source", [&] { fs::remove(C("Src/Help.txt")); },
       "Could not open or find the following file when trying to read the Size, Date, and Version "
       ":C:\\Src\\Help.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back what the previous case removed or emptied, so that each failure has one cause.
    WriteSources();
    c.arrange();
    const std::string shown = Shown([&] { Run(BuildFormText("dtTraditional")); });
    // Equality, not a search: the message must be shown once and nothing else with it.
    EXPECT_EQ(shown, c.message + "\n");
    EXPECT_TRUE(vcl::Application().Terminated());
    EXPECT_EQ(vcl::Application().ExitCode, 1) << "a failed build is no success";
    // Undoes the C:\Nowhere setting, which would otherwise make the later cases fail on the engine
    // directory before reaching their own error.
    foundation::WriteRegString(foundation::hkCurrentUser, engine::DefaultLibrarySettingsKey, "SearchPath", "");
    vcl::testing::ResetApplication();
  }
}

TEST_F(BuildTest, SelfExtractionNeedsTheLoader) {
  auto form = Run(BuildFormText("dtTraditional", false), {"-sC:\\Media"});
  auto& install = *form->Get<engine::TInstall>("Install1");
  // The inner try checks the text and rethrows, so that EXPECT_THROW can check the type as well.
  EXPECT_THROW(
      try { install.Build("C:\\Prog\\setup", "C:\\Dist", true); } catch (const engine::IEInstall& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot build a stand alone executable if the UseLoadingProgram property of the TInstall is set "
                     "to False");
        throw;
      },
      engine::IEInstall);
  // The refusal comes before the build folder is created, so a rejected build leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(Dist()));
  install.SetUseLoadingProgram(true);
  // A name of spaces counts as blank, and gets that message rather than the one for a file that
  // can't be found.
  for (const char* blank : {"", "  "}) {
    try {
      install.CreateSetupArchive("C:\\Dist", blank);
      ADD_FAILURE() << "accepted";
    } catch (const engine::IEInstall& e) {
      EXPECT_STREQ(e.what(), "Cannot create setup file. Executable is blank");
    }
  }
  try {
    install.CreateSetupArchive("C:\\Dist", "C:\\Prog\\gone");
    ADD_FAILURE() << "accepted";
  } catch (const engine::IEInstall& e) {
    EXPECT_STREQ(e.what(), "TInstall: Cannot find the executable file C:\\Prog\\gone");
  }
}

TEST_F(BuildTest, AFullDiskWhileWritingTheSetupArchiveSaysSo) {
  auto form = Run(BuildFormText("dtTraditional"), {"-sC:\\Media"});
  auto& install = *form->Get<engine::TInstall>("Install1");
  fs::create_directories(Dist());
  // The quota plays the full disk: writing setup.1 into this folder runs out of room after 2000
  // bytes.
  win::testing::SetFolderQuota("C:\\Dist", 2000);
  try {
    install.CopyInstallApp("C:\\Dist", "C:\\Prog\\setup");
    ADD_FAILURE() << "accepted";
  } catch (const engine::IEInstall& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "The disk that you have specified has been determined to be either too full or is corrupt"))
        << e.what();
  }
}

// ---- The self-extracting program's trailer ----

class SfxTrailer : public BuildTest {
 protected:
  // A "loader", a "setup.1" and maybe a "files.1" of these sizes.
  void Parts(std::size_t loader, std::size_t setup1, std::size_t files1) {
    WriteAll(C("Sfx/setup.exe"), std::string(loader, 'L'));
    WriteAll(C("Sfx/setup.1"), std::string(setup1, 'S'));
    // Removed first because a files1 of 0 means no file at all, not an empty one, and an earlier
    // case may have left one.
    fs::remove(C("Sfx/files.1"));
    if (files1) WriteAll(C("Sfx/files.1"), std::string(files1, 'F'));
  }
  // Works in place: setup.exe goes in as the loader and comes out as the complete program. Parts
  // therefore has to run again before another Make.
  void Make() { engine::MakeSelfExtractor("C:\\Sfx\\setup.exe", "C:\\Sfx\\setup.1", "C:\\Sfx\\files.1"); }
};

TEST_F(SfxTrailer, PositionsFollowTheParts) {
  struct Case {
    std::size_t loader, setup1, files1;
    engine::TSfxTrailer expected;
  };
  // For 20000, 5000 and 7000 bytes, setup.1 covers 20000 to 24999 and files.1 covers 25000 to
  // 31999. The case of single bytes shows that a part may start and end at the same position.
  const Case cases[] = {
      {20000, 5000, 7000, {20000, 24999, 25000, 31999}},
      {20000, 5000, 0, {20000, 24999, 0, 0}},
      {1, 1, 1, {1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    Parts(c.loader, c.setup1, c.files1);
    Make();
    const engine::TSfxTrailer t = TrailerOf("C:\\Sfx\\setup.exe");
    EXPECT_EQ(std::tie(t.SetupStart, t.SetupEnd, t.FilesStart, t.FilesEnd),
              std::tie(c.expected.SetupStart, c.expected.SetupEnd, c.expected.FilesStart, c.expected.FilesEnd));
    const std::string exe = ReadAll(C("Sfx/setup.exe"));
    EXPECT_EQ(exe.size(), c.loader + c.setup1 + c.files1 + 56);
    // The first byte, 0x0e, is the length of the 14 letters that follow. A closing zero fills the
    // signature up to 16 bytes; the explicit 15 keeps std::string from depending on a terminator.
    EXPECT_EQ(exe.substr(exe.size() - 56, 16), std::string("\x0eSELFEXTRACTING", 15) + '\0');
    EXPECT_EQ(exe.substr(exe.size() - 24), std::string(24, '\0'));
  }
}

TEST_F(SfxTrailer, ADamagedTrailerIsRefused) {
  Parts(20000, 5000, 7000);
  Make();
  const std::string good = ReadAll(C("Sfx/setup.exe"));
  // Returns a copy of the good file with one trailer field replaced, low byte first. At counts
  // from the start of the trailer: 16 is SetupStart, 20 SetupEnd, 24 FilesStart and 28 FilesEnd.
  const auto with = [&](std::size_t at, std::int32_t value) {
    std::string bad = good;
    for (int i = 0; i < 4; ++i) bad[good.size() - 56 + at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bad;
  };
  // The good file has 32056 bytes, with setup.1 at 20000 to 24999. So 19999 ends before the start,
  // 32056 lies beyond the last usable byte 31999, and 24000 falls inside setup.1. Cutting off one
  // byte shifts the signature away from 56 bytes before the end.
  const std::pair<const char*, std::string> cases[] = {
      {"shorter than a trailer", std::string(55, 'x')},
      {"no signature", std::string(200, '\0')},
      {"cut off", good.substr(0, good.size() - 1)},
      {"negative start", with(16, -1)},
      {"setup ends before it starts", with(20, 19999)},
      {"setup runs into the trailer", with(20, static_cast<std::int32_t>(good.size()))},
      {"files overlap setup", with(24, 24000)},
      {"files end past the file", with(28, 1 << 30)},
      {"files start without an end", with(28, 0)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteAll(C("Sfx/bad.exe"), bytes);
    // Filled with other values so that the zeros checked below prove that a refused read clears
    // the result.
    engine::TSfxTrailer t{1, 2, 3, 4};
    try {
      engine::ReadSfxTrailer("C:\\Sfx\\bad.exe", t);
      ADD_FAILURE() << "accepted";
    } catch (const engine::IEInstall& e) {
      EXPECT_EQ(e.what(), TrailerError("C:\\Sfx\\bad.exe"));
    }
    EXPECT_EQ(t.SetupStart, 0);
    EXPECT_EQ(t.FilesEnd, 0);
  }
  EXPECT_THROW(engine::ReadSfxTrailer("C:\\Sfx\\missing.exe", *std::make_unique<engine::TSfxTrailer>()),
               engine::IEInstall);
}

TEST_F(SfxTrailer, AProgramPastTheTrailersReachIsRefusedUntouched) {
  Parts(20000, 5000, 0);
  // A sparse file: 2 GiB that take no room.
  {
    // The stream is a temporary, closed at the end of this statement, so the file exists and is no
    // longer open when it is resized.
    std::ofstream(C("Sfx/files.1"), std::ios::binary).put('F');
    fs::resize_file(C("Sfx/files.1"), std::uintmax_t{1} << 31);
  }
  try {
    Make();
    ADD_FAILURE() << "accepted";
  } catch (const engine::IEInstall& e) {
    // 20000 + 5000 + 2147483648 + 56 gives the 2147508704 in the message, more than a signed
    // 32-bit position can express.
    EXPECT_TRUE(
        std::string(e.what()).starts_with("Cannot create the self-extracting exe C:\\Sfx\\setup.exe: with "
                                          "2147508704 bytes it would be larger than the 2 GiB"))
        << e.what();
  }
  // Still the bare loader's size: the total is checked before anything is appended.
  EXPECT_EQ(fs::file_size(C("Sfx/setup.exe")), 20000u);
}

TEST_F(SfxTrailer, AMissingSetupArchiveIsAnError) {
  Parts(100, 10, 0);
  fs::remove(C("Sfx/setup.1"));
  try {
    Make();
    ADD_FAILURE() << "accepted";
  } catch (const engine::IEInstall& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot create the self-extracting exe because C:\\Sfx\\setup.1 could not be loaded onto "
                 "C:\\Sfx\\setup.exe");
  }
}

}  // namespace

namespace {

// Each distribution type's build with its sources and loader, for the outside check.
class DistributionForOutsideCheck : public sonabird::test::BuildTest {};

// Makes no expectations of its own. It leaves, per type, the build in dist, its inputs in sources
// and the loader, so that a check outside this program can compare them.
TEST_F(DistributionForOutsideCheck, WritesEachType) {
  const fs::path out = sonabird::test::ExportDir();
  for (const char* type : {"dtTraditional", "dtWeb", "dtTraditionalNet"}) {
    fs::remove_all(Dist());
    Run(BuildFormText(type));
    vcl::testing::ResetApplication();
    const fs::path dir = out / type;
    // Cleared because fs::copy and fs::copy_file report an error when a target file from an
    // earlier export is already there.
    fs::remove_all(dir);
    fs::create_directories(dir / "sources");
    fs::copy(Dist(), dir / "dist", fs::copy_options::recursive);
    for (const char* source :
         {"Src/App.exe", "Src/Help.txt", "Src/Net.dll", "Pre/one.dll", "Pre/two.dll", "Prog/setup"})
      fs::copy_file(C(source), dir / "sources" / fs::path(source).filename());
    fs::copy_file(fs::path(engine::BuiltEngineDirectory()) / "KestrineLoadProgram.exe", dir / "loader");
  }
}

}  // namespace
