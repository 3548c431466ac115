// Counting the distinct planes of one view, and when two sectors share one.
#include <gtest/gtest.h>

#include <vector>

#include "test_map.h"

namespace {

using SamePlanesTest = test_map::EstimateMapTest;

using SectorEdit = void (*)(Sector& a, Sector& b, SectorEnvelope& ea, SectorEnvelope& eb);

// One row of the pair test: an edit to two otherwise equal sectors and what the three comparisons
// must then return.
struct AlikeCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture; whatever they change has
  // to arrive through the four references.
  SectorEdit edit;
  bool lighting, floor, ceiling;
};

TEST_F(SamePlanesTest, PairsOfSectors) {
  // Lighting needs equal light and equal tags. Equal specials help only for 12 and 13; a shared 8
  // still sets the sectors apart, and 17 does so beside 0, while 9 has no effect.
  const AlikeCase cases[] = {
      {"identical", [](Sector&, Sector&, SectorEnvelope&, SectorEnvelope&) {}, true, true, true},
      {"light differs", [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope&) { b.light = 100; }, false, true, true},
      {"tag differs, neither moves", [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope&) { b.tag = 3; }, false,
       true, true},
      {"specials 12", [](Sector& a, Sector& b, SectorEnvelope&, SectorEnvelope&) { a.special = b.special = 12; }, true,
       true, true},
      {"specials 13", [](Sector& a, Sector& b, SectorEnvelope&, SectorEnvelope&) { a.special = b.special = 13; }, true,
       true, true},
      {"specials 12 and 13",
       [](Sector& a, Sector& b, SectorEnvelope&, SectorEnvelope&) {
         // Each of these specials matches itself, but not the other.
         a.special = 12;
         b.special = 13;
       },
       false, true, true},
      {"specials 8", [](Sector& a, Sector& b, SectorEnvelope&, SectorEnvelope&) { a.special = b.special = 8; }, false,
       true, true},
      {"special 17 beside 0", [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope&) { b.special = 17; }, false, true,
       true},
      {"special 9 beside 0", [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope&) { b.special = 9; }, true, true,
       true},
      {"floor flat differs",
       [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope&) { SetName(b.floor_flat, "FLAT1"); }, true, false, true},
      {"floor height differs", [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope&) { b.floor_height = 8; }, true,
       false, true},
      {"sky ceilings at different heights",
       [](Sector& a, Sector& b, SectorEnvelope&, SectorEnvelope&) {
         SetName(a.ceiling_flat, "F_SKY1");
         SetName(b.ceiling_flat, "F_SKY1");
         // The heights are now 128 and 256, which would separate any flat but the sky.
         b.ceiling_height = 256;
       },
       true, true, true},
      {"sky beside another ceiling",
       [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope&) { SetName(b.ceiling_flat, "F_SKY1"); }, true, true,
       false},
      {"sky name needs its terminator",
       [](Sector& a, Sector& b, SectorEnvelope&, SectorEnvelope&) {
         SetName(a.ceiling_flat, "F_SKY10");
         SetName(b.ceiling_flat, "F_SKY10");
         // The flat name is compared to its end, so F_SKY10 is an ordinary flat and 128 against
         // 256 makes two ceilings.
         b.ceiling_height = 256;
       },
       true, true, false},
      {"moving floor, equal tags", [](Sector&, Sector&, SectorEnvelope&, SectorEnvelope& eb) { eb.floor_motion = 1; },
       true, true, true},
      {"moving floor, different tags",
       [](Sector&, Sector& b, SectorEnvelope&, SectorEnvelope& eb) {
         // The tag alone breaks the lighting match. Together with the motion it also splits the
         // floors, while the ceilings, which don't move, remain one plane.
         b.tag = 3;
         eb.floor_motion = 3;
       },
       false, false, true},
      {"moving ceiling, different tags",
       [](Sector& a, Sector&, SectorEnvelope& ea, SectorEnvelope&) {
         a.tag = 3;
         // Here the motion is on the first sector, where the floor cases put it on the second: one
         // moving side is enough.
         ea.ceiling_motion = 1;
       },
       false, true, false},
  };
  for (const AlikeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddSector(level, PlainSector(0, 128));
    BuildEnvelopes();
    // Runs after BuildEnvelopes because the edit needs existing envelope entries, and a motion
    // written earlier would not survive the build.
    c.edit(level.sectors[0], level.sectors[1], envelopes[0], envelopes[1]);
    EXPECT_EQ(SameLighting(level, 0, 1), c.lighting);
    EXPECT_EQ(SameFloor(map, 0, 1), c.floor);
    EXPECT_EQ(SameCeiling(map, 0, 1), c.ceiling);
  }
}

