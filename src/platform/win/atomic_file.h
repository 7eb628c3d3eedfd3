// Files replaced whole, so that a crash leaves the old file or the new one, never half of one.
#pragma once

#include <filesystem>
#include <string_view>

namespace win {

// Private temporary files beside a target are named ".<name>.~ksb<pid>.<6 characters>" and
// held under an exclusive lock for as long as their descriptor is open, so that a later run
// can tell a dead writer's leftover from a live one's. The first name asked for in a folder
// removes the dead writers' leftovers there.
std::filesystem::path TempNameBeside(const std::filesystem::path& target);
// Creates the temporary file name (new, mode 0600) and locks it: its descriptor, or -1 with
// errno set (EEXIST: ask for another name).
int OpenTemp(const std::filesystem::path& name);
// Both: a new temporary file beside target; its descriptor, or -1 with errno set.
int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& temp);

// The first call for a folder in this process removes its dead writers' leftovers
// (RemoveDeadTemps); later ones do nothing.
void RemoveDeadTempsOnce(const std::filesystem::path& folder);

// Removes the temporary files of writers that are gone from folder (not below it): only
// names of the pattern above which no one holds locked and whose process has ended; in a
// folder of a prefix whose run lock this process holds, whatever process they name.
// How many it removed.
int RemoveDeadTemps(const std::filesystem::path& folder);

// Writes content beside target under a hidden temporary name, syncs it, renames it over
// target and syncs the folder. A symbolic link at target is replaced, never written
// through. The file keeps its permissions (a new one, or one replacing a link, gets 0644).
// 0 on success, else the errno of the step that failed; no temporary file stays.
// abandonWith: give up with this errno after the temporary file is written (tests).
int WriteFileAtomically(const std::filesystem::path& target, std::string_view content, int abandonWith = 0);

// While one is open, files written whole still replace their old contents at once (a crash or
// kill of the program loses nothing), but the wait for the disk itself is left to the end of
// the scope, once for all of them: a run writes the registry for every value it logs, and a sync
// each time would cost more than placing its files, which are not synced either.
class TDeferredSync {
 public:
  TDeferredSync();
  ~TDeferredSync();
  TDeferredSync(const TDeferredSync&) = delete;
  TDeferredSync& operator=(const TDeferredSync&) = delete;
};

// Leaves the sync of what was written into dir to the open TDeferredSync's end; false when
// none is open, and the caller syncs now.
bool DeferSync(const std::filesystem::path& dir);

// Waits for the disk, counted with the writer's own syncs: an open file's data (with its size);
// a file's data and the folder it lies in. 0 on success, else the errno.
int SyncData(int fd);
int SyncFileAndFolder(const std::filesystem::path& file);

// The system error a test set for writes of this file (testing::FailWrites); 0 for none.
int InjectedWriteError(const std::filesystem::path& file);

namespace testing {
// How many syncs of files and folders the writer has asked for so far.
int SyncCount();
// Writes of the file at path, or of any file below that folder, fail with the system error
// err before a byte is written (EIO: a failing disk), until ClearWriteFaults.
void FailWrites(const std::filesystem::path& path, int err);
void ClearWriteFaults();
}  // namespace testing

}  // namespace win
