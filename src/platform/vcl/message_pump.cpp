#include "platform/vcl/message_pump.h"

namespace vcl {

namespace {
TMessagePump& Pump() {
  static TMessagePump pump = nullptr;
  return pump;
}
}  // namespace

void SetMessagePump(TMessagePump pump) { Pump() = pump; }

void PumpMessages() {
  if (TMessagePump pump = Pump()) pump();
}

}  // namespace vcl
