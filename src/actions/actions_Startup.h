// The install actions' process-wide objects and stored classes: started after the engine,
// stopped before it.
#pragma once

namespace actions {

// Starts the Program Manager client, the registry components' and the shortcuts' units
// in that order; raises when already started, undoing the steps done.
void StartActions();
// Stops them in reverse order; harmless when not started.
void StopActions();

// Holds the actions started for its lifetime: the program's main and each test.
class TActionsSession {
 public:
  TActionsSession() { StartActions(); }
  ~TActionsSession() { StopActions(); }
  TActionsSession(const TActionsSession&) = delete;
  TActionsSession& operator=(const TActionsSession&) = delete;
};

}  // namespace actions
