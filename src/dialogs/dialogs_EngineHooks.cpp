/*
 * Connects the engine to the user interface through two callbacks: a message box that asks for the
 * next disk, and a pump that runs pending window messages. Starting sets both; stopping clears
 * only the disk question.
 */
#include "dialogs/dialogs_EngineHooks.h"

#include "engine/cmp_TInstallContainer.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/message_pump.h"

namespace dialogs {

namespace {
void PumpApplicationMessages() { vcl::Application().ProcessMessages(); }
}  // namespace

bool AskForNextDisk(const std::string& Text) {
  return vcl::MessageBox(Text, vcl::Application().Title, vcl::MB_OKCANCEL | vcl::MB_ICONINFORMATION) == vcl::IDOK;
}

void StartEngineHooks() {
  engine::InstallContainerUnit().InsertDiskPrompt = &AskForNextDisk;
  vcl::SetMessagePump(&PumpApplicationMessages);
}

void StopEngineHooks() {
  // The null check lets a stop pass quietly when the container unit no longer exists.
  if (auto* unit = engine::InstallContainerUnitOrNull()) unit->InsertDiskPrompt = nullptr;
}

}  // namespace dialogs
