// The console of a build: a writing console draws the spinner as it goes, a
// keeping console keeps text and spinner calls and replays them later with
// the counter the builds before it left.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "console/console.h"

namespace {

struct Streams {
  std::string out, err;
};

template <typename Code>
Streams Capture(Code code) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  code();
  Streams streams;
  streams.err = testing::internal::GetCapturedStderr();
  streams.out = testing::internal::GetCapturedStdout();
  return streams;
}

TEST(ConsoleTest, WritingSpinnerDrawsEveryThirtySecondCall) {
  Console console;
  std::string drawn;
  for (int call = 1; call <= 256; ++call) {
    drawn += Capture([&] { ProgressTick(console); }).err;
    if (call == 31) {
      EXPECT_EQ(drawn, "");
    } else if (call == 32) {
      EXPECT_EQ(drawn, "-\b");
    } else if (call == 128) {
      EXPECT_EQ(drawn, "-\b\\\b|\b/\b");
    }
  }
  EXPECT_EQ(drawn, "-\b\\\b|\b/\b-\b\\\b|\b/\b");  // the 256th call shows the slash again
  EXPECT_EQ(console.counter, 0);
}

TEST(ConsoleTest, SilentSpinnerCountsNothing) {
  for (const bool keep : {false, true}) {
    Console console;
    console.spinner = false;
    console.keep = keep;
    const Streams streams = Capture([&] {
      ProgressTicks(console, 1000);
      ReplayConsole(console, 0);
    });
    EXPECT_EQ(streams.err, "");
    EXPECT_EQ(console.counter, 0);
    EXPECT_TRUE(console.pieces.empty());
  }
}

// The same calls on a writing console that starts at a counter, and on a
// keeping console replayed from that counter, give the same streams and
// leave the same counter; the counter wraps from 255 to 0 on the way.
TEST(ConsoleTest, ReplayDrawsWhatWritingWouldHave) {
  auto calls = [](Console& console) {
    Print(console, "\nBuilding nodes on %-.8s\n\n", "MAP01");
    ProgressTicks(console, 70);
    PrintError(console, " \n");
    Print(console, "%d NODES\n", 12);
    ProgressTicks(console, 300);
    ProgressTick(console);
    Print(console, "done\n");
  };
  for (const int start : {0, 1, 31, 32, 200, 255}) {
    SCOPED_TRACE(start);
    Console writing;
    writing.counter = static_cast<uint8_t>(start);
    const Streams written = Capture([&] { calls(writing); });
    Console keeping;
    keeping.keep = true;
    const Streams kept = Capture([&] { calls(keeping); });
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err, "");
    uint8_t after = 0;
    const Streams replayed = Capture([&] { after = ReplayConsole(keeping, static_cast<uint8_t>(start)); });
    EXPECT_EQ(replayed.out, written.out);
    EXPECT_EQ(replayed.err, written.err);
    EXPECT_EQ(after, writing.counter);
    EXPECT_EQ(after, static_cast<uint8_t>(start + 371));
  }
}

// Calls kept in a console of their own and passed on to another console
// come out as though they had been made on that one, whether it writes or
// keeps, and the spinner goes on from where its counter stood.
TEST(ConsoleTest, PassedOnConsoleComesOutAsThoughWrittenThere) {
  auto before = [](Console& console) {
    Print(console, "tree\n");
    ProgressTicks(console, 45);
  };
  auto kept_calls = [](Console& console) {
    ProgressTicks(console, 50);
    Print(console, "blocks\n");
    PrintError(console, "e");
    ProgressTick(console);
  };
  auto after = [](Console& console) {
    ProgressTicks(console, 7);
    Print(console, "done\n");
  };
  for (const int start : {0, 30, 250}) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(testing::Message() << start << (keep ? " keeping" : " writing"));
      Console whole;
      whole.counter = static_cast<uint8_t>(start);
      const Streams expected = Capture([&] {
        before(whole);
        kept_calls(whole);
        after(whole);
      });
      Console into;
      into.keep = keep;
      into.counter = static_cast<uint8_t>(start);
      Console kept;
      kept.keep = true;
      Streams got = Capture([&] {
        before(into);
        kept_calls(kept);
        PassOnConsole(into, kept);
        after(into);
      });
      uint8_t counter = into.counter;
      if (keep) got = Capture([&] { counter = ReplayConsole(into, static_cast<uint8_t>(start)); });
      EXPECT_EQ(got.out, expected.out);
      EXPECT_EQ(got.err, expected.err);
      EXPECT_EQ(counter, whole.counter);
    }
  }
}

TEST(ConsoleTest, TickOfABuildAfterAFailedOneCancelsIt) {
  std::atomic<size_t> first_failure{SIZE_MAX};
  Console console;
  console.spinner = false;
  console.first_failure = &first_failure;
  console.place = 4;
  ProgressTick(console);
  first_failure = 4;  // the build itself failed: it is not cancelled
  ProgressTick(console);
  first_failure = 3;
  EXPECT_THROW(ProgressTick(console), BuildCancelled);
}

}  // namespace
