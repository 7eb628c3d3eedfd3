// The engine's ways to the user while it works: the question for the next disk and the message
// pump, both through the application's windows and its message loop.
#pragma once

#include <string>

namespace dialogs {

// The question for the next disk: a message box with OK and Cancel; true for OK.
bool AskForNextDisk(const std::string& Text);

// Hands the engine the question and lets its long work run the application's pending messages;
// the stop takes the question back (the pump stays: the application's loop outlives the engine).
void StartEngineHooks();
void StopEngineHooks();

}  // namespace dialogs