TEST_F(SamePlanesTest, ASectorIsAlwaysLikeItself) {
  ResetMap();
  Sector s = PlainSector(0, 128, 4);
  // Two different sectors that both have special 8 are not lit alike, so the lighting check below
  // can only hold because both indices are the same.
  s.special = 8;
  AddSector(level, s);
  BuildEnvelopes();
  envelopes[0].floor_motion = envelopes[0].ceiling_motion = 1;
  EXPECT_TRUE(SameLighting(level, 0, 0));
  EXPECT_TRUE(SameFloor(map, 0, 0));
  EXPECT_TRUE(SameCeiling(map, 0, 0));
}

// One row of the boundary test. The edit gets the whole fixture, so it can change sectors,
// sidedefs and flags or add lines before the envelopes are built.
struct CountCase {
  const char* name;
  void (*edit)(test_map::EstimateMap& t);
  int16_t flip;    // the boundary seg's side
  bool premarked;  // both sectors counted already for floor and ceiling
  int32_t planes;
};

// Call order for a test: StartBoundaryScene, then map edits and subsectors, then SetUpFirstView,
// then CountPlanes. From the eye at 48, the floor at 0 is 48 away and the ceiling at 128 is 80
// away. Both are within the vertical reach of 161.8 at depth 100, so an unmarked boundary with
// different light gives 2 planes.
class CountingTest : public test_map::EstimateMapTest {
 protected:
  SegRecord viewing_seg = {};

  // The viewer stands at (32, 0) in sector 0 looking south; the boundary from
  // (64, -100) to (0, -100) has sector 0 on its right, sector 1 beyond it.
  void StartBoundaryScene() {
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddSector(level, PlainSector(0, 128));
    // Linedef 0 only places the viewer; no subsector here holds it, so it is never counted.
    AddLine(level, 0, 0, 64, 0, 0);
    AddLine(level, 64, -100, 0, -100, 0, 1);
  }

  void SetUpFirstView() {
    // Envelopes come from the sector heights and linedef specials, so every map edit has to be
    // done by now.
    BuildEnvelopes();
    InitViewProbe(probe);
    viewing_seg = WholeSeg(0);
    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[0]));
  }
};

using CountPlanesTest = CountingTest;

