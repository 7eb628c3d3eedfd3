// Stand-in for the user language until the system profile joins this branch; weak, so the
// real one wins wherever it is linked.
#include <cstdint>

#include "platform/win/system_profile.h"

namespace {
std::uint16_t g_langId = 0x0409;
}

namespace win {
[[gnu::weak]] std::uint16_t GetUserDefaultLangID() { return g_langId; }
namespace testing {
[[gnu::weak]] void SetUserDefaultLangID(std::uint16_t langId) { g_langId = langId; }
[[gnu::weak]] void ResetSystemProfile() { g_langId = 0x0409; }
}  // namespace testing
}  // namespace win
