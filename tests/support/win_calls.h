// A table of Windows-style calls: each gives a result and, when it fails, a last-error code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "platform/win/errors.h"

namespace sonabird::test {

struct WinCall {
  const char* what;
  std::function<bool()> call;
  bool result;
  std::uint32_t error;  // checked only when the call fails
};

inline void ExpectWinCalls(std::initializer_list<WinCall> cases) {
  for (const auto& c : cases) {
    win::SetLastError(0);
    EXPECT_EQ(c.call(), c.result) << c.what;
    if (!c.result) {
      EXPECT_EQ(win::GetLastError(), c.error) << c.what;
    }
  }
}

}  // namespace sonabird::test
