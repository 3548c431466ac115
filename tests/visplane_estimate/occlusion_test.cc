// Occluders gathered in the occlusion pass and the visibility of planes along
// a seg. Every scene is seen from (32, 0), 48 above a floor at 0, looking
// south: the first view of the seg due east from (0, 0) to (64, 0). Its cone
// hides x + y > 32 and y - x > -32.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_map.h"

namespace {

void ExpectLine(const ClipLine& line, const ClipLine& expected) {
  EXPECT_EQ(line.dx, expected.dx);
  EXPECT_EQ(line.dy, expected.dy);
  EXPECT_EQ(line.cross, expected.cross);
}

void ExpectPlane(const SightPlane& plane, const SightPlane& expected) {
  EXPECT_EQ(plane.x_coef, expected.x_coef);
  EXPECT_EQ(plane.y_coef, expected.y_coef);
  EXPECT_EQ(plane.z_coef, expected.z_coef);
  EXPECT_EQ(plane.constant, expected.constant);
}

// The wall from (64, -100) to (0, -100), seen from the front.
constexpr ClipLine kWallLine = {-64, 0, 6400};
constexpr ClipLine kStartRay = {-32, 100, -3200};
constexpr ClipLine kEndRay = {-32, -100, 3200};

struct SolidCase {
  const char* name;
  int16_t x1, y1, x2, y2;
  bool marked;
  std::vector<ClipLine> added_clip_lines;
  std::vector<WallOccluder> wall_occluders;
};

class OcclusionFixture : public test_map::EstimateMapTest {
 protected:
  SegRecord viewing_seg = {};

  // Sector 0 (0..128) is the viewer's; linedef 0 is the viewing seg's line. The
  // caller adds the walls, then calls View with the subsectors to visit.
  void StartScene() {
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddLine(level, 0, 0, 64, 0, 0);
  }

  // Builds the envelopes, sets up the view along linedef 0 and runs the
  // occlusion routine on every subsector in order.
  void View(int turn = 0) {
    BuildEnvelopes();
    InitViewProbe(probe);
    viewing_seg = WholeSeg(0);
    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[turn]));
    for (size_t n = 0; n < level.subsectors.size(); ++n) AddOccluders(static_cast<int32_t>(n), probe);
  }
};

using AddOccludersTest = OcclusionFixture;
using OcclusionTest = OcclusionFixture;
using VisiblePlanesTest = OcclusionFixture;

TEST_F(AddOccludersTest, OneSidedWalls) {
  const SolidCase cases[] = {
      {"seen edge-on", 32, -10, 32, -100, false, {}, {}},
      {"seen from behind", 0, -100, 64, -100, false, {}, {}},
      {"wholly beyond one cone line", 300, -10, 200, -10, true, {}, {}},
      {"partly in view", 64, -100, 0, -100, true, {}, {{kWallLine, kStartRay, kEndRay}}},
      {"start inside, end beyond a cone line",
       100,
       -100,
       -200,
       -100,
       true,
       {},
       {{{-300, 0, 30000}, {-68, 100, -3200}, {-232, -100, 3200}}}},
      {"across the whole view", 264, -100, -200, -100, true, {{-464, 0, 46400}}, {}},
  };
  for (const SolidCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScene();
    AddLine(level, c.x1, c.y1, c.x2, c.y2, 0);
    AddSubsector({WholeSeg(1)});
    View();
    EXPECT_EQ(probe.marks[1], c.marked ? 1 : 0);
    ASSERT_EQ(probe.clip_lines.size(), 2 + c.added_clip_lines.size());
    for (size_t i = 0; i < c.added_clip_lines.size(); ++i) ExpectLine(probe.clip_lines[2 + i], c.added_clip_lines[i]);
    ASSERT_EQ(probe.wall_occluders.size(), c.wall_occluders.size());
    for (size_t i = 0; i < c.wall_occluders.size(); ++i) {
      ExpectLine(probe.wall_occluders[i].wall_line, c.wall_occluders[i].wall_line);
      ExpectLine(probe.wall_occluders[i].start_ray, c.wall_occluders[i].start_ray);
      ExpectLine(probe.wall_occluders[i].end_ray, c.wall_occluders[i].end_ray);
    }
    EXPECT_TRUE(probe.height_occluders.empty());
  }
}

