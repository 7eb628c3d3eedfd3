/*
 * Gives the user-abort exception its one fixed English message.
 */
#include "foundation/exceptions_Kestrine.h"

namespace foundation {

EAIUserAbort::EAIUserAbort() : EAI("Installation aborted by the user") {}

}  // namespace foundation
