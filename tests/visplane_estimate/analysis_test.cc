// The analysis of a whole map: thresholds, warnings, suppression, markers and
// the closing line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_map.h"

namespace {

// A map of horizontal strips. Sector 0 holds the viewing lines along y = 0,
// each 64 long and `spacing` apart from x = 0 on (linedefs 0 on); they look
// south. Below them, boundaries at y = -100, -110, ... run across the whole
// view, each between two sectors that light differently (2 planes each);
// with floor_step, one more boundary follows between sectors that differ only
// in their floors (1 plane). The root splits the viewing lines (left, subsector
// 0) from the boundaries (right, subsector 1).
struct StripMap {
  Node root = {};
};

// The analysis of a map of the test's own, with the options it is given.
class AnalysisTest : public test_map::EstimateMapTest {
 protected:
  AnalysisTest() { console.spinner = false; }

  void BuildStripMap(StripMap& map, int light_boundaries, bool floor_step, int viewing_lines, int spacing);

  std::string RunAnalysis(const StripMap& map, ThreadPool* pool = nullptr,
                          uint64_t steps_per_seg = kAnalysisStepsPerSeg) {
    testing::internal::CaptureStdout();
    FindVisplaneOverflows(level, console, pool, map.root, thold, mark, steps_per_seg);
    return testing::internal::GetCapturedStdout();
  }

  Console console;
  int32_t thold = 128;
  bool mark = false;
};

using FindVisplaneOverflowsTest = AnalysisTest;
using AddOverflowMarkerTest = AnalysisTest;

void AnalysisTest::BuildStripMap(StripMap& map, int light_boundaries, bool floor_step, int viewing_lines, int spacing) {
  ResetMap();
  AddSector(level, PlainSector(0, 128));
  for (int i = 0; i < viewing_lines; ++i) AddLine(level, i * spacing, 0, i * spacing + 64, 0, 0);
  const int boundaries = light_boundaries + (floor_step ? 1 : 0);
  for (int i = 1; i <= boundaries; ++i) {
    Sector s = PlainSector(0, 128);
    s.light = static_cast<int16_t>(100 + (i <= light_boundaries ? i : light_boundaries));
    if (i > light_boundaries) s.floor_height = 8;
    AddSector(level, s);
    const int16_t y = static_cast<int16_t>(-90 - 10 * i);
    AddLine(level, 5000, y, -5000, y, static_cast<int16_t>(i - 1), static_cast<int16_t>(i));
  }
  std::vector<SegRecord> viewing, boundary;
  for (int16_t line = 0; line < static_cast<int16_t>(level.linedefs.size()); ++line) {
    (line < viewing_lines ? viewing : boundary).push_back(WholeSeg(line));
  }
  level.segs = viewing;
  level.segs.insert(level.segs.end(), boundary.begin(), boundary.end());
  level.subsectors = {{static_cast<uint32_t>(viewing.size()), 0},
                      {static_cast<uint32_t>(boundary.size()), static_cast<uint32_t>(viewing.size())}};
  map.root.y = -50;
  map.root.dx = 1;
  map.root.cross = -50;
  map.root.left_child = 0;
  map.root.right_child = 1;
  test_map::SetHugeBox(map.root.left_box);
  test_map::SetHugeBox(map.root.right_box);
}

const std::string kHeading = "\nLooking for visplane overflows\n\n";

TEST_F(FindVisplaneOverflowsTest, OnlyACountAboveTheThresholdWarns) {
  StripMap map;
  BuildStripMap(map, 64, false, 1, 64);
  EXPECT_EQ(RunAnalysis(map), kHeading + " \nMaximum number of visplanes=128, near linedef 0, sector 0\n");

  BuildStripMap(map, 64, true, 1, 64);
  EXPECT_EQ(RunAnalysis(map), kHeading +
                                  "Warning: VPOF (129) near linedef    0, sector 0, (32,0) angle 45\n"
                                  " \nMaximum number of visplanes=129, near linedef 0, sector 0\n");
  EXPECT_TRUE(level.things.empty());  // no markers without -vpmark
}

TEST_F(FindVisplaneOverflowsTest, TwoWarningsPerSectorThenTheSuppressionLine) {
  for (int32_t vpmark : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "vpmark " << vpmark);
    StripMap map;
    BuildStripMap(map, 1, false, 4, 200);
    thold = 0;
    mark = vpmark != 0;
    const Thing own = {32, 0, 90, 1, 7};  // the map's own start does not stop a marker
    level.things = {own};
    EXPECT_EQ(RunAnalysis(map), kHeading +
                                    "Warning: VPOF (2) near linedef    0, sector 0, (32,0) angle 45\n"
                                    "Warning: VPOF (2) near linedef    1, sector 0, (232,0) angle 45\n"
                                    "Further visplane overflow warnings suppressed in sector 0\n"
                                    " \nMaximum number of visplanes=2, near linedef 0, sector 0\n");
    std::vector<int32_t> things;
    for (const Thing& t : level.things) things.insert(things.end(), {t.x, t.y, t.angle, t.type, t.flags});
    std::vector<int32_t> expected = {32, 0, 90, 1, 7};
    if (vpmark != 0) {
      for (int32_t x : {32, 232, 432, 632}) expected.insert(expected.end(), {x, 0, 45, 1, 7});
    }
    EXPECT_EQ(things, expected);
  }
}

