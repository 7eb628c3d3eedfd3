// Lets pending window messages run during long work on the one thread; the application installs the pump.
#pragma once

namespace vcl {

using TMessagePump = void (*)();
// nullptr removes the pump.
void SetMessagePump(TMessagePump pump);
// Runs the installed pump once; nothing without one.
void PumpMessages();

}  // namespace vcl
