// The visplane-aware partition chooser: sector balance and the penalty for a
// line that runs through open floor.
#include "map_fixture.h"

namespace {

class VisplaneChooserTest : public NodeMapTest {
 protected:
  int Pick() {
    const SegList segs = Segs();
    build.sector_marks.assign(level.sectors.size(), 0xff);  // the chooser clears them itself
    return PickPartitionVisplane(build, segs);
  }
  // Rotating a map a quarter turn keeps every side where it was.
  void RotatedWall(bool rotate, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t sector) {
    if (rotate) {
      AddLine(level, y1, static_cast<int16_t>(-x1), y2, static_cast<int16_t>(-x2), sector);
    } else {
      AddLine(level, x1, y1, x2, y2, sector);
    }
  }
};

// Walls at x = 0, 50, 100 and 60 in a box 100 high, one sector each unless
// the first two share one. The walls at 50 and 60 leave the same sector
// balance of 2 (1 for the wall at 60 when the first two share a sector); each
// spans the box only when it is 100 long.
TEST_F(VisplaneChooserTest, LineThroughOpenFloorPaysTheFactorOnce) {
  const struct {
    int16_t sector0, sector1, wall1_top, wall3_bottom;
    int32_t factor;
    int expected;
    const char* what;
  } cases[] = {
      {0, 1, 40, 0, 17, 3, "the short wall's line crosses open floor"},
      {0, 1, 40, 0, 0, 1, "with no factor the two tie and the first wins"},
      {0, 1, 100, 0, 17, 1, "both span the box: the first of equals wins"},
      {99, 1, 100, 0, 17, 3, "a seg without a sector counts for neither side"},
      {0, 0, 100, 60, 0, 3, "the later line has the better balance"},
      {0, 0, 100, 60, 1, 1, "and ties once its penalty is added: the first wins"},
  };
  for (const bool rotate : {false, true}) {
    for (const auto& c : cases) {
      Reset();
      build.factor = c.factor;
      for (int i = 0; i < 4; ++i) AddSector(level);
      RotatedWall(rotate, 0, 0, 0, 100, c.sector0);
      RotatedWall(rotate, 50, 0, 50, c.wall1_top, c.sector1);
      RotatedWall(rotate, 100, 100, 100, 0, 2);
      RotatedWall(rotate, 60, 100, 60, c.wall3_bottom, 3);
      EXPECT_EQ(Pick(), c.expected) << c.what << (rotate ? ", horizontal" : ", vertical");
    }
  }
}

TEST_F(VisplaneChooserTest, BothSidesOfATwoSidedLineLieOnIt) {
  for (int i = 0; i < 4; ++i) AddSector(level);
  AddLine(level, 0, 0, 0, 100, 0);
  AddLine(level, 50, 0, 50, 60, 1, 1);  // 60 long, twice: more than the box is high
  AddLine(level, 100, 100, 100, 0, 2);
  AddLine(level, 60, 100, 60, 0, 3);
  EXPECT_EQ(Pick(), 1);
}

// A slanted line in a box 2 wide and 4 high: its stretch across the box is
// 4/3 steps of 3 units, which the rounded quotient makes 3.99... and so 3,
// no more than the seg itself covers. (In plain doubles it would be 4.)
TEST_F(VisplaneChooserTest, SlantedChordKeepsTheRoundingOfItsQuotients) {
  for (const bool reversed : {false, true}) {
    Reset();
    for (int i = 0; i < 3; ++i) AddSector(level);
    if (reversed) {
      AddLine(level, 1, 3, 0, 0, 0);
    } else {
      AddLine(level, 0, 0, 1, 3, 0);
    }
    AddLine(level, 2, 0, 2, 4, 1);
    AddLine(level, 0, 4, 0, 1, 2);
    EXPECT_EQ(Pick(), 0) << reversed;
  }
}

TEST_F(VisplaneChooserTest, ConvexRoomGivesNone) {
  AddRoom(level, {{0, 0}, {0, 64}, {64, 64}, {64, 0}}, AddSector(level));
  EXPECT_EQ(Pick(), -1);
}

}  // namespace