// Past its work bound the analysis stops after the seg that passed it: that
// seg's warning and marker stay, the segs after it are not probed, and the
// closing line gives the largest count of those probed.
TEST_F(FindVisplaneOverflowsTest, PastItsWorkBoundTheAnalysisStopsAndSaysWhere) {
  StripMap map;
  BuildStripMap(map, 1, false, 4, 200);
  std::memcpy(level.map_name, "E1M1", 5);
  thold = 0;
  mark = true;
  EXPECT_EQ(RunAnalysis(map, nullptr, 1),
            kHeading +
                "Warning: VPOF (2) near linedef    0, sector 0, (32,0) angle 45\n"
                "Warning: Map E1M1: the visplane analysis passed its bound of 5 steps (1 for each of its 5 segs) at "
                "seg 0 and stopped; the segs after it are not probed\n"
                " \nMaximum number of visplanes=2, near linedef 0, sector 0\n");
  EXPECT_EQ(level.things.size(), 1u);
}

// Each map's analysis starts afresh, so nothing of an earlier map shows.
TEST_F(FindVisplaneOverflowsTest, NoViewAtAllReportsLinedefAndSectorZero) {
  StripMap map;
  BuildStripMap(map, 1, false, 3, 64);
  for (Sidedef& side : level.sidedefs) side.sector = 40;  // no valid viewing sector anywhere
  EXPECT_EQ(RunAnalysis(map), kHeading + " \nMaximum number of visplanes=-2147483648, near linedef 0, sector 0\n");
}

// A square room parted in two by a two-sided line, built by the node
// builder. The parting line is the only boundary, so the best view counts its
// floor and ceiling when the halves light differently, and nothing otherwise.
TEST_F(FindVisplaneOverflowsTest, TreeFromTheNodeBuilder) {
  for (int16_t east_light : {100, 160}) {
    SCOPED_TRACE(testing::Message() << "east light " << east_light);
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    Sector east = PlainSector(0, 128);
    east.light = east_light;
    AddSector(level, east);
    level.vertices = {{0, 0}, {128, 0}, {256, 0}, {256, 256}, {128, 256}, {0, 256}};
    // {start, end, right sector, left sector}; the rooms lie on the right.
    const int16_t lines[][4] = {{0, 5, 0, -1}, {5, 4, 0, -1}, {1, 0, 0, -1}, {4, 3, 1, -1},
                                {3, 2, 1, -1}, {2, 1, 1, -1}, {4, 1, 0, 1}};
    for (const auto& l : lines) {
      Linedef line = {};
      line.start_vertex = l[0];
      line.end_vertex = l[1];
      line.right_side = AddSide(level, l[2]);
      line.left_side = l[3] < 0 ? -1 : AddSide(level, l[3]);
      line.flags = l[3] < 0 ? 1 : kTwoSidedFlag;
      level.linedefs.push_back(line);
    }
    testing::internal::CaptureStdout();
    NodeBuild build{level, console, 17, PickPartition, {}, nullptr};
    std::unique_ptr<Node> root = BuildNode(build, MakeSegs(level, console));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(root, nullptr);
    testing::internal::CaptureStdout();
    FindVisplaneOverflows(level, console, nullptr, *root, thold, mark);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(kHeading, 0), 0u);
    const std::string most = east_light == 100 ? "2" : "0";
    EXPECT_NE(out.find(" \nMaximum number of visplanes=" + most + ", near linedef "), std::string::npos) << out;
  }
}

struct MarkerCase {
  const char* name;
  int32_t view_x, view_y;
  bool added;
};

// The map's own thing stands at (0, 0); this analysis already marked (100, 100).
TEST_F(AddOverflowMarkerTest, OnlyMarkersOfThisAnalysisCloseByPreventANewOne) {
  const MarkerCase cases[] = {
      {"64 away on both axes", 164, 36, false}, {"64 away the other way", 36, 164, false},
      {"65 away on x", 165, 100, true},         {"65 away on y", 100, 35, true},
      {"on the map's own thing", 0, 0, true},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    level.things = {{0, 0, 0, 1, 7}, {100, 100, 0, 1, 7}};
    AddOverflowMarker(level.things, 1, c.view_x, c.view_y, 0);
    ASSERT_EQ(level.things.size(), c.added ? 3u : 2u);
    if (!c.added) continue;
    EXPECT_EQ(level.things[2].x, c.view_x);
    EXPECT_EQ(level.things[2].y, c.view_y);
  }
}

TEST_F(AddOverflowMarkerTest, AnglesInEighthsOfATurnAndPrintedDegrees) {
  // {view_angle, marker angle, printed degrees}
  const int32_t cases[][3] = {{0, 0, 0},         {4096, 0, 23},     {8191, 0, 45},    {8192, 45, 45},
                              {65444, 315, 359}, {65445, 315, 360}, {65535, 315, 360}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "view_angle " << c[0]);
    level.things.clear();
    AddOverflowMarker(level.things, 0, 0, 0, static_cast<uint32_t>(c[0]));
    ASSERT_EQ(level.things.size(), 1u);
    EXPECT_EQ(level.things[0].angle, c[1]);
    EXPECT_EQ(level.things[0].type, 1);
    EXPECT_EQ(level.things[0].flags, 7);
    EXPECT_EQ(AngleInDegrees(static_cast<uint32_t>(c[0])), c[2]);
  }
}

}  // namespace