TEST_F(AddOccludersTest, SplitLinedefGivesOneOccluderFromItsWholeLength) {
  StartScene();
  AddLine(level, 64, -100, 0, -100, 0);
  SegRecord first = WholeSeg(1);
  SegRecord second = first;
  first.end = AddVertex(level, 32, -100);
  second.start = first.end;
  AddSubsector({first, second});
  View();
  ASSERT_EQ(probe.wall_occluders.size(), 1u);
  ExpectLine(probe.wall_occluders[0].start_ray, kStartRay);
  ExpectLine(probe.wall_occluders[0].end_ray, kEndRay);
}

constexpr SightPlane kStep24 = {0, -1536, 6400, 307200};
constexpr SightPlane kLintel100 = {0, -3328, -6400, -307200};
constexpr SightPlane kEmpty = {0, 0, 0, 0};

enum class Shadow { kNone, kWall, kHeight };

struct TwoSidedCase {
  const char* name;
  int16_t far_floor, far_ceiling;
  int16_t far_sector;  // 1 is the far room, 0 the near one, others are invalid
  bool seg_on_left;    // the linedef runs the other way and the seg lies on its left side
  bool two_sided_flag;
  Shadow shadow;
  SightPlane first, second;
};

// The line from (64, -100) to (0, -100) as seen from the viewer's side.
TEST_F(AddOccludersTest, TwoSidedWalls) {
  const TwoSidedCase cases[] = {
      {"same sector on both sides", 24, 100, 0, false, true, Shadow::kNone, {}, {}},
      {"far room no higher, no lower", 0, 128, 1, false, true, Shadow::kNone, {}, {}},
      {"far room opens wider", -10, 200, 1, false, true, Shadow::kNone, {}, {}},
      {"step", 24, 128, 1, false, true, Shadow::kHeight, kStep24, kEmpty},
      {"lintel", 0, 100, 1, false, true, Shadow::kHeight, kLintel100, kEmpty},
      {"step and lintel", 24, 100, 1, false, true, Shadow::kHeight, kStep24, kLintel100},
      {"seg on the left side", 24, 100, 1, true, true, Shadow::kHeight, kStep24, kLintel100},
      {"far room never opens", 64, 64, 1, false, true, Shadow::kWall, {}, {}},
      {"far sector out of range", 24, 100, 99, false, true, Shadow::kWall, {}, {}},
      {"two sides but not flagged two-sided", 24, 100, 1, false, false, Shadow::kWall, {}, {}},
  };
  for (const TwoSidedCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScene();
    AddSector(level, PlainSector(c.far_floor, c.far_ceiling));
    if (c.seg_on_left) {
      AddLine(level, 0, -100, 64, -100, c.far_sector, 0);
    } else {
      AddLine(level, 64, -100, 0, -100, 0, c.far_sector);
    }
    if (!c.two_sided_flag) level.linedefs[1].flags = 0;
    AddSubsector({WholeSeg(1, c.seg_on_left ? 1 : 0)});
    View();
    // A wall that adds nothing need not mark its linedef: no seg of the
    // linedef could add anything in this view either.
    if (c.shadow != Shadow::kNone) {
      EXPECT_EQ(probe.marks[1], 1);
    }
    EXPECT_EQ(probe.clip_lines.size(), 2u);
    ASSERT_EQ(probe.wall_occluders.size(), c.shadow == Shadow::kWall ? 1u : 0u);
    ASSERT_EQ(probe.height_occluders.size(), c.shadow == Shadow::kHeight ? 1u : 0u);
    if (c.shadow == Shadow::kWall) ExpectLine(probe.wall_occluders[0].start_ray, kStartRay);
    if (c.shadow != Shadow::kHeight) continue;
    const HeightOccluder& o = probe.height_occluders[0];
    ExpectLine(o.wall_line, kWallLine);
    ExpectLine(o.start_ray, kStartRay);
    ExpectLine(o.end_ray, kEndRay);
    ExpectPlane(o.first_plane, c.first);
    ExpectPlane(o.second_plane, c.second);
  }
}

