// Which Windows platform the setup application runs on.
#pragma once

namespace setup {

// The platform is the Windows 95 family or Windows NT (not Win32s); False when the
// version cannot be read.
bool IsWin95OrNT();

}  // namespace setup
