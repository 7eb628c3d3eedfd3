// What the next start of Windows still does to files (the delayed moves and deletes, the
// renames of "WININIT.INI"), and its withdrawal for the files and folders placed since: an
// installation is newer than the removal that queued it.
#pragma once

#include <filesystem>

namespace win {

// From now on, each file or folder this process places through the file calls withdraws what
// the next start would still do to it: a delete of it or of a folder above it, and a move from
// or onto it. What waits is read once, now: what is queued later (this run's own moves of a
// file in use) is newer and stays. The withdrawal goes into the registry (flushed, so that it
// is there before any Wine program starts) and "WININIT.INI" at once.
void WithdrawRestartWorkOfPlacedFiles();
// Places withdraw nothing any more (tests).
void StopWithdrawingRestartWork();

// The file calls and the profile routines tell of each name they added to a folder, or wrote
// over, as a Linux path.
void NotePlacedEntry(const std::filesystem::path& entry);

}  // namespace win
