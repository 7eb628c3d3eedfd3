/*
 * Registers the web link's hand cursor with the screen at start-up.
 */
#include "setup/Globalv.h"

#include "platform/vcl/screen.h"

namespace setup {

void StartGlobalv() { vcl::Screen().SetCursors(crHandPointer, vcl::LoadCursor("HANDPOINTER")); }

}  // namespace setup
