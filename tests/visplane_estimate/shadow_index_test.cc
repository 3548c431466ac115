// The direction buckets, and the visibility test that reaches the occluders
// through them: it must answer exactly as testing every occluder in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "test_map.h"

namespace {

using DirectionBucketTest = test_map::EstimateMapTest;
using InSomeWallShadowTest = test_map::EstimateMapTest;

struct Direction {
  int64_t x, y;
};

// Exact angular order from +x counter-clockwise: the upper half turn first,
// then by the sign of the cross product.
bool TurnsEarlier(const Direction& a, const Direction& b) {
  const bool a_lower = a.y < 0 || (a.y == 0 && a.x < 0);
  const bool b_lower = b.y < 0 || (b.y == 0 && b.x < 0);
  if (a_lower != b_lower) return b_lower;
  return a.x * b.y - a.y * b.x > 0;
}

TEST_F(DirectionBucketTest, NeverDecreasesAsTheDirectionTurns) {
  std::vector<Direction> directions;
  for (int64_t x = -20; x <= 20; ++x) {
    for (int64_t y = -20; y <= 20; ++y) {
      if (x != 0 || y != 0) directions.push_back({x, y});
    }
  }
  // Map-sized vectors next to the axes and the diagonals.
  for (int64_t big : {65535, 65534, 40000}) {
    for (int64_t small : {-1, 0, 1}) {
      for (int64_t sign : {-1, 1}) {
        directions.push_back({sign * big, small});
        directions.push_back({small, sign * big});
        directions.push_back({sign * big, sign * big + small});
        directions.push_back({sign * big, -sign * big + small});
      }
    }
  }
  std::sort(directions.begin(), directions.end(), TurnsEarlier);
  int32_t previous = 0;
  for (const Direction& d : directions) {
    SCOPED_TRACE(testing::Message() << "(" << d.x << ", " << d.y << ")");
    const int32_t bucket = DirectionBucket(d.x, d.y);
    EXPECT_GE(bucket, previous);
    EXPECT_LT(bucket, kDirectionBuckets);
    previous = bucket;
  }
  // The quadrants start at the axes; the last bucket ends just short of a full turn.
  const int32_t quarter = kDirectionBuckets / 4;
  const int64_t starts[][3] = {{1, 0, 0}, {0, 7, quarter}, {-3, 0, 2 * quarter}, {0, -1, 3 * quarter}};
  for (const auto& s : starts) EXPECT_EQ(DirectionBucket(s[0], s[1]), s[2]);
  EXPECT_EQ(DirectionBucket(65535, -1), kDirectionBuckets - 1);
}

// The visibility test as it reads without an index: every clip line, wall
// shadow and height shadow in array order.
int32_t PlanesSeenTestingEveryOccluder(const LevelData& level, const SegRecord& seg, const Sector& sector,
                                       const ViewProbe& probe) {
  const Vertex& a = level.vertices[seg.start];
  const Vertex& b = level.vertices[seg.end];
  const int64_t x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y, dx = x2 - x1, dy = y2 - y1;
  if ((x1 - probe.view_x) * dy >= (y1 - probe.view_y) * dx) return 0;
  auto depth = [&](int64_t x, int64_t y) { return x * probe.dir_y - y * probe.dir_x - probe.depth_base; };
  const int64_t d = std::max(depth(x1, y1), depth(x2, y2));
  if (d < 0) return 0;
  const double reach = static_cast<double>(d) * probe.slope_scale;
  auto out = [&](int32_t z) { return probe.eye_z - z > reach || z - probe.eye_z > reach; };
  bool floor_out = out(sector.floor_height), ceiling_out = out(sector.ceiling_height);
  if (floor_out && ceiling_out) return 0;
  auto value = [&](const ClipLine& l, int64_t x, int64_t y) { return l.dx * y - l.dy * x - l.cross; };
  for (const ClipLine& l : probe.clip_lines) {
    const int64_t v1 = value(l, x1, y1), v2 = value(l, x2, y2);
    if (v1 < 0 || v2 < 0) continue;
    if (v1 > 0 || v2 > 0 || l.dx * dx + l.dy * dy < 0) return 0;
  }
  auto in_shadow = [&](const ClipLine& p, const ClipLine& q, const ClipLine& r) {
    bool along = false;
    for (const ClipLine* l : {&p, &q, &r}) {
      const int64_t v1 = value(*l, x1, y1), v2 = value(*l, x2, y2);
      if (v1 < 0 || v2 < 0) return false;
      if (v1 == 0 && v2 == 0 && l->dx * dx + l->dy * dy >= 0) along = true;
    }
    return !along;
  };
  for (const WallOccluder& o : probe.wall_occluders) {
    if (in_shadow(o.wall_line, o.start_ray, o.end_ray)) return 0;
  }
  auto seen_past = [&](const SightPlane& p, int64_t z) {
    const int64_t v1 = p.x_coef * x1 + p.y_coef * y1 + p.z_coef * z - p.constant;
    const int64_t v2 = p.x_coef * x2 + p.y_coef * y2 + p.z_coef * z - p.constant;
    return v1 > 0 || v2 > 0 || (v1 == 0 && v2 == 0 && p.x_coef * dy >= p.y_coef * dx);
  };
  for (const HeightOccluder& o : probe.height_occluders) {
    if (!in_shadow(o.wall_line, o.start_ray, o.end_ray)) continue;
    if (!seen_past(o.first_plane, sector.floor_height) || !seen_past(o.second_plane, sector.floor_height)) {
      floor_out = true;
    }
    if (!seen_past(o.first_plane, sector.ceiling_height) || !seen_past(o.second_plane, sector.ceiling_height)) {
      ceiling_out = true;
    }
  }
  return (floor_out ? 0 : 1) | (ceiling_out ? 0 : 2);
}

// Random walls on a coarse grid (so that ends, rays and segs often line up)
// around a viewer at (0, 32) looking east, where the view straddles the
// direction at which the buckets wrap from the last to 0.
struct Scene {
  std::vector<SegRecord> walls;  // one whole-linedef seg per wall, subsector 0
};

int16_t Coordinate(std::mt19937& random, int low, int high, int grid) {
  return static_cast<int16_t>(std::uniform_int_distribution<int>(low / grid, high / grid)(random) * grid);
}

class SceneTest : public test_map::EstimateMapTest {
 protected:
  void BuildScene(std::mt19937& random, int walls) {
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddLine(level, 0, 0, 0, 64, 0);
    for (int i = 0; i < walls; ++i) {
      const int grid = i % 3 == 0 ? 1 : 16;
      const int16_t x1 = Coordinate(random, -200, 1200, grid), y1 = Coordinate(random, -900, 900, grid);
      const int16_t x2 = static_cast<int16_t>(x1 + Coordinate(random, -300, 300, grid));
      const int16_t y2 = static_cast<int16_t>(y1 + Coordinate(random, -300, 300, grid));
      if (x1 == x2 && y1 == y2) continue;
      if (i % 2 == 0) {
        AddLine(level, x1, y1, x2, y2, 0);
      } else {
        const int16_t floor = Coordinate(random, -64, 96, 8);
        const int16_t ceiling = static_cast<int16_t>(floor + Coordinate(random, -16, 160, 8));
        AddLine(level, x1, y1, x2, y2, 0, AddSector(level, PlainSector(floor, ceiling)));
      }
    }
    std::vector<SegRecord> segs;
    for (int16_t line = 1; line < static_cast<int16_t>(level.linedefs.size()); ++line) {
      segs.push_back(WholeSeg(line));
      if (level.linedefs[line].left_side != kNoSidedef) segs.push_back(WholeSeg(line, 1));
    }
    level.segs = segs;
    level.subsectors = {{static_cast<uint32_t>(segs.size()), 0}};
  }
};

using IndexedVisiblePlanesTest = SceneTest;

TEST_F(IndexedVisiblePlanesTest, IndexedAnswersEqualTestingEveryOccluder) {
  std::mt19937 random(20260);
  int hidden = 0, partly = 0, seen = 0;
  size_t wall_shadows = 0, height_shadows = 0;
  for (int scene = 0; scene < 60; ++scene) {
    BuildScene(random, 40);
    BuildEnvelopes();
    InitViewProbe(probe);
    static SegRecord viewing_seg;
    viewing_seg = WholeSeg(0);
    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[scene % 3]));
    AddOccluders(0, probe);
    // Every second scene's look-ups first pass over the shadows too near to
    // reach the planes, as those of a view with many shadows do.
    probe.shadows.distance_shadows = probe.shadows.distance_list = scene % 2 == 0 ? 0 : SIZE_MAX;
    wall_shadows += probe.wall_occluders.size();
    height_shadows += probe.height_occluders.size();
    // Segs along the walls both ways, and random ones.
    std::vector<SegRecord> tested = level.segs;
    for (SegRecord seg : level.segs) {
      std::swap(seg.start, seg.end);
      tested.push_back(seg);
    }
    for (int i = 0; i < 300; ++i) {
      SegRecord seg = {};
      const int grid = i % 2 == 0 ? 1 : 16;
      seg.start = AddVertex(level, Coordinate(random, -200, 1500, grid), Coordinate(random, -1200, 1200, grid));
      seg.end = AddVertex(level, Coordinate(random, -200, 1500, grid), Coordinate(random, -1200, 1200, grid));
      tested.push_back(seg);
    }
    for (const SegRecord& seg : tested) {
      const Sector sector = PlainSector(Coordinate(random, -64, 96, 8), Coordinate(random, 0, 256, 8));
      const int32_t expected = PlanesSeenTestingEveryOccluder(level, seg, sector, probe);
      ASSERT_EQ(VisiblePlanes(seg, sector, probe), expected)
          << "scene " << scene << ", seg (" << level.vertices[seg.start].x << ", " << level.vertices[seg.start].y
          << ") to (" << level.vertices[seg.end].x << ", " << level.vertices[seg.end].y << ")";
      (expected == 0 ? hidden : expected == 3 ? seen : partly) += 1;
    }
  }
  // The scenes exercise both kinds of shadow and every answer.
  EXPECT_GT(wall_shadows, 300u);
  EXPECT_GT(height_shadows, 300u);
  EXPECT_GT(hidden, 1000);
  EXPECT_GT(partly, 100);
  EXPECT_GT(seen, 1000);
}

