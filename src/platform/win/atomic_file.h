// Files replaced whole, so that a crash leaves the old file or the new one, never half of one.
#pragma once

#include <filesystem>
#include <string_view>

namespace win {

// Writes content beside target under a hidden temporary name, syncs it, renames it over
// target and syncs the folder. The file keeps its permissions (a new one gets 0644).
// 0 on success, else the errno of the step that failed; no temporary file stays.
// abandon: give up after the temporary file is written, as a full disk would (tests).
int WriteFileAtomically(const std::filesystem::path& target, std::string_view content, bool abandon = false);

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

namespace testing {
// How many syncs of files and folders the writer has asked for so far.
int SyncCount();
}  // namespace testing

}  // namespace win
