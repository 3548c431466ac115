// The classification of segs against a candidate line and the standard
// partition chooser.
#include "map_fixture.h"

namespace {

char SideName(SegSide side) {
  switch (side) {
    case SegSide::kRight:
      return 'R';
    case SegSide::kLeft:
      return 'L';
    case SegSide::kSplit:
      return 'S';
  }
  return '?';
}

TEST(ClassifySegTest, SortsSegsAgainstTheLine) {
  // The candidate runs along +x, so its right is below the line.
  const Seg p = GeometrySeg(0, 0, 64, 0);
  const struct {
    int16_t x1, y1, x2, y2;
    char side;
    const char* what;
  } cases[] = {
      {10, 0, 10, 10, 'L', "starts on the line, ends left"},
      {10, 10, 10, 0, 'L', "starts left, ends on the line"},
      {10, 0, 10, -10, 'R', "starts on the line, ends right"},
      {10, -10, 10, 0, 'R', "starts right, ends on the line"},
      {0, 5, 10, 5, 'L', "wholly left"},
      {0, -5, 10, -9, 'R', "wholly right"},
      {70, 0, 90, 0, 'R', "on the line, same way"},
      {90, 0, 70, 0, 'L', "on the line, against"},
      {0, 0, 64, 0, 'R', "the candidate itself"},
      {10, -10, 10, 10, 'S', "crosses in the middle"},
      {10, -1, 10, 9, 'L', "crosses 1 unit from its start: side of its end"},
      {10, 1, 10, -9, 'R', "crosses 1 unit from its start: side of its end"},
      {10, -2, 10, 1, 'S', "crosses 2 units from its start, 1 from its end"},
      {20, -1, 19, 1, 'L', "short, crossing near its start, pointing against"},
      {19, -1, 20, 1, 'R', "short, crossing near its start, pointing along"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SideName(ClassifySeg(GeometrySeg(c.x1, c.y1, c.x2, c.y2), p)), c.side) << c.what;
  }
}

TEST(ClassifySegTest, SideValuesBeyond32BitsStayExact) {
  const Seg p = GeometrySeg(-32768, -32768, 32767, 32767);
  // Both ends far on the right: side values above 2^32.
  EXPECT_EQ(ClassifySeg(GeometrySeg(32767, -32768, 32767, -32000), p), SegSide::kRight);
  EXPECT_EQ(ClassifySeg(GeometrySeg(32767, -32768, -32768, 32767), p), SegSide::kSplit);
  EXPECT_EQ(ClassifySeg(GeometrySeg(-32768, 32767, -32000, 32767), p), SegSide::kLeft);
}

using PickPartitionTest = NodeMapTest;

TEST_F(PickPartitionTest, FindsNoneWhereNothingDivides) {
  const int16_t s = AddSector(level);
  AddLine(level, 0, 0, 0, 64, s);
  EXPECT_EQ(PickPartition(build, Segs()), -1) << "one seg";
  Reset();
  AddRoom(level, {{0, 0}, {0, 64}, {64, 64}, {64, 0}}, AddSector(level));
  EXPECT_EQ(PickPartition(build, Segs()), -1) << "convex room";
}

TEST_F(PickPartitionTest, TwoSidesOfOneLineTakeTheFirst) {
  const int16_t s = AddSector(level);
  AddLine(level, 0, 0, 0, 64, s, s);
  EXPECT_EQ(PickPartition(build, Segs()), 0);
}

// Candidate A (x = 0) cuts X and candidate B (x = 50) cuts W; each leaves an
// imbalance of 2. A line through X and W cuts the three long walls but is
// balanced.
TEST_F(PickPartitionTest, ScoresCutsByFactorAndTagPlusImbalance) {
  const struct {
    int16_t x_tag;
    int32_t factor;
    int expected;
  } cases[] = {
      {899, 2, 0},  // A and B tie at 2 + 2: the first wins
      {900, 2, 1},  // cutting a room-over-room line costs 65 cuts
      {-5, 2, 0},   // negative tags are ordinary
      {900, 0, 2},  // cuts are free: the balanced line through X wins
  };
  for (const auto& c : cases) {
    Reset();
    build.factor = c.factor;
    const int16_t s = AddSector(level);
    AddLine(level, 0, 0, 0, 100, s);                          // A
    AddLine(level, 50, 0, 50, 100, s);                        // B
    AddLine(level, -5, 50, 5, 50, s, kNoSector, 0, c.x_tag);  // X
    AddLine(level, 45, 70, 55, 70, s);                        // W
    AddLine(level, -10, 0, -10, 100, s);                      // L, left of both
    EXPECT_EQ(PickPartition(build, Segs()), c.expected) << c.x_tag << " " << c.factor;
  }
}

TEST_F(PickPartitionTest, TicksTheSpinnerOncePerCandidate) {
  AddRoom(level, {{0, 0}, {0, 64}, {32, 96}, {64, 64}, {64, 0}}, AddSector(level));
  const SegList segs = Segs();
  console.spinner = true;
  PickPartition(build, segs);
  EXPECT_EQ(console.counter, 5);
}

}  // namespace
