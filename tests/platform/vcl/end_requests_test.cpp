// Requests to end the program from outside (signals) as events of its message loop.
#include "platform/vcl/end_requests.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/vcl/forms.h"

namespace {

sighandler_t Disposition(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Lets the message loop run until the handler has had what the signals sent.
void DeliverPending(const std::vector<int>& got, std::size_t expected) {
  for (int i = 0; i < 1000 && got.size() < expected; ++i) vcl::Application().ProcessMessages();
}

TEST(EndRequests, ASignalReachesTheHandlerFromTheMessageLoop) {
  std::vector<int> got;
  vcl::HandleEndRequests([&got](int signal) { got.push_back(signal); });
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    got.clear();
    ASSERT_EQ(raise(signal), 0) << "the program goes on";
    EXPECT_TRUE(got.empty()) << "not from inside the signal handler";
    DeliverPending(got, 1);
    EXPECT_EQ(got, std::vector<int>{signal});
  }
  // Two requests before the loop runs: both come.
  got.clear();
  raise(SIGTERM);
  raise(SIGHUP);
  DeliverPending(got, 2);
  EXPECT_EQ(got, (std::vector<int>{SIGTERM, SIGHUP}));
  vcl::HandleEndRequests(nullptr);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) EXPECT_EQ(Disposition(signal), SIG_DFL) << signal;
}

TEST(EndRequests, ASignalIgnoredOnEntryStaysIgnored) {
  signal(SIGHUP, SIG_IGN);
  vcl::HandleEndRequests([](int) {});
  EXPECT_EQ(Disposition(SIGHUP), SIG_IGN);
  EXPECT_NE(Disposition(SIGTERM), SIG_DFL);
  vcl::HandleEndRequests(nullptr);
  EXPECT_EQ(Disposition(SIGHUP), SIG_IGN) << "not the handler's to give back";
  signal(SIGHUP, SIG_DFL);
}

}  // namespace
