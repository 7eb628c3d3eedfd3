// Start-up of the setup application's screen: the hand cursor of the main form's web link.
#pragma once

namespace setup {

// The cursor number the main form's web link shows.
inline constexpr int crHandPointer = 5;

// Loads the program's cursor resource "HANDPOINTER" and installs it as cursor crHandPointer.
void StartGlobalv();

}  // namespace setup
