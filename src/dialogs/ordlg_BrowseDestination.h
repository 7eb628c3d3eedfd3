// The Browse button of the pages that edit a destination folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/cmp_TInstallContainer.h"
#include "platform/vcl/forms.h"

namespace dialogs {

// The folder browser the Browse buttons open: it starts on Directory and, when the user confirms
// a folder, answers true with that folder in Directory.
using TBrowseForFolder = std::function<bool(std::string& Directory)>;
// Tests give their own; empty puts back the folder-browse dialog.
void SetBrowseForFolder(TBrowseForFolder Browser);

// Opens the folder browser on Target's destination (made first when it does not exist, and removed
// again afterwards while it is still empty); on OK the chosen folder, less one trailing backslash,
// becomes Target's destination without a path specifier. True when the user chose a folder.
bool BrowseDestination(engine::TInstallContainer& Target);

// A destination the run can place files in: a drive path ("C:", "C:\x") or a network path
// ("\\server\share"); blank and relative texts are not.
bool IsUsableDestination(std::string_view Path);

// Tells the user that Next needs a full destination path; Page stays (also when shown on its own,
// where Next's modal result would close it).
void RefuseDestination(vcl::TCustomForm& Page);

}  // namespace dialogs
