// Lines that wait for a page's own line: written in the order of the places
// and the lines around them, whichever place is filled first.
#include <gtest/gtest.h>

#include "support/recording_console.h"

namespace splyce {
namespace {

using testing::ConsoleFixture;

// Every line after the first open place is held, whether out or err; err lines show here with a
// leading "!", and filling the first place releases the queue in the order the places and lines
// were made.
TEST(ConsolePlaces, LinesWaitBehindAnOpenPlaceAndComeOutInOrder) {
  ConsoleFixture f;
  f.console.out("one\n");
  const Console::Place first = f.console.place();
  f.console.err("two\n");
  const Console::Place second = f.console.place();
  f.console.out("three\n");
  EXPECT_EQ(f.platform.both, "one\n");
  f.console.fill_out(second, "second\n");
  EXPECT_EQ(f.platform.both, "one\n") << "a later place filled first waits too";
  f.console.fill_out(first, "first %d\n", 1);
  EXPECT_EQ(f.platform.both, "one\nfirst 1\n!two\nsecond\nthree\n");
  f.console.out("four\n");
  EXPECT_EQ(f.platform.both, "one\nfirst 1\n!two\nsecond\nthree\nfour\n") << "nothing waits any more";
}

TEST(ConsolePlaces, DroppingAPlaceDropsEverythingBehindIt) {
  ConsoleFixture f;
  const Console::Place first = f.console.place();
  f.console.out("after first\n");
  const Console::Place second = f.console.place();
  f.console.err("after second\n");
  // first + 1 drops the out line, the second place and the err line behind it, while first stays
  // open; filling the dropped second place then writes nothing.
  f.console.drop_from(first + 1);
  f.console.fill_err(first, "failed\n");
  f.console.fill_out(second, "never\n");
  EXPECT_EQ(f.platform.both, "!failed\n");
  f.console.out("next\n");
  EXPECT_EQ(f.platform.both, "!failed\nnext\n");
}

TEST(ConsolePlaces, DroppingFromTheFirstPlaceKeepsWhatCameBefore) {
  ConsoleFixture f(true);
  f.console.progress("before\n");
  const Console::Place first = f.console.place();
  f.console.progress("behind\n");
  // Dropping from the place itself also removes that place, yet output from before it stays, and
  // later lines go straight out.
  f.console.drop_from(first);
  EXPECT_EQ(f.platform.both, "before\n");
  f.console.progress("later\n");
  EXPECT_EQ(f.platform.both, "before\nlater\n");
}

}  // namespace
}  // namespace splyce
