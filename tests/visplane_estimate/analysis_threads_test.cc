// The analysis probes runs of segs on worker threads and takes the results in
// seg order: the report and the markers are those of one probe, also across
// the rounds in which the segs are probed and over many overflows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_map.h"

namespace {

using AnalysisThreadsTest = test_map::EstimateMapTest;

// Viewing lines along y = 0 in sector 0, more than one round's worth, with
// sector boundaries below them at every 10 units, each lit differently, so
// that every view overflows a threshold of 0 and markers pile up.
TEST_F(AnalysisThreadsTest, SameReportAndMarkersOnAnyNumberOfThreads) {
  AddSector(level, PlainSector(0, 128));
  constexpr int kViewingLines = 2500;
  for (int i = 0; i < kViewingLines; ++i) {
    const int16_t x = static_cast<int16_t>(-30000 + 24 * i);
    AddLine(level, x, 0, static_cast<int16_t>(x + 16), 0, 0);
  }
  for (int i = 1; i <= 3; ++i) {
    Sector lit = PlainSector(0, 128);
    lit.light = static_cast<int16_t>(100 + i);
    AddSector(level, lit);
    const int16_t y = static_cast<int16_t>(-40 - 10 * i);
    AddLine(level, 32000, y, -32000, y, static_cast<int16_t>(i - 1), static_cast<int16_t>(i));
  }
  std::vector<SegRecord> viewing, boundary;
  for (int16_t line = 0; line < static_cast<int16_t>(level.linedefs.size()); ++line) {
    (line < kViewingLines ? viewing : boundary).push_back(WholeSeg(line));
  }
  level.segs = viewing;
  level.segs.insert(level.segs.end(), boundary.begin(), boundary.end());
  level.subsectors = {{static_cast<uint32_t>(viewing.size()), 0},
                      {static_cast<uint32_t>(boundary.size()), static_cast<uint32_t>(viewing.size())}};
  Node root = {};
  root.y = -20;
  root.dx = 1;
  root.cross = -20;
  root.left_child = 0;
  root.right_child = 1;
  test_map::SetHugeBox(root.left_box);
  test_map::SetHugeBox(root.right_box);

  const std::vector<Thing> own = level.things;
  auto analyse = [&](ThreadPool* pool, std::vector<Thing>& things, uint64_t steps_per_seg = kAnalysisStepsPerSeg) {
    level.things = own;
    Console console;
    console.keep = true;
    FindVisplaneOverflows(level, console, pool, root, 0, true, steps_per_seg);
    things = level.things;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ReplayConsole(console, 0);
    std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    return text;
  };
  std::vector<Thing> alone_things;
  const std::string alone = analyse(nullptr, alone_things);
  ASSERT_GT(alone_things.size(), 100u);
  EXPECT_NE(alone.find("Further visplane overflow warnings suppressed in sector 0"), std::string::npos);
  for (const size_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    auto pool = StartThreadPool(threads, size_t{8} << 20);
    std::vector<Thing> things;
    EXPECT_EQ(analyse(pool.get(), things), alone);
    ASSERT_EQ(things.size(), alone_things.size());
    for (size_t i = 0; i < things.size(); ++i) {
      EXPECT_EQ(things[i].x, alone_things[i].x) << i;
      EXPECT_EQ(things[i].y, alone_things[i].y) << i;
      EXPECT_EQ(things[i].angle, alone_things[i].angle) << i;
    }
  }
  // A work bound stops the analysis after the same seg, in the first round
  // or a later one, with the same markers.
  for (const uint64_t steps_per_seg : {1, 100, 6000, 7000}) {
    SCOPED_TRACE(steps_per_seg);
    std::vector<Thing> cut_things;
    const std::string cut = analyse(nullptr, cut_things, steps_per_seg);
    EXPECT_NE(cut.find("the segs after it are not probed"), std::string::npos) << cut.substr(cut.size() - 300);
    EXPECT_LT(cut_things.size(), alone_things.size());
    auto pool = StartThreadPool(4, size_t{8} << 20);
    std::vector<Thing> things;
    EXPECT_EQ(analyse(pool.get(), things, steps_per_seg), cut);
    EXPECT_EQ(things.size(), cut_things.size());
  }
}

}  // namespace
