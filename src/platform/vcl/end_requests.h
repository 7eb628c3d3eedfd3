// Requests to end the program from outside (SIGTERM, SIGHUP, SIGINT) as events of its message
// loop, where the program can end in order instead of at once.
#pragma once

#include <functional>

namespace vcl {

// Receives the signal's number, from the message loop (also a nested one: a modal window, a
// long work's pump); what it raises goes to the application's handler.
using TEndRequestEvent = std::function<void(int Signal)>;

// From now on these signals no longer end the program at once; each runs Handler once the
// message loop runs. A signal ignored on entry (nohup) stays ignored. An empty Handler lets
// the signals end the program at once again.
void HandleEndRequests(TEndRequestEvent Handler);

}  // namespace vcl
