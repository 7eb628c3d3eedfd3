/*
 * Checks that StartGlobalv fills cursor slot 5, empty after a reset, with the VCL's own hand
 * cursor.
 */
#include "setup/Globalv.h"

#include <gtest/gtest.h>

#include "platform/vcl/screen.h"

namespace {

TEST(Globalv, StartUpInstallsTheHandCursorAsCursorFive) {
  vcl::testing::ResetScreen();
  EXPECT_EQ(vcl::Screen().Cursors(setup::crHandPointer), 0);
  setup::StartGlobalv();
  EXPECT_NE(vcl::Screen().Cursors(5), 0);
  EXPECT_EQ(vcl::Screen().Cursors(5), vcl::Screen().Cursors(vcl::crHandPoint));
  vcl::testing::ResetScreen();
}

}  // namespace
