/*
 * Runs the Windows-style file calls against real files in a temporary prefix and compares results,
 * last-error codes and what is left on disk. A test names a file by its Windows path, the call
 * resolves that without regard to case, and the host path under data() shows the effect. Faults,
 * quotas and held files are injected through win::testing and stay in force until cleared. Longer
 * tests and tables build on their earlier steps, so the order of rows and statements matters. The
 * last part covers short names, as handed out and as accepted by the calls.
 */
#include "platform/win/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/atomic_file.h"
#include "platform/win/codepage.h"
#include "platform/win/prefix.h"
#include "platform/win/profile_ini.h"
#include "platform/win/registry.h"
#include "platform/win/system_profile.h"
#include "support/temp_prefix.h"
#include "support/win_calls.h"

namespace fs = std::filesystem;

namespace {

using sonabird::test::ReadAll;
using sonabird::test::WriteAll;

// Gives each test the same small tree: a plain file, a folder with a file in it, an empty folder
// and a read-only file. Mixed case in Sub is wanted, since tests reach it as sub and SUB.
class FilesTest : public sonabird::test::PrefixTest {
 protected:
  void SetUp() override {
    WriteAll(data() / "a.txt", "hello");
    WriteAll(data() / "Sub" / "inner.txt", "x");
    fs::create_directories(data() / "empty");
    WriteAll(data() / "ro.txt", "locked");
    // With no write bit for the owner, the file shows as read-only to the Windows calls. It must
    // be written first, as its content could not be put in afterwards.
    fs::permissions(data() / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  }
  // Injected faults outlive the call they were meant for, so they are dropped even when a test
  // stops early.
  void TearDown() override { win::testing::ClearFaults(); }
  // The host side of C:\data, for looking at the disk without going through the calls under test.
  fs::path data() const { return prefix_.driveC() / "data"; }
};

// A path of exactly `length` characters under C:\data whose folder leaves room for
// an 8.3 name, as Windows wants of a folder.
std::string PathOfLength(std::size_t length) {
  // Folders of 11 characters each, backslash included, are added while the path stays more than 20
  // short of the goal. The last name takes up the rest and so has at least 20 characters. The
  // length must be 20 or more, since the subtraction is unsigned and would wrap.
  std::string p = "C:\\data";
  while (p.size() + 11 < length - 20) p += "\\" + std::string(10, 'd');
  // For 260 the loop stops at 7 + 21 * 11 = 238 characters; a backslash and 21 letters make up the
  // 260.
  p += "\\" + std::string(length - p.size() - 1, 'f');
  return p;
}

TEST_F(FilesTest, ResultsAndErrorCodes) {
  using namespace win;
  // Each row holds a label, the call, its expected result and its expected error code. The rows
  // share one tree, so the one that really removes the empty folder has to follow those that
  // delete, copy or create it.
  sonabird::test::ExpectWinCalls({
      {"a file, any case", [] { return GetFileAttributes("C:\\DATA\\A.TXT") == FILE_ATTRIBUTE_NORMAL; }, true, 0},
      {"a folder", [] { return GetFileAttributes("c:\\Data\\SUB") == FILE_ATTRIBUTE_DIRECTORY; }, true, 0},
      {"a read-only file", [] { return GetFileAttributes("C:\\data\\ro.txt") == FILE_ATTRIBUTE_READONLY; }, true, 0},
      {"attributes of nothing", [] { return GetFileAttributes("C:\\data\\none") == INVALID_FILE_ATTRIBUTES; }, true, 0},
      {"a folder is a directory", [] { return PathIsDirectory("c:\\Data\\SUB"); }, true, 0},
      {"a file is no directory", [] { return PathIsDirectory("C:\\data\\a.txt"); }, false, 0},
      {"delete missing file", [] { return DeleteFile("C:\\data\\none.txt"); }, false, ERROR_FILE_NOT_FOUND},
      {"delete in missing folder", [] { return DeleteFile("C:\\nodir\\a.txt"); }, false, ERROR_PATH_NOT_FOUND},
      {"delete a folder", [] { return DeleteFile("C:\\data\\empty"); }, false, ERROR_ACCESS_DENIED},
      {"delete read-only", [] { return DeleteFile("C:\\data\\ro.txt"); }, false, ERROR_ACCESS_DENIED},
      {"delete on unmapped drive", [] { return DeleteFile("Q:\\a.txt"); }, false, ERROR_PATH_NOT_FOUND},
      {"delete bad name", [] { return DeleteFile("C:\\data\\a?.txt"); }, false, ERROR_INVALID_NAME},
      {"delete path of MAX_PATH", [] { return DeleteFile(PathOfLength(MAX_PATH)); }, false, ERROR_FILENAME_EXCED_RANGE},
      {"copy onto existing, fail", [] { return CopyFile("C:\\data\\a.txt", "C:\\data\\ro.txt", true); }, false,
       ERROR_FILE_EXISTS},
      {"copy onto read-only", [] { return CopyFile("C:\\data\\a.txt", "C:\\data\\ro.txt", false); }, false,
       ERROR_ACCESS_DENIED},
      {"copy missing source", [] { return CopyFile("C:\\data\\none", "C:\\data\\b.txt", false); }, false,
       ERROR_FILE_NOT_FOUND},
      {"copy a folder", [] { return CopyFile("C:\\data\\empty", "C:\\data\\b.txt", false); }, false,
       ERROR_ACCESS_DENIED},
      {"copy into missing folder", [] { return CopyFile("C:\\data\\a.txt", "C:\\no\\b.txt", false); }, false,
       ERROR_PATH_NOT_FOUND},
      {"copy onto itself", [] { return CopyFile("C:\\data\\a.txt", "C:\\DATA\\A.txt", false); }, false,
       ERROR_SHARING_VIOLATION},
      {"move onto existing", [] { return MoveFile("C:\\data\\a.txt", "C:\\data\\ro.txt"); }, false,
       ERROR_ALREADY_EXISTS},
      {"move missing", [] { return MoveFile("C:\\data\\none", "C:\\data\\b"); }, false, ERROR_FILE_NOT_FOUND},
      {"move folder into itself", [] { return MoveFile("C:\\data\\sub", "C:\\data\\sub\\x"); }, false,
       ERROR_ACCESS_DENIED},
      {"create existing folder", [] { return CreateDirectory("C:\\DATA\\empty"); }, false, ERROR_ALREADY_EXISTS},
      {"create over a file", [] { return CreateDirectory("C:\\data\\a.txt"); }, false, ERROR_ALREADY_EXISTS},
      {"create in missing parent", [] { return CreateDirectory("C:\\data\\x\\y"); }, false, ERROR_PATH_NOT_FOUND},
      {"create folder of 248", [] { return CreateDirectory(PathOfLength(248)); }, false, ERROR_FILENAME_EXCED_RANGE},
      {"folder path below a file", [] { return MakeSureDirectoryPathExists("C:\\data\\a.txt\\x"); }, false,
       ERROR_ALREADY_EXISTS},
      {"remove non-empty folder", [] { return RemoveDirectory("C:\\data\\sub"); }, false, ERROR_DIR_NOT_EMPTY},
      {"remove missing folder", [] { return RemoveDirectory("C:\\data\\gone"); }, false, ERROR_FILE_NOT_FOUND},
      {"remove a file", [] { return RemoveDirectory("C:\\data\\a.txt"); }, false, ERROR_DIRECTORY},
      {"remove empty folder", [] { return RemoveDirectory("C:\\data\\EMPTY"); }, true, 0},
      {"open missing", [] { return File::Open("C:\\data\\none", OpenMode::Read).IsOpen(); }, false,
       ERROR_FILE_NOT_FOUND},
      {"open a folder", [] { return File::Open("C:\\data\\sub", OpenMode::Read).IsOpen(); }, false,
       ERROR_ACCESS_DENIED},
      {"create new over existing", [] { return File::Open("C:\\data\\a.txt", OpenMode::CreateNew).IsOpen(); }, false,
       ERROR_FILE_EXISTS},
      {"write-open read-only", [] { return File::Open("C:\\data\\ro.txt", OpenMode::ReadWrite).IsOpen(); }, false,
       ERROR_ACCESS_DENIED},
      {"read-open read-only", [] { return File::Open("C:\\data\\ro.txt", OpenMode::Read).IsOpen(); }, true, 0},
      {"open path of MAX_PATH", [] { return File::Open(PathOfLength(MAX_PATH), OpenMode::Create).IsOpen(); }, false,
       ERROR_FILENAME_EXCED_RANGE},
      {"full attributes of nothing",
       [] {
         // Not filled in beforehand, as the call must fail and nothing reads it.
         WIN32_FILE_ATTRIBUTE_DATA d;
         return GetFileAttributesEx("C:\\data\\none", d);
       },
       false, ERROR_FILE_NOT_FOUND},
  });
  // The refused copies, moves and deletes above must have left the file whole.
  EXPECT_EQ(ReadAll(data() / "a.txt"), "hello");
  EXPECT_EQ(win::GetFileSize("C:\\data\\a.txt"), 5);
  // A folder has no file size; -1 tells it apart from an empty file.
  EXPECT_EQ(win::GetFileSize("C:\\data\\sub"), -1);
  win::WIN32_FILE_ATTRIBUTE_DATA folder;
  // Found under another case than the one on disk, and filled in for a folder as for a file.
  ASSERT_TRUE(win::GetFileAttributesEx("C:\\data\\SUB", folder));
  EXPECT_EQ(folder.dwFileAttributes, win::FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, PathJustBelowMaxPathWorks) {
  // 259 characters, the longest path allowed, because MAX_PATH counts the ending null too. Its
  // folder part has 238, which stays below the limit of 248 for folders.
  const std::string longest = PathOfLength(win::MAX_PATH - 1);
  const std::string folder = longest.substr(0, longest.rfind('\\'));
  // Opening a file does not make its folders, so the whole chain is made first. The last part is
  // made even without a trailing backslash.
  ASSERT_TRUE(win::MakeSureDirectoryPathExists(folder));
  auto f = win::File::Open(longest, win::OpenMode::Create);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.Write("ok", 2), 2u);
}

TEST_F(FilesTest, CopyKeepsContentDateAndReadOnly) {
  // The second is even because file dates keep only steps of two; an odd one would not compare
  // equal below.
  const win::DosFileDate date = win::DateTimeToFileDate(win::EncodeDateTime(2001, 7, 15, 13, 45, 30));
  // ReadWrite keeps the content, where Create would empty it. The temporary File is closed at the
  // end of this statement, before the copy reads the source.
  ASSERT_TRUE(win::File::Open("C:\\data\\a.txt", win::OpenMode::ReadWrite).SetDate(date));
  ASSERT_TRUE(win::CopyFile("C:\\data\\A.TXT", "C:\\data\\New.txt", true));
  EXPECT_EQ(ReadAll(data() / "New.txt"), "hello");
  win::WIN32_FILE_ATTRIBUTE_DATA copy;
  ASSERT_TRUE(win::GetFileAttributesEx("C:\\data\\new.txt", copy));
  // The copy carries the source's date, not the time of copying.
  EXPECT_EQ(copy.lastWriteTime, date);
  EXPECT_EQ(copy.fileSize, 5);

  WriteAll(data() / "big.txt", std::string(200000, 'z'));
  // The existing entry is New.txt and the call says new.txt. The content must change and the
  // spelling on disk must not.
  ASSERT_TRUE(win::CopyFile("C:\\data\\big.txt", "C:\\data\\new.txt", false));
  EXPECT_EQ(ReadAll(data() / "New.txt"), std::string(200000, 'z'));
  EXPECT_FALSE(fs::exists(data() / "new.txt"));  // replaced under its own name

  // The read-only state is copied as well, which shows in the refused delete of the copy.
  ASSERT_TRUE(win::CopyFile("C:\\data\\ro.txt", "C:\\data\\ro2.txt", true));
  EXPECT_FALSE(win::DeleteFile("C:\\data\\ro2.txt"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, MoveRenamesFilesAndFolders) {
  // Seen without case, the target already exists, yet it is the source itself. This must count as
  // a rename and not fail as an existing file.
  ASSERT_TRUE(win::MoveFile("C:\\data\\a.txt", "C:\\data\\A.TXT"));  // case only
  EXPECT_TRUE(fs::exists(data() / "A.TXT"));
  EXPECT_FALSE(fs::exists(data() / "a.txt"));
  // A folder moves with what is in it and takes the new name as spelt.
  ASSERT_TRUE(win::MoveFile("C:\\data\\sub", "C:\\data\\empty\\Moved"));
  EXPECT_EQ(ReadAll(data() / "empty" / "Moved" / "inner.txt"), "x");
  // Neither spelling used so far: the entry is A.TXT on disk by now.
  ASSERT_TRUE(win::MoveFile("C:\\data\\A.txt", "C:\\data\\empty\\b.txt"));
  EXPECT_EQ(ReadAll(data() / "empty" / "b.txt"), "hello");
}

TEST_F(FilesTest, MoveFileExReplacesOnlyWhenAsked) {
  using namespace win;
  WriteAll(data() / "new.txt", "newer");
  // COPY_ALLOWED is included so that the refusals below cannot come from a ban on copying.
  const std::uint32_t replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
  // Calls that must fail with the given code. They reuse the same few files, so one that wrongly
  // succeeded would upset the rows after it.
  struct Case {
    const char* what;
    const char* source;
    const char* dest;
    std::uint32_t flags;
    std::uint32_t error;
  } refused[] = {
      {"existing without replace", "C:\\data\\new.txt", "C:\\data\\a.txt", MOVEFILE_COPY_ALLOWED, ERROR_ALREADY_EXISTS},
      {"over a folder", "C:\\data\\new.txt", "C:\\data\\empty", replace, ERROR_ACCESS_DENIED},
      {"a folder over a file", "C:\\data\\empty", "C:\\data\\a.txt", replace, ERROR_ACCESS_DENIED},
      {"over a read-only file", "C:\\data\\new.txt", "C:\\data\\ro.txt", replace, ERROR_ACCESS_DENIED},
      {"missing source", "C:\\data\\none.txt", "C:\\data\\a.txt", replace, ERROR_FILE_NOT_FOUND},
      {"move at restart with copying", "C:\\data\\new.txt", "C:\\data\\a.txt",
       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED, ERROR_INVALID_PARAMETER},
      {"unknown flag", "C:\\data\\new.txt", "C:\\data\\a.txt", replace | 0x100, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : refused) {
    // Cleared before each call, so a code left by the previous row cannot pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(MoveFileEx(c.source, c.dest, c.flags)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // Both possible targets still hold their first content after all the refusals.
  EXPECT_EQ(ReadAll(data() / "a.txt"), "hello");
  EXPECT_EQ(ReadAll(data() / "ro.txt"), "locked");

  // Source and target are both named in another case than on disk.
  ASSERT_TRUE(MoveFileEx("C:\\DATA\\NEW.TXT", "c:\\data\\A.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadAll(data() / "a.txt"), "newer");  // the existing entry keeps its name
  EXPECT_FALSE(fs::exists(data() / "new.txt"));
  // No flag is needed here, since nothing stands at the target.
  ASSERT_TRUE(MoveFileEx("C:\\data\\a.txt", "C:\\data\\empty\\b.txt", 0));
  EXPECT_EQ(ReadAll(data() / "empty" / "b.txt"), "newer");
}

TEST_F(FilesTest, MoveFileExAtRestartAddsPendingRenames) {
  using namespace win;
  // Moves to be done at the next restart. They are only recorded, so a source that is not there is
  // no error.
  struct Case {
    const char* source;
    const char* dest;
    std::uint32_t flags;
  } moves[] = {
      {"C:\\data\\a.2", "C:\\data\\a.txt", MOVEFILE_DELAY_UNTIL_REBOOT},  // source need not exist yet
      {"C:\\data\\old.tmp", "", MOVEFILE_DELAY_UNTIL_REBOOT},             // delete at restart
      {"c:/data/./b.1", "C:\\data\\b.dll", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING},
  };
  for (const auto& m : moves) {
    // A leftover code is planted first, to show that success sets the code to zero and does not
    // just leave it alone.
    SetLastError(5);
    EXPECT_TRUE(MoveFileEx(m.source, m.dest, m.flags)) << m.source;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  }
  // Each call appends; empty targets stay pairs; a trailing empty string ends the list.
  RegKey session;
  // Read straight from the registry, to check the stored form and not only what ReadPendingRenames
  // makes of it.
  ASSERT_EQ(session.Open(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", KEY_READ), 0);
  const auto raw = QueryValue(session.get(), "PendingFileRenameOperations");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->type, REG_MULTI_SZ);
  // The last 7 bytes are the 5 of b.dll, the null that ends that string and the null that ends the
  // list.
  EXPECT_EQ(raw->bytes.substr(raw->bytes.size() - 7), std::string("b.dll\0\0", 7));
  session.Close();
  EXPECT_EQ(ReadPendingRenames(), (std::vector<PendingRename>{{"\\??\\C:\\data\\a.2", "\\??\\C:\\data\\a.txt"},
                                                              {"\\??\\C:\\data\\old.tmp", ""},
                                                              {"\\??\\C:\\data\\b.1", "!\\??\\C:\\data\\b.dll"}}));
  EXPECT_EQ(ReadAll(data() / "a.txt"), "hello");  // nothing moves before the restart
  // The list is written to the machine hive at once, in Wine's format.
  ResetRegistry();
  // The registry held in memory was dropped just before, so these three pairs can only come from
  // the file.
  EXPECT_EQ(ReadPendingRenames().size(), 3u);
  EXPECT_NE(ReadAll(prefix_.root() / "system.reg").find("PendingFileRenameOperations"), std::string::npos);
}

TEST_F(FilesTest, MoveFileExAtRestartIsMissingOnThe95Family) {
  using namespace win;
  // The answer depends on the platform reported, not on the paths, which are those that work in
  // the test before.
  win::testing::SetWindowsVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
  EXPECT_FALSE(MoveFileEx("C:\\data\\a.2", "C:\\data\\a.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  // Put back before the list is read, so that its being empty does not hang on the pretended
  // version.
  win::testing::ResetSystemProfile();
  EXPECT_TRUE(ReadPendingRenames().empty());
}

TEST_F(FilesTest, MoveFileExAtRestartFailsWhereTheRegistryRefuses) {
  using namespace win;
  // Refusing the one key that holds the list is enough: the move cannot be recorded, so the call
  // must say so.
  win::testing::RefuseKey("HKLM\\System\\CurrentControlSet\\Control\\Session Manager");
  EXPECT_FALSE(MoveFileEx("C:\\data\\a.2", "C:\\data\\a.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Lifted before the second half, or its denied access would hide the code expected there.
  win::testing::ClearRegistryFaults();

  // A machine hive that cannot be read is a failure with a code, never an exception.
  ResetRegistry();
  // Written after the reset, so the next call has to read this file and not a copy in memory. The
  // value type wat is none the reader knows.
  WriteAll(prefix_.root() / "system.reg", "WINE REGISTRY Version 2\n[A]\n\"b\"=wat:1\n");
  EXPECT_FALSE(MoveFileEx("C:\\data\\a.2", "C:\\data\\a.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  // The unreadable hive comes back as the code for a damaged registry database.
  EXPECT_EQ(GetLastError(), ERROR_BADDB);
  // With the same broken hive, reading gives an empty list and does not throw.
  EXPECT_TRUE(ReadPendingRenames().empty());
}

TEST_F(FilesTest, AFileHeldOpenCannotBeDeletedMovedOrReplaced) {
  using namespace win;
  WriteAll(data() / "b.txt", "b");
  // Named in capitals and used below in small letters: the hold is on the file, not on one
  // spelling.
  win::testing::HoldOpen("C:\\data\\A.TXT");
  // Three ways to take a file's name away. In the last one the held file is the target, not the
  // source.
  struct Case {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"delete", [] { return DeleteFile("C:\\data\\a.txt"); }},
      {"move", [] { return MoveFile("C:\\data\\a.txt", "C:\\data\\moved.txt"); }},
      {"replace", [] { return MoveFileEx("C:\\data\\b.txt", "C:\\data\\a.txt", MOVEFILE_REPLACE_EXISTING); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
  }
  // Neither the held file nor the would-be replacement may be lost by the refused calls.
  EXPECT_TRUE(fs::exists(data() / "a.txt"));
  EXPECT_TRUE(fs::exists(data() / "b.txt"));
  // Once the hold is gone the same delete works, so the refusals came from it alone.
  win::testing::ClearFaults();
  EXPECT_TRUE(DeleteFile("C:\\data\\a.txt"));
}

// An I/O error of the disk is told as one, not as a denied access.
TEST_F(FilesTest, AnIoErrorIsToldAsOne) {
  // Only this path is affected, until ClearFaults.
  win::testing::FailWithIoError("C:\\data\\a.txt");
  EXPECT_FALSE(win::DeleteFile("C:\\data\\a.txt"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_IO_DEVICE);
  // ErrorMessage gives the Windows text with its full stop; LastErrorText, used further down,
  // leaves the stop out.
  EXPECT_EQ(win::ErrorMessage(win::GetLastError()),
            "The request could not be performed because of an I/O device error.");
  EXPECT_TRUE(fs::exists(data() / "a.txt"));
  win::testing::ClearFaults();
  EXPECT_TRUE(win::DeleteFile("C:\\data\\a.txt"));
}

TEST_F(FilesTest, MoveFileExToAnotherVolumeNeedsCopyAllowed) {
  // On Linux this is commonly a file system in memory, and so a second volume next to the one that
  // holds the prefix.
  const fs::path shm = "/dev/shm";
  struct stat a {
  }, b{};
  // The device numbers decide. If either folder cannot be read or both lie on one device, there is
  // nothing to test and the test is skipped.
  if (::stat(data().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second volume";
  // Named after this test's own prefix folder, which is unique.
  const fs::path target = shm / prefix_.root().parent_path().filename();
  fs::create_directories(target);
  WriteAll(target / "old.txt", "old");
  // The target lies outside the prefix, so its Windows path is derived from the host path and not
  // written out.
  const std::string dest = win::ToWindowsPath(target / "old.txt");

  // A plain rename cannot cross volumes, and permission to replace does not include permission to
  // copy.
  EXPECT_FALSE(win::MoveFileEx("C:\\data\\a.txt", dest, win::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_SAME_DEVICE);
  // With copying allowed, the move becomes a copy over the target followed by removal of the
  // source.
  EXPECT_TRUE(win::MoveFileEx("C:\\data\\a.txt", dest, win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(ReadAll(target / "old.txt"), "hello");
  EXPECT_FALSE(fs::exists(data() / "a.txt"));
  // The folder is outside the prefix and is not cleaned up with it.
  fs::remove_all(target);
}

TEST_F(FilesTest, FolderPathFollowsExistingCase) {
  // Folders that exist keep their spelling and new ones take the given one, so DATA\sub leads into
  // data/Sub while One and Two are made as written.
  ASSERT_TRUE(win::MakeSureDirectoryPathExists("c:\\DATA\\sub\\One\\Two\\"));
  EXPECT_TRUE(fs::is_directory(data() / "Sub" / "One" / "Two"));
  EXPECT_TRUE(win::MakeSureDirectoryPathExists("C:\\data\\sub\\one"));  // already there
  EXPECT_FALSE(win::MakeSureDirectoryPathExists(""));
}

TEST_F(FilesTest, FileReadWriteSeekTruncate) {
  // Create gives a file that can be both written and read back through the same object.
  auto f = win::File::Open("C:\\data\\rw.bin", win::OpenMode::Create);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(win::GetLastError(), win::ERROR_SUCCESS);
  EXPECT_EQ(f.Write("0123456789", 10), 10u);
  // Four back from the end of 10 bytes is 6, so the read that follows asks for 16 and gets the
  // last 4.
  EXPECT_EQ(f.Seek(-4, win::SeekOrigin::End), 6);
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 4u);  // short read at the end
  EXPECT_EQ(std::string(buf, 4), "6789");
  // From position 10 this would lead to -10. The seek is refused and the position stays at 10.
  EXPECT_EQ(f.Seek(-20, win::SeekOrigin::Current), -1);
  EXPECT_EQ(win::GetLastError(), win::ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(f.Position(), 10);
  EXPECT_EQ(f.Seek(3, win::SeekOrigin::Begin), 3);
  // Cuts at the current position, which the seek has just set to 3.
  EXPECT_TRUE(f.Truncate());
  EXPECT_EQ(f.Size(), 3);
  f.Close();
  // A closed file writes nothing and names the handle as the cause.
  EXPECT_EQ(f.Write("x", 1), 0u);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);

  auto again = win::File::Open("C:\\data\\RW.BIN", win::OpenMode::Create);
  // The call succeeds and still sets a code, so a caller can tell an emptied file from a new one.
  EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);  // success, truncated
  EXPECT_EQ(again.Size(), 0);

  auto ro = win::File::Open("C:\\data\\a.txt", win::OpenMode::Read);
  EXPECT_EQ(ro.Write("x", 1), 0u);
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  // Moving hands the open file over and leaves the source closed. The refused write has not moved
  // the position, so all 5 bytes can still be read.
  win::File moved = std::move(ro);
  EXPECT_FALSE(ro.IsOpen());  // NOLINT: checking the moved-from state
  EXPECT_EQ(moved.Read(buf, 5), 5u);
}

// A file made with Create takes its name's place only when closed: a kill before that leaves
// the old file whole, and a dropped one leaves it as it was.
TEST_F(FilesTest, CreatedFileTakesItsPlaceWhenClosed) {
  auto f = win::File::Open("C:\\data\\a.txt", win::OpenMode::Create);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.Write("new", 3), 3u);
  // Until the close, a reader of the name sees the old content only.
  EXPECT_EQ(ReadAll(data() / "a.txt"), "hello");
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(ReadAll(data() / "a.txt"), "new");

  auto dropped = win::File::Open("C:\\data\\a.txt", win::OpenMode::Create);
  EXPECT_EQ(dropped.Write("half", 4), 4u);
  // Discard gives up what was written, so the name keeps its last complete content.
  dropped.Discard();
  auto fresh = win::File::Open("C:\\data\\fresh.txt", win::OpenMode::Create);
  // A new name does not appear at all before the close.
  EXPECT_FALSE(fs::exists(data() / "fresh.txt"));
  fresh.Discard();
  EXPECT_EQ(ReadAll(data() / "a.txt"), "new");
  EXPECT_FALSE(fs::exists(data() / "fresh.txt"));
  // Nothing but the files themselves stays in the folder.
  std::vector<std::string> names;
  // A temporary file left behind would show up as an extra name here. The list is sorted because a
  // directory is read in no fixed order; capitals sort first.
  for (const auto& e : fs::directory_iterator(data())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sub", "a.txt", "empty", "ro.txt"}));
}

// A file written to take another's place is whole or absent, with the mode of a new file,
// on file systems with unnamed files and on those without (a floppy's).
TEST_F(FilesTest, ReplacingFileTakesItsPlaceWhole) {
  fs::create_directories(prefix_.driveC() / "elsewhere");
  const fs::path victim = prefix_.driveC() / "elsewhere" / "victim.txt";
  // The same steps run twice, first with the file system's unnamed files and then with a named
  // temporary file. Everything the first pass changes is therefore laid out anew at the top of the
  // loop.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named temporary file");
    if (!unnamed) win::testing::WithoutUnnamedFiles();
    WriteAll(data() / "old.txt", "old");
    // Set to 0600 so that the 0640 expected later can only come from the new file.
    fs::permissions(data() / "old.txt", fs::perms::owner_read | fs::perms::owner_write);
    WriteAll(victim, "victim");
    // The first pass turns the link into a plain file, and a link cannot be created over an
    // existing name.
    fs::remove(data() / "link.txt");
    fs::create_symlink(victim, data() / "link.txt");
    fs::create_directories(data() / "folder.txt");
    // With this mask a new file asked for with 0666 ends up as 0640, the mode checked below.
    const mode_t saved = ::umask(027);
    struct Case {
      const char* dest;
      bool placed;
      std::uint32_t error;
    } cases[] = {
        {"C:\\data\\New.txt", true, win::ERROR_SUCCESS},
        {"C:\\data\\OLD.TXT", true, win::ERROR_SUCCESS},   // the file of that name, whatever its case
        {"C:\\data\\link.txt", true, win::ERROR_SUCCESS},  // the link goes, its target stays
        {"C:\\data\\ro.txt", false, win::ERROR_ACCESS_DENIED},
        {"C:\\data\\folder.txt", false, win::ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.dest);
      auto f = win::File::CreateReplacing(c.dest);
      // Opening and writing succeed even where the target is read-only or a folder; the refusal
      // comes only when the file is to take its place.
      ASSERT_TRUE(f.IsOpen());
      ASSERT_EQ(f.Write("new", 3), 3u);
      EXPECT_EQ(f.Close(), c.placed);
      if (!c.placed) {
        EXPECT_EQ(win::GetLastError(), c.error);
      }
    }
    ::umask(saved);
    EXPECT_EQ(ReadAll(data() / "New.txt"), "new");
    EXPECT_EQ(ReadAll(data() / "old.txt"), "new");
    EXPECT_EQ(fs::status(data() / "old.txt").permissions(), fs::perms(0640));
    EXPECT_FALSE(fs::is_symlink(data() / "link.txt"));
    EXPECT_EQ(ReadAll(data() / "link.txt"), "new");
    // Had the link been followed, the file it pointed to would have been overwritten here.
    EXPECT_EQ(ReadAll(victim), "victim");
    EXPECT_EQ(ReadAll(data() / "ro.txt"), "locked");

    auto dropped = win::File::CreateReplacing("C:\\data\\old.txt");
    EXPECT_EQ(dropped.Write("half", 4), 4u);
    dropped.Discard();
    EXPECT_EQ(ReadAll(data() / "old.txt"), "new");
    // A missing folder is noticed at once and not at the close, since the new file needs a place
    // on that volume.
    EXPECT_FALSE(win::File::CreateReplacing("C:\\data\\none\\x.txt").IsOpen());
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Folder and read-only file are still there, and no temporary name is left by the refused or
    // dropped files.
    EXPECT_EQ(names, (std::vector<std::string>{"New.txt", "Sub", "a.txt", "empty", "folder.txt", "link.txt", "old.txt",
                                               "ro.txt"}));
    // Removed so that the second pass creates this name afresh, too.
    fs::remove(data() / "New.txt");
  }
}

std::uint64_t FreeBytes(std::string_view path) {
  // Stays 0 if the call fails, which is then reported together with the path.
  std::uint64_t free = 0;
  EXPECT_TRUE(win::GetDiskFreeSpaceEx(path, free)) << path;
  return free;
}

TEST_F(FilesTest, QuotaLimitsWritesAndKeepsCount) {
  // Present before the quota is set, so its 100 bytes count from the start and leave 900 of 1000.
  WriteAll(prefix_.driveC() / "floppy" / "old.bin", std::string(100, 'o'));
  win::testing::SetFolderQuota("C:\\FLOPPY", 1000);
  EXPECT_EQ(FreeBytes("C:\\floppy"), 900u);
  // A path that does not exist answers for the nearest folder above it that does.
  EXPECT_EQ(FreeBytes("C:\\floppy\\not\\there\\yet"), 900u);

  auto f = win::File::Open("C:\\floppy\\vol.1", win::OpenMode::Create);
  ASSERT_TRUE(f.IsOpen());
  const std::string block(600, 'b');
  // Takes 600 of the 900 left, so the next block of 600 can place only 300.
  EXPECT_EQ(f.Write(block.data(), block.size()), 600u);
  EXPECT_EQ(f.Write(block.data(), block.size()), 300u);  // what fits
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
  EXPECT_EQ(FreeBytes("C:\\floppy"), 0u);
  // With no room at all the count is 0, and the code must be the same as for a write that fitted
  // in part.
  EXPECT_EQ(f.Write("x", 1), 0u);
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);

  EXPECT_EQ(f.Seek(0, win::SeekOrigin::Begin), 0);  // overwriting takes no room
  // The file already owns these bytes, so a full quota does not stand in the way.
  EXPECT_EQ(f.Write(block.data(), 500), 500u);
  EXPECT_EQ(f.Seek(400, win::SeekOrigin::Begin), 400);
  // Cut from 900 to 400 bytes. With the 100 of old.bin, 500 are in use and 500 free.
  EXPECT_TRUE(f.Truncate());
  EXPECT_EQ(FreeBytes("C:\\floppy"), 500u);
  // The file was opened with Create, so vol.1 gets its name only now; the copy and move below rely
  // on it.
  f.Close();

  EXPECT_TRUE(win::DeleteFile("C:\\floppy\\old.bin"));
  EXPECT_EQ(FreeBytes("C:\\floppy"), 600u);
  // A copy that does not fit fails whole and leaves nothing behind.
  WriteAll(data() / "big.bin", std::string(700, 'g'));
  // 700 bytes do not fit into the 600 free. Unlike a write, a copy must not stop halfway with part
  // of the file.
  EXPECT_FALSE(win::CopyFile("C:\\data\\big.bin", "C:\\floppy\\big.bin", false));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
  EXPECT_EQ(win::GetFileAttributes("C:\\floppy\\big.bin"), win::INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FreeBytes("C:\\floppy"), 600u);
  // The same 700 bytes coming in by a move from outside the quota folder are held to the same
  // limit.
  EXPECT_FALSE(win::MoveFile("C:\\data\\big.bin", "C:\\floppy\\big.bin"));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
  // Replacing a file frees its old size first.
  EXPECT_TRUE(win::CopyFile("C:\\data\\a.txt", "C:\\floppy\\vol.1", false));
  // The 400 bytes of the old vol.1 come back and the 5 of a.txt are taken: 1000 - 5 = 995.
  EXPECT_EQ(FreeBytes("C:\\floppy"), 995u);
  // A move out of the folder gives back all the room the file had.
  EXPECT_TRUE(win::MoveFile("C:\\floppy\\vol.1", "C:\\data\\vol.1"));
  EXPECT_EQ(FreeBytes("C:\\floppy"), 1000u);
  // A replacing move frees the old file's room; the new one must fit in what is left.
  WriteAll(prefix_.driveC() / "floppy" / "vol.2", std::string(400, 'v'));
  // WriteAll goes past the Windows calls and is not counted by them. Setting the quota again takes
  // stock of the folder anew.
  win::testing::SetFolderQuota("C:\\floppy", 1000);
  EXPECT_EQ(FreeBytes("C:\\floppy"), 600u);
  // One byte too many: 600 free plus the 400 of the replaced file make 1000.
  WriteAll(data() / "huge.bin", std::string(1001, 'h'));
  EXPECT_FALSE(win::MoveFileEx("C:\\data\\huge.bin", "C:\\floppy\\vol.2", win::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
  // 700 bytes fit only because the old 400 are freed: 600 + 400 - 700 = 300.
  EXPECT_TRUE(win::MoveFileEx("C:\\data\\big.bin", "C:\\floppy\\vol.2", win::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(FreeBytes("C:\\floppy"), 300u);
  EXPECT_TRUE(win::MoveFileEx("C:\\floppy\\vol.2", "C:\\floppy\\vol.3", 0));  // within the quota
  EXPECT_EQ(FreeBytes("C:\\floppy"), 300u);
  WriteAll(prefix_.driveC() / "floppy" / "small.bin", std::string(50, 's'));
  win::testing::SetFolderQuota("C:\\floppy", 1000);
  EXPECT_EQ(FreeBytes("C:\\floppy"), 250u);
  // The 700 bytes of the replaced vol.3 are freed while the 50 moved were counted already, so 250
  // becomes 950.
  EXPECT_TRUE(win::MoveFileEx("C:\\floppy\\small.bin", "C:\\floppy\\vol.3", win::MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(FreeBytes("C:\\floppy"), 950u);
  EXPECT_GT(FreeBytes("C:\\data"), 1000u);  // outside the quota

  win::testing::ClearFaults();
  // Without the quota the free space of the real disk is told again.
  EXPECT_GT(FreeBytes("C:\\floppy"), 1000u);
}

// Reads and writes at an offset leave the position where it was; a write there grows the
// file and is held to its folder's quota as any other.
TEST_F(FilesTest, ReadAndWriteAtAnOffsetKeepThePosition) {
  auto f = win::File::Open("C:\\data\\at.bin", win::OpenMode::CreateNew);
  ASSERT_TRUE(f.IsOpen());
  // Leaves the position at 10, the value the calls at an offset must not disturb.
  EXPECT_EQ(f.Write("0123456789", 10), 10u);
  EXPECT_EQ(f.WriteAt(2, "ab", 2), 2u);
  EXPECT_EQ(f.WriteAt(12, "yz", 2), 2u);  // past the end: the gap reads as zeros
  EXPECT_EQ(f.Position(), 10);
  char buf[16] = {};
  // Asks for 16 bytes from the start and gets the 14 there are: 10 written, 2 of gap and 2 at the
  // end.
  EXPECT_EQ(f.ReadAt(0, buf, sizeof buf), 14u);  // short at the end
  EXPECT_EQ(std::string(buf, 14), std::string("01ab456789\0\0yz", 14));
  EXPECT_EQ(f.Position(), 10);
  // Lands at offset 10, inside the gap. Offsets 9 to 11 then read as 9, the exclamation mark and
  // one remaining zero.
  EXPECT_EQ(f.Write("!", 1), 1u);  // the next write goes on where the last one ended
  EXPECT_EQ(f.ReadAt(9, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), std::string("9!\0", 3));

  win::WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(f.GetInformation(info));
  // Still 14, since the last write filled a byte inside the file.
  EXPECT_EQ(info.fileSize, 14);
  EXPECT_EQ(info.dwFileAttributes, win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(info.lastWriteTime, f.GetDate());
  f.Close();
  // Access at an offset needs an open file just as the other calls do.
  EXPECT_EQ(f.WriteAt(0, "x", 1), 0u);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  EXPECT_EQ(f.ReadAt(0, buf, 1), 0u);
  EXPECT_FALSE(f.GetInformation(info));

  auto ro = win::File::Open("C:\\data\\ro.txt", win::OpenMode::Read);
  ASSERT_TRUE(ro.GetInformation(info));
  EXPECT_EQ(info.dwFileAttributes, win::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(info.fileSize, 6);

  fs::create_directories(prefix_.driveC() / "floppy");
  win::testing::SetFolderQuota("C:\\floppy", 100);
  auto q = win::File::Open("C:\\floppy\\q.bin", win::OpenMode::CreateNew);
  ASSERT_TRUE(q.IsOpen());
  const std::string block(80, 'b');
  // Of the 80 bytes from offset 50, those up to the quota of 100 are written. The gap before them
  // counts as used, so nothing is left free.
  EXPECT_EQ(q.WriteAt(50, block.data(), block.size()), 50u);  // what fits
  EXPECT_EQ(win::GetLastError(), win::ERROR_DISK_FULL);
  EXPECT_EQ(FreeBytes("C:\\floppy"), 0u);
  EXPECT_EQ(q.WriteAt(0, block.data(), 40), 40u);  // overwriting takes no room
}

TEST_F(FilesTest, ForcedOpenFailure) {
  // Meets any call that opens this file for its data, whatever the case of the name.
  win::testing::FailOpen("C:\\data\\a.txt");
  EXPECT_FALSE(win::File::Open("c:\\DATA\\A.TXT", win::OpenMode::Read).IsOpen());
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  // The copy has to open its source, so it fails as well, and it must not leave an empty target.
  EXPECT_FALSE(win::CopyFile("C:\\data\\a.txt", "C:\\data\\b.txt", false));
  EXPECT_EQ(win::GetFileAttributes("C:\\data\\b.txt"), win::INVALID_FILE_ATTRIBUTES);
  // Asking for attributes does not open the file and is not affected.
  EXPECT_EQ(win::GetFileAttributes("C:\\data\\a.txt"), win::FILE_ATTRIBUTE_NORMAL);
  win::testing::ClearFaults();
  EXPECT_TRUE(win::File::Open("C:\\data\\a.txt", win::OpenMode::Read).IsOpen());
}

// A write the disk refuses is reported with the Windows code that means the same and with
// the system's own text; whatever writes the file, a failing disk is not a full one.
TEST_F(FilesTest, AFailedWriteKeepsItsCause) {
  // Pairs a system error with the Windows code and the joined text expected for it. ESTALE stands
  // for errors with no closer counterpart, which become the general device failure.
  struct Case {
    int err;
    std::uint32_t code;
    const char* text;
  } cases[] = {
      {EIO, win::ERROR_IO_DEVICE,
       "The request could not be performed because of an I/O device error (Input/output error)"},
      {ENOSPC, win::ERROR_DISK_FULL, "There is not enough space on the disk (No space left on device)"},
      {EROFS, win::ERROR_WRITE_PROTECT, "The media is write protected (Read-only file system)"},
      {EACCES, win::ERROR_ACCESS_DENIED, "Access is denied (Permission denied)"},
      {ESTALE, win::ERROR_GEN_FAILURE, "A device attached to the system is not functioning (Stale file handle)"},
  };
  // Three ways by which bytes reach the disk: a replacing file, a created file and a profile
  // string.
  const char* kinds[] = {"replacing", "created", "profile"};
  for (const Case& c : cases) {
    for (const std::string kind : kinds) {
      SCOPED_TRACE(std::string(c.text) + ", " + kind);
      // Set again in each round, as the round ends by clearing it. It covers the whole folder, so
      // temporary files in it are hit too.
      win::testing::FailWrites(win::ResolvePathOrNowhere("C:\\data"), c.err);
      bool written = false;
      if (kind == "profile") {
        written = win::WritePrivateProfileString("S", "k", "v", "C:\\data\\x.ini");
      } else {
        win::File file = kind == "replacing" ? win::File::CreateReplacing("C:\\data\\a.txt")
                                             : win::File::Open("C:\\data\\new.txt", win::OpenMode::Create);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.WriteAt(0, "abc", 3), 0u);  // a write in place fails alike
        // Checked before the next write, so that the write at an offset is seen to set the code
        // itself.
        EXPECT_EQ(win::GetLastError(), c.code);
        written = file.Write("abc", 3) == 3;
        EXPECT_EQ(win::GetLastError(), c.code);
        EXPECT_EQ(win::LastErrorText(), c.text);
        // Nothing was written, so the file must not take its place; a.txt has to keep its content
        // for the last part of the test.
        file.Discard();
      }
      EXPECT_FALSE(written);
      // The cause has to outlive the discard and the end of the file object.
      EXPECT_EQ(win::GetLastError(), c.code);
      EXPECT_EQ(win::LastErrorText(), c.text);
      win::testing::ClearFaults();
    }
  }
  // A code set without the system's word has Windows' text alone.
  win::SetLastError(win::ERROR_IO_DEVICE);
  // Setting a code anew drops any system text that came with an earlier one.
  win::SetLastError(win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(win::LastErrorText(), "Access is denied");
  // A file that cannot take its name keeps the old one and says why.
  win::testing::FailPlacing("C:\\data\\a.txt", EIO);
  win::File file = win::File::CreateReplacing("C:\\data\\a.txt");
  ASSERT_TRUE(file.IsOpen());
  // The write itself succeeds, because the fault concerns only taking the name. The failure thus
  // appears at the close.
  EXPECT_EQ(file.Write("new", 3), 3u);
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(win::GetLastError(), win::ERROR_IO_DEVICE);
  EXPECT_EQ(win::LastErrorText(),
            "The request could not be performed because of an I/O device error (Input/output error)");
  win::testing::ClearFaults();
  EXPECT_EQ(ReadAll(win::ResolvePathOrNowhere("C:\\data\\a.txt")), "hello");
}

TEST_F(FilesTest, TempPathIsTheUsersTempFolder) {
  const std::string temp = win::GetTempPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '\\');
  // The first 9 characters are the drive and the users folder; the user's own name follows and
  // differs from machine to machine.
  EXPECT_TRUE(win::lstrcmpi(temp.substr(0, 9), "C:\\users\\") == 0) << temp;
  EXPECT_TRUE(win::PathIsDirectory(temp));

  // Removes the whole users tree, so the next call has to make the folder again and not just name
  // it.
  fs::remove_all(prefix_.driveC() / "users");
  const std::string remade = win::GetTempPath();  // laid out again
  EXPECT_EQ(remade, temp);
  EXPECT_TRUE(win::PathIsDirectory(remade));
}

TEST_F(FilesTest, TempFileNamesAreNewAndPrivate) {
  const std::string dir = "C:\\data\\";
  // Only the first three letters of the prefix are used, so batch becomes bat. The number 0 asks
  // for a free name and for the file to be made.
  const std::string first = win::GetTempFileName(dir, "batch", 0);
  ASSERT_FALSE(first.empty());
  // The folder takes 8 characters and bat 3, so the digits start at 11. Together with the 4 of
  // .tmp, that leaves the length minus 15.
  const std::string digits = first.substr(11, first.size() - 15);
  EXPECT_TRUE(first.starts_with("C:\\data\\bat") && first.ends_with(".tmp") && !digits.empty() && digits.size() <= 4 &&
              digits.find_first_not_of("0123456789ABCDEF") == std::string::npos)
      << first;
  struct stat st {};
  ASSERT_EQ(::stat(win::ResolvePath(first)->c_str(), &st), 0);
  // Only the user may read or write the new file, which is empty.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // The next numbers are taken (in another letter case): they are passed over.
  const unsigned n = std::stoul(first.substr(11, first.size() - 15), nullptr, 16);
  // Gives the number after k as a name in capitals. It runs from 1 to FFFF and then back to 1,
  // never 0: 1F gives 20 and FFFF gives 1.
  auto name = [&](unsigned k) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", k % 0xFFFF + 1);
    return std::string("BAT") + hex + ".TMP";
  };
  // With n as the number just given, n + 1 and n + 2 are now taken, so the next free one is n + 3.
  WriteAll(data() / name(n), "");
  WriteAll(data() / name(n + 1), "keep");
  const std::string third = win::GetTempFileName("C:\\data", "bat", 0);
  EXPECT_TRUE(win::lstrcmpi(third, dir + name(n + 2)) == 0) << third;
  // A name already in use must be skipped, not emptied.
  EXPECT_EQ(ReadAll(data() / name(n + 1)), "keep");

  // Only the low 16 bits of a given number count, so 0x1001F becomes 1F. A prefix shorter than
  // three letters is used as it is.
  EXPECT_EQ(win::GetTempFileName(dir, "ab", 0x1001F), dir + "ab1F.tmp");
  EXPECT_EQ(win::GetFileAttributes(dir + "ab1F.tmp"),
            win::INVALID_FILE_ATTRIBUTES);  // a given number only forms the name
  EXPECT_EQ(win::GetTempFileName("C:\\nowhere", "bat", 0), "");
  // A folder that is not there is reported as a bad directory, not as a missing path.
  EXPECT_EQ(win::GetLastError(), win::ERROR_DIRECTORY);
}

TEST_F(FilesTest, ShortPathNames) {
  const fs::path c = prefix_.driveC();
  // Chosen to need different treatment: a space, two dots, names with the same first letters, a
  // real name with a tilde, a leading dot, and one that already fits.
  for (const char* f : {"long name.html", "archive.tar.gz", "Documentation1.txt", "Documentation2.txt", "DOCUME~1.TXT",
                        ".hidden", "Short.TXT"}) {
    WriteAll(c / "short" / f, "");
  }
  WriteAll(c / "many" / "verylongname20.txt", "");
  fs::create_directories(c / "Program Files" / "Common Files");
  fs::create_directories(c / "ProgramData");

  // The names Wine gives the same files (`wine cmd /c dir /x`).
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\windows\\system32", "C:\\windows\\system32"},
      {"c:\\program files\\common files", "C:\\PROG~FBU\\COMM~CP1"},
      {"C:\\ProgramData", "C:\\PROG~BDQ"},
      {"C:\\short\\long name.html", "C:\\short\\LONG~M2P.HTM"},
      {"C:\\short\\archive.tar.gz", "C:\\short\\ARCH~5FB.GZ"},
      {"C:\\short\\documentation1.txt", "C:\\short\\DOCU~RAA.TXT"},
      {"C:\\short\\Documentation2.txt", "C:\\short\\DOCU~3AB.TXT"},
      {"C:\\short\\DOCUME~1.TXT", "C:\\short\\DOCUME~1.TXT"},
      {"C:\\short\\.hidden", "C:\\short\\_HID~45N"},
      {"C:\\short\\short.txt", "C:\\short\\short.txt"},
      {"C:\\many\\verylongname20.txt", "C:\\many\\VERY~EMU.TXT"},
      {"C:\\PROG~FBU\\Common Files", "C:\\PROG~FBU\\COMM~CP1"},
      {"C:\\prog~fbu\\COMMON~1", "C:\\PROG~FBU\\COMM~CP1"},  // the names Wine knows
      {"C:\\", "C:\\"},
      {"C:\\short\\missing.txt", ""},
      {"C:\\nodir\\missing.txt", ""},
  };
  for (const auto& cs : cases) EXPECT_EQ(win::GetShortPathName(cs.in), cs.out) << cs.in;
  // Asked again, because the last row of the table failed for another path and left its own error
  // code.
  win::GetShortPathName("C:\\short\\missing.txt");
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  // The long form takes each short name back to the name it stands for, spelt as on disk.
  for (const auto& cs : cases) {
    // Rows for missing files have no short form to lead back from.
    if (!*cs.out) continue;
    const std::string longForm = win::GetLongPathName(cs.out);
    EXPECT_FALSE(longForm.empty()) << cs.out;
    // Both sides are taken to the long form, so the check holds even where the input was itself a
    // short name.
    EXPECT_EQ(win::lstrcmpi(longForm, win::GetLongPathName(cs.in)), 0) << cs.out;
  }
  EXPECT_EQ(win::GetLongPathName("c:\\prog~fbu\\COMMON~1"), "C:\\Program Files\\Common Files");
  // The numbered form of Windows names an entry only where one alone fits it.
  EXPECT_EQ(win::GetLongPathName("C:\\short\\DOCUME~2.TXT"), "");
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
  // Program Files and ProgramData both fit these first letters.
  EXPECT_EQ(win::GetLongPathName("C:\\PROGRA~1"), "");
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// Every entry below root whose name is an 8.3 name with a "~" number.
std::vector<std::string> NumberedShortEntries(const fs::path& root) {
  // Any name with a tilde in it is collected, at any depth and as a path relative to the root. An
  // empty list thus means that no call made an entry under a short name.
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name.find('~') != std::string::npos) found.push_back(fs::relative(e.path(), root).string());
  }
  return found;
}

// The file calls take the 8.3 names GetShortPathName hands out, in any case and at any
// depth, and make nothing under such a name where an entry stands for it.
TEST_F(FilesTest, FileCallsTakeShortNames) {
  using namespace win;
  const fs::path c = prefix_.driveC();
  const fs::path common = c / "Program Files" / "Common Files";
  WriteAll(common / "lib.dll", "library");
  WriteAll(common / "other.dll", "other");
  // The table below spells these short names out, so the test stops here if they are not the ones
  // handed out.
  ASSERT_EQ(GetShortPathName("C:\\Program Files\\Common Files\\lib.dll"), "C:\\PROG~FBU\\COMM~CP1\\lib.dll");
  ASSERT_EQ(GetShortPathName("C:\\ProgramData"), "C:\\PROG~BDQ");

  // The rows form one chain: the App folder is made, a program is put in it, and other.dll is
  // copied, moved and moved back over the original. The deletes come last, and the second one
  // fails because the first worked.
  sonabird::test::ExpectWinCalls({
      {"attributes of a short folder", [] { return GetFileAttributes("C:\\PROG~FBU") == FILE_ATTRIBUTE_DIRECTORY; },
       true, 0},
      {"attributes two levels down, small letters",
       [] { return GetFileAttributes("c:\\prog~fbu\\comm~cp1\\lib.dll") == FILE_ATTRIBUTE_NORMAL; }, true, 0},
      {"another folder of the same first letters", [] { return PathIsDirectory("C:\\PROG~BDQ"); }, true, 0},
      {"the form of Windows where one entry fits it",
       [] { return GetFileAttributes("C:\\PROG~FBU\\COMMON~1\\LIB.DLL") == FILE_ATTRIBUTE_NORMAL; }, true, 0},
      {"the form of Windows where two entries fit it", [] { return PathIsDirectory("C:\\PROGRA~1"); }, false, 0},
      {"a number no entry has", [] { return GetFileAttributes("C:\\PROG~AAA") != INVALID_FILE_ATTRIBUTES; }, false, 0},
      {"open for reading",
       [] {
         // 7 is the length of the content written to lib.dll, so the size shows that the right
         // file was opened.
         File f = File::Open("C:\\PROG~FBU\\COMM~CP1\\lib.dll", OpenMode::Read);
         return f.IsOpen() && f.Size() == 7;
       },
       true, 0},
      {"make a folder path", [] { return MakeSureDirectoryPathExists("C:\\PROG~FBU\\App\\"); }, true, 0},
      {"create in it",
       [] {
         File f = File::Open("C:\\PROG~FBU\\App\\app.exe", OpenMode::Create);
         // The close is part of the check, since a file opened with Create has no name until then.
         return f.IsOpen() && f.Write("MZ", 2) == 2 && f.Close();
       },
       true, 0},
      {"copy", [] { return CopyFile("C:\\PROG~FBU\\COMM~CP1\\other.dll", "C:\\PROG~BDQ\\copy.dll", true); }, true, 0},
      {"move", [] { return MoveFile("C:\\PROG~BDQ\\copy.dll", "C:\\PROG~FBU\\App\\moved.dll"); }, true, 0},
      {"move with flags",
       [] {
         return MoveFileEx("C:\\PROG~FBU\\App\\moved.dll", "C:\\PROG~FBU\\COMM~CP1\\other.dll",
                           MOVEFILE_REPLACE_EXISTING);
       },
       true, 0},
      {"delete two levels down", [] { return DeleteFile("C:\\PROG~FBU\\COMM~CP1\\lib.dll"); }, true, 0},
      {"delete it again", [] { return DeleteFile("C:\\PROG~FBU\\COMM~CP1\\lib.dll"); }, false, ERROR_FILE_NOT_FOUND},
      {"delete under a number no entry has", [] { return DeleteFile("C:\\PROG~AAA\\lib.dll"); }, false,
       ERROR_PATH_NOT_FOUND},
      {"long name back",
       [] { return GetLongPathName("C:\\PROG~FBU\\App\\APP.EXE") == "C:\\Program Files\\App\\app.exe"; }, true, 0},
  });
  EXPECT_EQ(ReadAll(c / "Program Files" / "App" / "app.exe"), "MZ");
  // The content has gone through the copy, the move and the replacing move and must come out
  // unchanged.
  EXPECT_EQ(ReadAll(common / "other.dll"), "other");
  EXPECT_FALSE(fs::exists(common / "lib.dll"));
  // Had a call taken a short name literally, its folder or file would be found here.
  EXPECT_EQ(NumberedShortEntries(c), std::vector<std::string>{});

  // A name no entry stands for is made as given, as Windows makes it.
  EXPECT_TRUE(MakeSureDirectoryPathExists("C:\\NEWDIR~1\\"));
  EXPECT_TRUE(fs::is_directory(c / "NEWDIR~1"));
}

// An entry whose own name is the short name wins over the long name it would stand for,
// and a short name handed out keeps naming its file, whatever joins the folder.
TEST_F(FilesTest, ARealShortNameWinsAndAShortNameKeepsNamingItsFile) {
  using namespace win;
  const fs::path c = prefix_.driveC();
  WriteAll(c / "Program Files" / "a.txt", "long");
  // A real folder spelt like the short name of Program Files, with other content to tell the two
  // apart.
  WriteAll(c / "prog~fbu" / "a.txt", "literal");
  EXPECT_EQ(ReadAll(*ResolvePath("C:\\PROG~FBU\\A.TXT")), "literal");
  // Its own short name would name the other folder: the long name is handed out.
  EXPECT_EQ(GetShortPathName("C:\\Program Files\\a.txt"), "C:\\Program Files\\a.txt");
  fs::remove_all(c / "prog~fbu");
  {
    // The literal folder was removed behind the back of the calls. Inside the scope the name must
    // again lead to Program Files.
    PathResolutionScope scope;
    EXPECT_EQ(ReadAll(*ResolvePath("C:\\PROG~FBU\\A.TXT")), "long");
  }

  WriteAll(c / "App" / "Sonabird32.exe", "old");
  // Kept the way another program might record it; all later checks use this same string.
  const std::string recorded = GetShortPathName("C:\\App\\Sonabird32.exe");
  ASSERT_EQ(recorded, "C:\\App\\SONA~4SH.EXE");
  // The numbered form works as long as Sonabird32.exe is the only entry that fits it.
  EXPECT_EQ(ReadAll(*ResolvePath("C:\\App\\SONABI~1.EXE")), "old");
  // Another program adds a file of the same first letters; then this process does.
  WriteAll(c / "App" / "Sonabird Alpha.exe", "alpha");
  // The newcomer shares the first letters, but the recorded name must go on meaning the old file.
  EXPECT_EQ(ReadAll(*ResolvePath(recorded)), "old");
  EXPECT_EQ(GetFileAttributes("C:\\App\\SONABI~1.EXE"), INVALID_FILE_ATTRIBUTES);  // which would it be?
  {
    File f = File::Open("C:\\App\\Sonabird Beta.exe", OpenMode::Create);
    // Leaving the block ends the File without a Close or Discard, and the checks below expect the
    // new file to be in place.
    ASSERT_TRUE(f.IsOpen());
  }
  EXPECT_EQ(GetShortPathName("C:\\App\\Sonabird32.exe"), recorded);
  // Three entries fit the numbered form by now, so the delete must refuse and not pick one.
  EXPECT_FALSE(DeleteFile("C:\\App\\SONABI~1.EXE"));
  EXPECT_TRUE(DeleteFile(recorded));
  EXPECT_FALSE(fs::exists(c / "App" / "Sonabird32.exe"));
  // The delete by the recorded name must take that one file and leave its neighbours alone.
  EXPECT_EQ(ReadAll(c / "App" / "Sonabird Alpha.exe"), "alpha");
  EXPECT_TRUE(fs::exists(c / "App" / "Sonabird Beta.exe"));
  // Gone, its short name names nothing, though other files share its first letters.
  EXPECT_FALSE(DeleteFile(recorded));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
