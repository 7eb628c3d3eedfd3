#include "platform/vcl/message_pump.h"

#include "platform/win/wine_server.h"

namespace vcl {

namespace {
TMessagePump& Pump() {
  static TMessagePump pump = nullptr;
  return pump;
}
}  // namespace

void SetMessagePump(TMessagePump pump) {
  Pump() = pump;
  // Waits for Wine programs run it too, so that windows stay alive meanwhile.
  win::SetWaitPump(pump ? std::function<void()>(pump) : std::function<void()>());
}

void PumpMessages() {
  if (TMessagePump pump = Pump()) pump();
}

}  // namespace vcl
