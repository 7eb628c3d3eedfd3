/*
 * Tests a DDE client against a service registered in the same process. The service counts
 * connects, accepts the single topic "Topic" and hands out a conversation that refers to the
 * fixture's acknowledgement, so a test can change the answer while the link is open.
 */
#include "platform/vcl/dde.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers every command with the acknowledgement it is given.
class AckConversation : public win::DdeConversation {
 public:
  explicit AckConversation(win::DdeAck& ack) : ack_(ack) {}
  win::DdeAck Execute(std::string_view) override { return ack_; }
  std::optional<std::string> Request(std::string_view item) override { return "reply to " + std::string(item); }

 private:
  win::DdeAck& ack_;
};

class DdeClientConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::RegisterDdeService("Server", [this](std::string_view topic) -> std::unique_ptr<win::DdeConversation> {
      ++connects_;
      if (topic != "Topic") return nullptr;
      return std::make_unique<AckConversation>(ack_);
    });
  }
  // The service holds a pointer to this fixture and must not outlive it.
  void TearDown() override { win::testing::ResetDdeServices(); }

  win::DdeAck ack_ = win::DdeAck::Done;
  int connects_ = 0;
  // Declared last and so destroyed first, while the acknowledgement still exists.
  vcl::TDdeClientConv conv_{nullptr};
};

TEST_F(DdeClientConvTest, ManualModeOpensOnlyWhenAsked) {
  conv_.SetConnectMode(vcl::TDataMode::ddeManual);
  // Succeeds without connecting; the lower-case name still finds "Server" later.
  EXPECT_TRUE(conv_.SetLink("server", "Topic"));
  EXPECT_EQ(connects_, 0);
  EXPECT_FALSE(conv_.ExecuteMacro("[x]", false));
  EXPECT_FALSE(conv_.RequestData("item"));
  EXPECT_TRUE(conv_.OpenLink());
  EXPECT_TRUE(conv_.OpenLink());
  // The second OpenLink found the link open and did not connect again.
  EXPECT_EQ(connects_, 1);
  EXPECT_EQ(conv_.RequestData("item"), "reply to item");
  conv_.CloseLink();
  EXPECT_FALSE(conv_.Connected());
}

TEST_F(DdeClientConvTest, AutomaticModeOpensWithTheLink) {
  EXPECT_TRUE(conv_.SetLink("Server", "Topic"));
  EXPECT_TRUE(conv_.Connected());
  // The service is found but returns null for this topic; the next call names no service.
  EXPECT_FALSE(conv_.SetLink("Server", "Other"));
  EXPECT_FALSE(conv_.SetLink("Nobody", "Topic"));
}

TEST_F(DdeClientConvTest, WaitingTellsWhetherTheCommandWasCarriedOut) {
  ASSERT_TRUE(conv_.SetLink("Server", "Topic"));
  const struct {
    win::DdeAck ack;
    bool sent;
    bool done;
  } cases[] = {
      {win::DdeAck::Done, true, true}, {win::DdeAck::Rejected, true, false}, {win::DdeAck::NotSent, false, false}};
  for (const auto& c : cases) {
    ack_ = c.ack;
    // Without waiting, a rejected command still counts as sent; waiting reports the rejection.
    EXPECT_EQ(conv_.ExecuteMacro("[x]", false), c.sent);
    EXPECT_EQ(conv_.ExecuteMacro("[x]", true), c.done);
  }
}

}  // namespace
