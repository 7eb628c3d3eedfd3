#include "platform/win/errors.h"

namespace win {
namespace {

std::uint32_t& LastErrorSlot() {
  thread_local std::uint32_t code = ERROR_SUCCESS;
  return code;
}

}  // namespace

std::uint32_t GetLastError() { return LastErrorSlot(); }
void SetLastError(std::uint32_t code) { LastErrorSlot() = code; }

}  // namespace win