// A height shadow passes over the heights it cannot hide (none above a step
// below the eye, none below a lintel above it, none too far behind for the
// edge's sight line to reach) without testing its planes; a step above the
// eye or a lintel below it can hide any height. At the edges' own heights and
// around them, on segs just behind the wall, far behind it and on its line,
// the look-up answers as testing every shadow.
TEST_F(IndexedVisiblePlanesTest, HeightsAroundAStepAndALintelAnswerAsTestingEveryShadow) {
  struct Far {
    const char* name;
    int16_t floor, ceiling;  // of the sector behind the wall; the viewer's is 0 to 128, its eye at 48
  };
  const Far fars[] = {
      {"step and lintel around the eye", 24, 72},
      {"step above the eye", 64, 100},
      {"lintel below the eye", 16, 40},
  };
  int step_hid = 0, lintel_hid = 0;
  for (const Far& far : fars) {
    SCOPED_TRACE(far.name);
    // The viewer at (32, 0) looks south at the wall from (64, -100) to (0, -100).
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddLine(level, 0, 0, 64, 0, 0);
    AddLine(level, 64, -100, 0, -100, 0, AddSector(level, PlainSector(far.floor, far.ceiling)));
    AddSubsector({WholeSeg(1)});
    BuildEnvelopes();
    InitViewProbe(probe);
    static SegRecord viewing_seg;
    viewing_seg = WholeSeg(0);
    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[0]));
    AddOccluders(0, probe);
    ASSERT_EQ(probe.height_occluders.size(), 1u);
    probe.shadows.distance_shadows = probe.shadows.distance_list = 0;
    // Segs facing the viewer: just behind the wall, far behind it, and on the
    // wall's line running against it.
    std::vector<SegRecord> tested;
    for (const int16_t y : {-101, -180, -100}) {
      SegRecord seg = {};
      seg.start = AddVertex(level, 48, y);
      seg.end = AddVertex(level, 16, y);
      tested.push_back(seg);
    }
    const int16_t heights[] = {-40, 0,  15, 16, 17, 23, 24, 25, 39, 40,  41,  47,
                               48,  49, 63, 64, 65, 71, 72, 73, 99, 100, 101, 160};
    for (const SegRecord& seg : tested) {
      for (const int16_t floor : heights) {
        for (const int16_t ceiling : heights) {
          const Sector sector = PlainSector(floor, ceiling);
          const int32_t expected = PlanesSeenTestingEveryOccluder(level, seg, sector, probe);
          ASSERT_EQ(VisiblePlanes(seg, sector, probe), expected)
              << "at y " << level.vertices[seg.start].y << ", floor " << floor << ", ceiling " << ceiling;
          if ((expected & 1) == 0 && floor < far.floor) ++step_hid;
          if ((expected & 2) == 0 && ceiling > far.ceiling) ++lintel_hid;
        }
      }
    }
  }
  EXPECT_GT(step_hid, 0);
  EXPECT_GT(lintel_hid, 0);
}