struct CullCase {
  const char* name;
  int16_t wall_x1, wall_x2;  // the near wall at y = -100, from x1 to x2
  size_t clip_lines, wall_occluders;
  std::vector<uint32_t> reached;  // the subsectors with counted segs the occlusion pass reached
  int32_t planes;
};

// The root splits along y = -150: the viewer's side (left) holds a wall at
// y = -100, the far side a boundary at y = -250 between two sectors lit
// differently, which shows its floor and ceiling unless something hides it.
// A wall across the whole view becomes a clip line, and neither pass enters
// the far side; a short wall only casts a shadow that does not reach it.
TEST_F(AddOccludersTest, FullWidthWallCullsTheSubtreeBehindIt) {
  const CullCase cases[] = {
      {"across the whole view", 264, -200, 3, 0, {}, 0},
      {"short", 40, 24, 2, 1, {1}, 2},
  };
  for (const CullCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScene();
    Sector dim = PlainSector(0, 128);
    dim.light = 96;
    AddLine(level, c.wall_x1, -100, c.wall_x2, -100, 0);
    AddLine(level, 100, -250, -100, -250, 0, AddSector(level, dim));
    AddSubsector({WholeSeg(0), WholeSeg(1)});
    AddSubsector({WholeSeg(2)});
    Node root = {};
    root.x = 0;
    root.y = -150;
    root.dx = 1;
    root.cross = -150;
    root.left_child = 0;
    root.right_child = 1;
    const int16_t near_box[4] = {0, -100, -200, 264};
    const int16_t far_box[4] = {-250, -250, -100, 100};
    std::copy(near_box, near_box + 4, root.left_box);
    std::copy(far_box, far_box + 4, root.right_box);

    BuildEnvelopes();
    InitViewProbe(probe);
    LayOutTree(root, probe.tables.tree);
    ASSERT_TRUE(SetUpView(probe, level.segs[0], kViewTurns[0]));
    RunOcclusionPass(probe);
    EXPECT_EQ(probe.clip_lines.size(), c.clip_lines);
    EXPECT_EQ(probe.wall_occluders.size(), c.wall_occluders);
    EXPECT_EQ(probe.marks[1], 1);
    EXPECT_EQ(probe.visited, c.reached);
    RunCountingPass(probe);
    EXPECT_EQ(probe.plane_count, c.planes);
  }
}

// A step across a wall 60000 long, 30000 away: the plane's constant and the
// values tested against it lie far beyond 32 bits and must stay exact.
TEST_F(OcclusionTest, LongWallFarAwayKeepsExactPlanes) {
  const int16_t cases[][2] = {{23, 2}, {24, 3}};  // floor just behind the step, planes seen
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "floor " << c[0]);
    StartScene();
    AddLine(level, 30000, -30000, -30000, -30000, 0, AddSector(level, PlainSector(24, 128)));
    AddSubsector({WholeSeg(1)});
    View();
    ASSERT_EQ(probe.height_occluders.size(), 1u);
    ExpectPlane(probe.height_occluders[0].first_plane, {0, -1440000, 1800000000, 86400000000});
    SegRecord seg = {};
    seg.start = AddVertex(level, 40, -30010);
    seg.end = AddVertex(level, 20, -30010);
    EXPECT_EQ(VisiblePlanes(seg, PlainSector(c[0], 128), probe), c[1]);
  }
}

enum class Scene { kOpen, kWallShadow, kFullWidth, kStepAndLintel, kStepOnly };

struct VisibleCase {
  const char* name;
  Scene scene;
  int turn;
  int16_t x1, y1, x2, y2;  // the tested seg
  int16_t floor, ceiling;  // the tested sector's heights
  int32_t planes;
};

