// The wizard dialogs' stored classes and process-wide objects: started after the engine and the
// install actions, stopped before them.
#pragma once

namespace dialogs {

// Registers the controls' and the dialogs' classes for stored forms and starts with empty form
// registries and no current manager; raises when already started.
void StartDialogs();
// Forgets the registries and unregisters the dialogs' classes; harmless when not started.
void StopDialogs();

// Holds the dialogs started for its lifetime: the program's main and each test.
class TDialogsSession {
 public:
  TDialogsSession() { StartDialogs(); }
  ~TDialogsSession() { StopDialogs(); }
  TDialogsSession(const TDialogsSession&) = delete;
  TDialogsSession& operator=(const TDialogsSession&) = delete;
};

}  // namespace dialogs
