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

}  // namespace win
