// The distribution builder's file-level steps: the self-extracting program and its trailer.
#pragma once

#include <string>

#include "engine/cmp_TInstall_sfx.h"

namespace engine {

// Appends "setup.1" and, when it exists, "files.1" to the loader copy SetupExeFile and
// ends it with the trailer. A result past the trailer's 2 GiB reach is refused before
// anything is appended.
void MakeSelfExtractor(const std::string& SetupExeFile, const std::string& Setup1File, const std::string& Files1File);

// Reads the trailer of the self-extracting program FileName. A trailer without the
// signature, or whose parts do not lie in order inside the file, is refused.
void ReadSfxTrailer(const std::string& FileName, TSfxTrailer& Trailer);

}  // namespace engine
