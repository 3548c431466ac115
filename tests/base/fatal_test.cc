// Fatal errors and checked memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/base.h"

namespace {

TEST(FatalErrorTest, ThrowsTheWholeTextAndWritesNothing) {
  // Stays empty if FatalError returns normally, so the comparison below then fails.
  std::string text;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    FatalError("Linedef %ld has vertex out of range\n", 7L);
  } catch (const FatalFailure& failure) {
    text = failure.text;
  }
  const std::string written = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // The message's own newline is kept, which puts the closing stars on the next line.
  EXPECT_EQ(text, "\nProgram Error: *** Linedef 7 has vertex out of range\n ***\n");
  EXPECT_EQ(written, "");
}

TEST(CheckedAllocTest, ZeroBytesGiveAUsableBlock) {
  void* block = CheckedAlloc(0);
  ASSERT_NE(block, nullptr);
  // Plain realloc may return null for size 0; here a block that std::free accepts must come back.
  block = CheckedRealloc(block, 0);
  ASSERT_NE(block, nullptr);
  std::free(block);
}

}  // namespace
