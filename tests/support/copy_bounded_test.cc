/*
 * Checks copy_bounded at sizes 0 and 1, at a size with room to spare, and at a size that cuts ten
 * characters to three.
 */
#include "support/copy_bounded.h"

#include <gtest/gtest.h>

namespace splyce::testing {
namespace {

TEST(CopyBounded, CutsAndTerminates) {
  char dest[8] = "xxxxxxx";
  copy_bounded(dest, "abc", 0);
  EXPECT_STREQ(dest, "xxxxxxx");
  copy_bounded(dest, "abc", 1);
  EXPECT_STREQ(dest, "");
  copy_bounded(dest, "abc", 8);
  EXPECT_STREQ(dest, "abc");
  copy_bounded(dest, "abcdefghij", 4);
  EXPECT_STREQ(dest, "abc");
}

}  // namespace
}  // namespace splyce::testing