TEST_F(VisiblePlanesTest, Cases) {
  const VisibleCase cases[] = {
      {"seen edge-on", Scene::kOpen, 0, 32, -10, 32, -100, 0, 128, 0},
      {"seen from behind", Scene::kOpen, 0, 20, -200, 40, -200, 0, 128, 0},
      {"behind the viewer", Scene::kOpen, 0, 20, 50, 40, 50, 0, 128, 0},
      {"beyond a cone line", Scene::kOpen, 0, 300, -10, 200, -10, 0, 128, 0},
      // At depth 100 the vertical reach is 161.8.
      {"floor and ceiling just in reach", Scene::kOpen, 0, 40, -100, 20, -100, -113, 209, 3},
      {"floor just beyond reach", Scene::kOpen, 0, 40, -100, 20, -100, -114, 209, 2},
      {"ceiling just beyond reach", Scene::kOpen, 0, 40, -100, 20, -100, -113, 210, 1},
      {"both beyond reach", Scene::kOpen, 0, 40, -100, 20, -100, -114, 210, 0},
      // The clockwise view measures depth from x + y = 0, where reach is 0.
      {"depth 0, floor at eye height", Scene::kOpen, 1, 10, -10, 0, 0, 48, 128, 1},
      {"depth 0, ceiling at eye height", Scene::kOpen, 1, 10, -10, 0, 0, 0, 48, 2},
      {"depth 0, neither at eye height", Scene::kOpen, 1, 10, -10, 0, 0, 0, 128, 0},
      {"depth 0, both at eye height", Scene::kOpen, 1, 10, -10, 0, 0, 48, 48, 3},
      {"behind a wall", Scene::kWallShadow, 0, 40, -200, 20, -200, 0, 128, 0},
      {"partly beside a wall", Scene::kWallShadow, 0, 100, -200, 20, -200, 0, 128, 3},
      {"the wall itself", Scene::kWallShadow, 0, 64, -100, 0, -100, 0, 128, 3},
      {"behind a full-width wall", Scene::kFullWidth, 0, 40, -200, 20, -200, 0, 128, 0},
      {"the full-width wall itself", Scene::kFullWidth, 0, 264, -100, -200, -100, 0, 128, 3},
      // Past the step (24) and under the lintel (100) at y = -100, the sight
      // lines reach 0 and 152 at y = -200.
      {"above the step's sight line, below the lintel's", Scene::kStepAndLintel, 0, 40, -200, 20, -200, 1, 151, 3},
      {"floor on the step's sight line", Scene::kStepAndLintel, 0, 40, -200, 20, -200, 0, 151, 2},
      {"ceiling on the lintel's sight line", Scene::kStepAndLintel, 0, 40, -200, 20, -200, 1, 152, 1},
      {"both hidden", Scene::kStepAndLintel, 0, 40, -200, 20, -200, 0, 152, 0},
      {"the step's own seg", Scene::kStepAndLintel, 0, 64, -100, 0, -100, 0, 128, 3},
      {"step only: any ceiling is seen", Scene::kStepOnly, 0, 40, -200, 20, -200, 0, 300, 2},
  };
  for (const VisibleCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScene();
    switch (c.scene) {
      case Scene::kOpen:
        break;
      case Scene::kWallShadow:
        AddLine(level, 64, -100, 0, -100, 0);
        break;
      case Scene::kFullWidth:
        AddLine(level, 264, -100, -200, -100, 0);
        break;
      case Scene::kStepAndLintel:
        AddLine(level, 64, -100, 0, -100, 0, AddSector(level, PlainSector(24, 100)));
        break;
      case Scene::kStepOnly:
        AddLine(level, 64, -100, 0, -100, 0, AddSector(level, PlainSector(24, 300)));
        break;
    }
    if (c.scene != Scene::kOpen) AddSubsector({WholeSeg(1)});
    View(c.turn);
    SegRecord seg = {};
    seg.start = AddVertex(level, c.x1, c.y1);
    seg.end = AddVertex(level, c.x2, c.y2);
    Sector sector = PlainSector(c.floor, c.ceiling);
    EXPECT_EQ(VisiblePlanes(seg, sector, probe), c.planes);
  }
}

}  // namespace
