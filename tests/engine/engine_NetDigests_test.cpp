/*
 * Checks the list of download digests: its text form, how it is read back, and how CheckDownload
 * uses it to pass or refuse a file. The fixture puts two files in C:\Dist and makes that folder
 * the install source, which is where the engine looks for netfiles.sha. WriteList has to run
 * before a check that expects a list, because SetUp leaves the folder without one.
 */
#include "engine/engine_NetDigests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/engine_Startup.h"
#include "engine/install_fixture.h"
#include "support/temp_prefix.h"

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// SHA-256 of "archive" and of four zero bytes (an empty file list).
constexpr const char* kArchiveDigest = "0eb3e36bfb24dcd9bb1d1bece1531216b59539a8fde17ee80224af0653c92aa3";
constexpr const char* kEmptyListDigest = "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119";

class NetDigests : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    install_.installSource = "C:\\Dist";
    WriteAll(dist() / "Group1.1", "archive");
    // Built by count, since a literal of zero bytes would end at the first one.
    WriteAll(dist() / "filelist.lst", std::string(4, '\0'));
  }
  std::filesystem::path dist() const { return prefix_.driveC() / "Dist"; }
  // The list as the build writes it, from the files in the distribution folder.
  void WriteList() {
    engine::TNetDigestList list;
    // Files are added by full path, but the list keeps the bare name, as the lines expected below
    // show.
    for (const char* name : {"Group1.1", "filelist.lst"}) list.AddFile(std::string("C:\\Dist\\") + name);
    list.SaveToFile("C:\\Dist\\netfiles.sha");
  }

  // The session comes before the fake install, which enters itself in the engine's unit when
  // constructed and takes itself out again when destroyed.
  engine::TEngineSession session_;
  sonabird::test::TFakeInstall install_;
};

TEST_F(NetDigests, ListIsWrittenAsSha256sumWritesItAndReadBack) {
  WriteList();
  EXPECT_EQ(ReadAll(dist() / "netfiles.sha"),
            std::string(kArchiveDigest) + "  Group1.1\n" + kEmptyListDigest + "  filelist.lst\n");
  engine::TNetDigestList read;
  read.LoadFromFile("C:\\Dist\\netfiles.sha");
  EXPECT_EQ(read.Count(), 2);
  // Names are found in either case; an unknown name gives no value rather than an error.
  EXPECT_EQ(read.Find("GROUP1.1"), kArchiveDigest);
  EXPECT_EQ(read.Find("Group2.1"), std::nullopt);
  EXPECT_EQ(engine::FindNetDigestList(), "C:\\Dist\\netfiles.sha");
}

TEST_F(NetDigests, ReadingTakesTheStarOfBinaryReadsAndRefusesOtherLines) {
  WriteAll(dist() / "sums", std::string(kArchiveDigest) + " *Group1.1\r\n\r\n");
  engine::TNetDigestList list;
  list.LoadFromFile("C:\\Dist\\sums");
  EXPECT_EQ(list.Find("Group1.1"), kArchiveDigest);
  for (const std::string& bad : {std::string("0eb3  Group1.1\n"), std::string(kArchiveDigest) + "Group1.1\n",
                                 std::string(kArchiveDigest) + "  \n"}) {
    WriteAll(dist() / "sums", std::string(kEmptyListDigest) + "  filelist.lst\n" + bad);
    try {
      list.LoadFromFile("C:\\Dist\\sums");
      ADD_FAILURE() << bad;
    } catch (const engine::IENetDigest& e) {
      EXPECT_EQ(e.Message(), "The list of download digests C:\\Dist\\sums is damaged in line 2");
    }
  }
}

// A download passes only when the list holds its name with its digest; otherwise the
// error names the file and the download is gone.
TEST_F(NetDigests, DownloadIsCheckedAgainstTheList) {
  struct Case {
    const char* what;
    const char* content;
    bool list;
    const char* remote;
    const char* message;  // nullptr: passes
  };
  // The tampered content has the same length as the good one and differs in a single letter, so
  // only the digest can tell them apart.
  const Case cases[] = {
      {"good", "archive", true, "GROUP1.1", nullptr},
      {"tampered", "archivE", true, "Group1.1",
       "The download Group1.1 is not the file of this distribution (its SHA-256 digest differs)"},
      {"no digest", "archive", true, "Group2.1",
       "The download Group2.1 cannot be checked: the list of download digests C:\\Dist\\netfiles.sha holds none for "
       "it"},
      {"no list", "archive", false, "Group1.1",
       "The download Group1.1 cannot be checked: the distribution has no list of download digests (netfiles.sha)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes away the list of the round before; removing a file that is not there is no error.
    std::filesystem::remove(dist() / "netfiles.sha");
    if (c.list) WriteList();
    const auto local = prefix_.driveC() / "temp" / "bat1.1";
    WriteAll(local, c.content);
    try {
      // The local name differs from the remote one on purpose: the digest is looked up by the
      // remote name.
      engine::CheckDownload(c.remote, "C:\\temp\\bat1.1");
      EXPECT_EQ(c.message, nullptr);
      EXPECT_TRUE(std::filesystem::exists(local));
    } catch (const engine::IENetDigest& e) {
      // Stops here when a good download is refused, because the comparison below would read a null
      // message.
      ASSERT_NE(c.message, nullptr) << e.Message();
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_FALSE(std::filesystem::exists(local));
    }
  }
}

}  // namespace
