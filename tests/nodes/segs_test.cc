// Seg creation, angles and extents.
#include "map_fixture.h"

namespace {

TEST(LineAngleTest, TruncatesTheAngleOfEveryDirection) {
  const struct {
    int32_t dx, dy;
    uint16_t angle;
  } cases[] = {
      {1, 0, 0},      {1, 1, 8192},   {0, 1, 16384}, {-1, 0, 32768}, {-1, -1, 40960},
      {0, -1, 49152}, {1, -1, 57344}, {4, 3, 6711},  {2, 1, 4836},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LineAngle(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
  }
}

using MakeSegsTest = NodeMapTest;

TEST_F(MakeSegsTest, MakesRightThenLeftSegPerLinedefWithWarningsForMissingSides) {
  const int16_t s = AddSector(level);
  const uint16_t a = AddVertex(level, 0, 0), b = AddVertex(level, 3, 4);
  const uint16_t c = AddVertex(level, 10, 4), d = AddVertex(level, 10, 0);
  AddLinedef(level, a, b, AddSide(level, s));                                     // 0: one-sided
  AddLinedef(level, b, c, AddSide(level, s), AddSide(level, s));                  // 1: two-sided
  level.linedefs.push_back({c, d, 0, 0, 0, kNoSidedef, kNoSidedef});              // 2: no sides
  level.linedefs.push_back({d, a, kTwoSidedFlag, 0, 0, kNoSidedef, kNoSidedef});  // 3: no sides, flagged two-sided
  level.linedefs.push_back(
      {a, c, kTwoSidedFlag, 0, 0, static_cast<uint16_t>(AddSide(level, s)), kNoSidedef});  // 4: two-sided, no left
  testing::internal::CaptureStdout();
  const SegList segs = MakeSegs(level, console);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating Segs ..........\n"
            "\nWarning: Linedef 2 has no right sidedef\n"
            "\nWarning: Linedef 3 has no right sidedef\n"
            "\nWarning: Linedef 3 is 2s but has no left sidedef\n"
            "\nWarning: Linedef 4 is 2s but has no left sidedef\n");
  ASSERT_EQ(segs.size(), 4u);
  const Seg& first = segs[0];
  EXPECT_EQ(first.start, a);
  EXPECT_EQ(first.end, b);
  EXPECT_EQ(first.linedef, 0);
  EXPECT_EQ(first.flip, 0);
  EXPECT_EQ(first.offset, 0);
  EXPECT_EQ(first.length, 5);
  EXPECT_EQ(first.dx, 3);
  EXPECT_EQ(first.dy, 4);
  EXPECT_EQ(first.cross, 0);
  EXPECT_EQ(first.sector, s);
  const Seg& right = segs[1];
  const Seg& left = segs[2];
  EXPECT_EQ(right.linedef, 1);
  EXPECT_EQ(right.flip, 0);
  EXPECT_EQ(right.start, b);
  EXPECT_EQ(left.linedef, 1);
  EXPECT_EQ(left.flip, 1);
  EXPECT_EQ(left.start, c);
  EXPECT_EQ(left.end, b);
  EXPECT_EQ(left.x1, 10);
  EXPECT_EQ(left.y1, 4);
  EXPECT_EQ(left.dx, -7);
  EXPECT_EQ(left.cross, 4 * -7 - 10 * 0);
  EXPECT_EQ(static_cast<uint16_t>(left.angle - right.angle), 32768);
  EXPECT_EQ(segs[3].linedef, 4);
}

TEST_F(MakeSegsTest, DiagonalOfOneUnitHasLengthOne) {
  AddLine(level, 5, 5, 6, 6, AddSector(level));
  EXPECT_EQ(Segs()[0].length, 1);
}

TEST_F(MakeSegsTest, CrossIsExactForFarApartPoints) {
  AddLine(level, -32768, 32767, 32767, -32768, AddSector(level));
  const Seg seg = Segs()[0];
  EXPECT_EQ(seg.cross, int64_t{32767} * 65535 - int64_t{-32768} * -65535);
  EXPECT_EQ(seg.length, 92680);
}

TEST_F(MakeSegsTest, Tag999TurnsTheAngleByTheSidedefOffsetInDegrees) {
  const struct {
    int16_t tag, x_offset;
    uint16_t angle;
  } cases[] = {
      {999, 45, 8192}, {999, -1, 65536 - 182}, {999, 90, 16384}, {999, 360, 0}, {998, 45, 0}, {1000, 45, 0},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t s = AddSector(level);
    AddVertex(level, 0, 0);
    AddVertex(level, 10, 0);
    AddLinedef(level, 0, 1, AddSide(level, s, "-", c.x_offset), -1, 0, c.tag);
    EXPECT_EQ(Segs()[0].angle, c.angle) << c.tag << " " << c.x_offset;
  }
  // The turn wraps past a full turn.
  Reset();
  AddVertex(level, 0, 0);
  AddVertex(level, 10, -10);
  AddLinedef(level, 0, 1, AddSide(level, AddSector(level), "-", 45), -1, 0, 999);
  EXPECT_EQ(Segs()[0].angle, 0);
}

TEST_F(MakeSegsTest, SidedefWithoutValidSectorWarnsAndGivesSectorMinusOne) {
  const int16_t s = AddSector(level);
  AddLine(level, 0, 0, 10, 0, -1, 1);  // one sector only: 1 is not valid
  AddLine(level, 0, 5, 10, 5, s);
  testing::internal::CaptureStdout();
  const SegList segs = MakeSegs(level, console);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Creating Segs ..........\n"
            "\nWarning: Bad sidedef in linedef 0 (Z_CheckHeap error)\n"
            "\nWarning: Bad sidedef in linedef 0 (Z_CheckHeap error)\n");
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].sector, -1);
  EXPECT_EQ(segs[1].sector, -1);
  EXPECT_EQ(segs[2].sector, s);
}