TEST_F(InSomeWallShadowTest, OnlyABoxStrictlyInsideAWallShadow) {
  // The wall from (64, -100) to (0, -100) seen from (32, 0) looking south.
  ResetMap();
  AddSector(level, PlainSector(0, 128));
  AddLine(level, 0, 0, 64, 0, 0);
  AddLine(level, 64, -100, 0, -100, 0);
  AddSubsector({WholeSeg(1)});
  BuildEnvelopes();
  InitViewProbe(probe);
  static SegRecord viewing_seg;
  viewing_seg = WholeSeg(0);
  ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[0]));
  const CountedBox deep = {20, -300, 40, -200};
  EXPECT_FALSE(InSomeWallShadow(deep, probe));  // no wall yet
  AddOccluders(0, probe);
  ASSERT_EQ(probe.wall_occluders.size(), 1u);
  struct Case {
    const char* name;
    CountedBox box;
    bool hidden;
  };
  const Case cases[] = {
      {"deep behind the wall", deep, true},
      {"touching the wall's line", {20, -300, 40, -100}, false},
      // The ray from the viewer through (64, -100) passes (96, -200).
      {"touching a ray", {20, -300, 96, -200}, false},
      {"one unit inside the ray", {20, -300, 95, -200}, true},
      {"in front of the wall", {20, -90, 40, -50}, false},
      {"around the viewer", {0, -50, 64, 10}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(InSomeWallShadow(c.box, probe), c.hidden);
  }
}

}  // namespace
