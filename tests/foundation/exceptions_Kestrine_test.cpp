/*
 * Checks which handlers catch each foundation exception and what message it carries. The hierarchy
 * test passes throwing lambdas to a helper instantiated with one handler type, so moving a class
 * to another base flips an expected answer. The message test mostly builds exceptions without
 * throwing them.
 */
#include "foundation/exceptions_Kestrine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace foundation;

// Handlers test the class; each class must be caught by every base above it.
template <typename Base>
bool CaughtAs(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const Base&) {
    return true;
  } catch (...) {
  }
  // False covers two outcomes: an exception of another type, swallowed by the catch-all, and a
  // call that threw nothing.
  return false;
}

TEST(ExceptionsKestrine, Hierarchy) {
  auto diskFull = [] { throw EkcDiskFull("disk full"); };
  EXPECT_TRUE(CaughtAs<EKtrnCompress>(diskFull));
  EXPECT_TRUE(CaughtAs<EKestrineAbnormal>(diskFull));
  EXPECT_TRUE(CaughtAs<ECustomKestrineAbnormal>(diskFull));
  EXPECT_TRUE(CaughtAs<vcl::Exception>(diskFull));
  EXPECT_FALSE(CaughtAs<EkcAborted>(diskFull));
  EXPECT_FALSE(CaughtAs<EAI>(diskFull));

  auto api = [] { throw EAPIRoutines("api"); };
  EXPECT_TRUE(CaughtAs<EKestrineAbnormal>(api));
  EXPECT_FALSE(CaughtAs<EKtrnCompress>(api));

  auto userAbort = [] { throw EAIUserAbort(); };
  EXPECT_TRUE(CaughtAs<EAI>(userAbort));
  EXPECT_FALSE(CaughtAs<ECustomKestrineAbnormal>(userAbort));
  EXPECT_FALSE(CaughtAs<vcl::EAbort>(userAbort));  // not the silent abort
}

TEST(ExceptionsKestrine, Messages) {
  EXPECT_EQ(EAIUserAbort().Message(), "Installation aborted by the user");
  EXPECT_STREQ(EAIUserAbort().what(), "Installation aborted by the user");
  EXPECT_EQ(EkcAborted("stopped").Message(), "stopped");
  const auto e = CreateFmt<EKtrnCompress>("Cannot open %s at %d", std::string("files.1"), 172);
  EXPECT_EQ(e.Message(), "Cannot open files.1 at 172");
  // A text argument for %d must raise EConvertError instead of yielding a message; the cast
  // discards the unused result.
  EXPECT_THROW((void)CreateFmt<EKtrnCompress>("%d", "text"), vcl::EConvertError);
}

}  // namespace
