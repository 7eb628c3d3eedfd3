// Waiting for work another process does later (Wine, a batch, a server): the test waits for the
// result itself, up to a deadline that a loaded machine still meets.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace sonabird::test {

// Far beyond what any of these takes on a quiet machine; a loaded one may need many seconds
// to start Wine.
inline constexpr std::chrono::seconds kAsyncDeadline{120};

// Polls done until it holds or limit has passed; whether it held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit = kAsyncDeadline) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace sonabird::test
