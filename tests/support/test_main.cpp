#include <gtest/gtest.h>

#include "support/temp_prefix.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No test may touch the user's own prefix.
  ::testing::AddGlobalTestEnvironment(new sonabird::test::IsolatedPrefixEnvironment);
  return RUN_ALL_TESTS();
}