TEST_F(CountPlanesTest, OneBoundary) {
  const CountCase cases[] = {
      {"same planes", [](test_map::EstimateMap&) {}, 0, false, 0},
      {"light differs", [](test_map::EstimateMap& t) { t.level.sectors[1].light = 100; }, 0, false, 2},
      {"specials 12", [](test_map::EstimateMap& t) { t.level.sectors[0].special = t.level.sectors[1].special = 12; }, 0,
       false, 0},
      {"specials 13", [](test_map::EstimateMap& t) { t.level.sectors[0].special = t.level.sectors[1].special = 13; }, 0,
       false, 0},
      {"specials 8", [](test_map::EstimateMap& t) { t.level.sectors[0].special = t.level.sectors[1].special = 8; }, 0,
       false, 2},
      {"floor differs", [](test_map::EstimateMap& t) { t.level.sectors[1].floor_height = 16; }, 0, false, 1},
      {"sky ceilings",
       [](test_map::EstimateMap& t) {
         SetName(t.level.sectors[0].ceiling_flat, "F_SKY1");
         SetName(t.level.sectors[1].ceiling_flat, "F_SKY1");
         t.level.sectors[1].ceiling_height = 200;
       },
       0, false, 0},
      {"sky beside a ceiling", [](test_map::EstimateMap& t) { SetName(t.level.sectors[1].ceiling_flat, "F_SKY1"); }, 0,
       false, 1},
      {"moving floor with equal tags",
       [](test_map::EstimateMap& t) {
         // The added line starts a floor motion in both sectors through tag 6. Equal tags keep
         // their floors one plane. The line is in no subsector and so adds nothing itself.
         t.level.sectors[0].tag = t.level.sectors[1].tag = 6;
         AddLine(t.level, 0, 64, 64, 64, 0, kNoSector, 5, 6);
       },
       0, false, 0},
      {"moving floor, different tags: lit apart by the tag",
       [](test_map::EstimateMap& t) {
         // With the tag on one sector only, lighting differs too, so floor and ceiling both count:
         // 2, not the 1 that a floor difference alone would give.
         t.level.sectors[1].tag = 6;
         AddLine(t.level, 0, 64, 64, 64, 0, kNoSector, 5, 6);
       },
       0, false, 2},
      {"the seg faces away from the view angle", [](test_map::EstimateMap& t) { t.level.sectors[1].light = 100; }, 1,
       false, 0},
      {"one-sided line",
       [](test_map::EstimateMap& t) {
         // The different light would count 2 planes if the line were still two-sided, so the 0 is
         // due to the cleared flag.
         t.level.sectors[1].light = 100;
         t.level.linedefs[1].flags = 0;
       },
       0, false, 0},
      {"far sector out of range",
       [](test_map::EstimateMap& t) { t.level.sidedefs[t.level.linedefs[1].left_side].sector = 7; }, 0, false, 0},
      {"both sectors already counted", [](test_map::EstimateMap& t) { t.level.sectors[1].light = 100; }, 0, true, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoundaryScene();
    c.edit(*this);
    AddSubsector({WholeSeg(1, c.flip)});
    SetUpFirstView();
    // Bit 1 is the floor and bit 2 the ceiling. A kind is skipped only when both sectors have its
    // bit: 3 & ~(3 & 3) leaves nothing new.
    if (c.premarked) probe.marks[0] = probe.marks[1] = 3;
    // Called without an occlusion pass, so only the view's own cone and reach can hide the
    // boundary.
    CountPlanes(0, probe);
    EXPECT_EQ(probe.plane_count, c.planes);
  }
}

TEST_F(CountPlanesTest, SubsectorWithoutValidSectorIsSkipped) {
  StartBoundaryScene();
  level.sectors[1].light = 100;
  AddLine(level, 64, -150, 0, -150, 9);  // a line whose sidedef names no sector
  // The first seg decides which sector the subsector shows. Sector 9 doesn't exist, so the whole
  // subsector is passed over, including the second seg, which would otherwise add 2 planes.
  AddSubsector({WholeSeg(2), WholeSeg(1)});
  SetUpFirstView();
  CountPlanes(0, probe);
  EXPECT_EQ(probe.plane_count, 0);
}

// Sectors 0 | 1 | 2 from north to south, lit alike with one ceiling, floors 0,
// 8 and 16. A second line between 0 and 1 is met last.
TEST_F(CountPlanesTest, ThreeSectorsInARow) {
  ResetMap();
  AddSector(level, PlainSector(0, 128));
  AddSector(level, PlainSector(8, 128));
  AddSector(level, PlainSector(16, 128));
  AddLine(level, 0, 0, 64, 0, 0);
  AddLine(level, 64, -100, 0, -100, 0, 1);
  AddLine(level, 40, -200, 20, -200, 1, 2);
  AddLine(level, 0, -100, -50, -100, 0, 1);
  // Subsector n holds linedef n + 1, so the calls below meet the boundaries in the order 0|1, 1|2,
  // 0|1.
  for (int16_t line = 1; line <= 3; ++line) AddSubsector({WholeSeg(line)});
  SetUpFirstView();
  const int32_t expected_counts[] = {1, 2, 2};
  // After the second call sector 1 was already marked but sector 2 was not, so 1 & ~(1 & 0) still
  // counts a floor. At the third line both sides are marked and the count stays at 2.
  const std::vector<std::vector<uint8_t>> expected_marks = {{1, 1, 0}, {1, 1, 1}, {1, 1, 1}};
  for (int32_t n = 0; n < 3; ++n) {
    SCOPED_TRACE(testing::Message() << "after subsector " << n);
    // The probe is not reset between calls: count and marks build up from one subsector to the
    // next.
    CountPlanes(n, probe);
    EXPECT_EQ(probe.plane_count, expected_counts[n]);
    // Only the first three entries, one per sector, are compared; the occlusion pass indexes the
    // same array by linedef.
    EXPECT_EQ(std::vector<uint8_t>(probe.marks.begin(), probe.marks.begin() + 3), expected_marks[n]);
  }
}

}  // namespace