TEST_F(MakeSegsTest, SidedefOutOfRangeIsFatal) {
  for (const int16_t bad : {int16_t{2}, int16_t{-2}}) {
    for (const bool on_left : {false, true}) {
      Reset();
      const int16_t s = AddSector(level);
      AddLine(level, 0, 0, 10, 0, s);
      AddSide(level, s);  // two sidedefs: 0 and 1
      AddVertex(level, 0, 5);
      AddVertex(level, 10, 5);
      AddLinedef(level, 2, 3, on_left ? int16_t{1} : bad, on_left ? bad : int16_t{-1});
      testing::internal::CaptureStdout();
      EXPECT_EQ(FatalText([&] { MakeSegs(level, console); }), Fatal("Linedef 1 has sidedef out of range")) << bad;
      testing::internal::GetCapturedStdout();
    }
  }
}

TEST_F(MakeSegsTest, MoreLinedefsThanTheFormatHoldsIsFatal) {
  for (const size_t count : {size_t{65536}, size_t{65537}}) {
    Reset();
    AddVertex(level, 0, 0);
    AddVertex(level, 1, 0);
    level.linedefs.assign(count, Linedef{0, 1, 0, 0, 0, kNoSidedef, kNoSidedef});
    testing::internal::CaptureStdout();
    const std::string fatal = FatalText([&] { MakeSegs(level, console); });
    const std::string out = testing::internal::GetCapturedStdout();
    if (count == 65536) {
      EXPECT_EQ(fatal, "");
      EXPECT_NE(out.find("Linedef 65535 has no right sidedef"), std::string::npos);
    } else {
      EXPECT_EQ(fatal, Fatal("Map MAP01 has more linedefs than the map format can hold"));
      EXPECT_EQ(out, "Creating Segs ..........\n");
    }
  }
}

TEST_F(MakeSegsTest, ExtentsCoverEveryEndPoint) {
  const int16_t s = AddSector(level);
  AddLine(level, -50, -20, -10, -20, s);
  SegExtents box = FindExtents(Segs());
  EXPECT_EQ(box.min_x, -50);
  EXPECT_EQ(box.max_x, -10);
  EXPECT_EQ(box.min_y, -20);
  EXPECT_EQ(box.max_y, -20);
  AddLine(level, -30, -40, -60, -5, s);
  box = FindExtents(Segs());
  EXPECT_EQ(box.min_x, -60);
  EXPECT_EQ(box.max_x, -10);
  EXPECT_EQ(box.min_y, -40);
  EXPECT_EQ(box.max_y, -5);
}

}  // namespace
