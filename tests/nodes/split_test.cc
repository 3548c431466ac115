// Dividing a seg list by the line of one of its segs.
#include "map_fixture.h"
#include "seg_geometry.h"

namespace {

using SplitTest = NodeMapTest;

struct Expected {
  int16_t start, end, offset;
};

void ExpectSegs(const SegList& list, const std::vector<Expected>& expected, const char* name) {
  ASSERT_EQ(list.size(), expected.size()) << name;
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].start, expected[i].start) << name << " " << i;
    EXPECT_EQ(list[i].end, expected[i].end) << name << " " << i;
    EXPECT_EQ(list[i].offset, expected[i].offset) << name << " " << i;
  }
}

// A seg's end points and the geometry it caches, worked out by hand.
struct Geometry {
  int16_t x1, y1, x2, y2;
  int64_t cross;   ///< y1 * dx - x1 * dy
  int32_t length;  ///< sqrt(dx^2 + dy^2), truncated
};

void ExpectGeometry(const Seg& seg, const Geometry& expected, const char* name) {
  EXPECT_EQ(seg.x1, expected.x1) << name;
  EXPECT_EQ(seg.y1, expected.y1) << name;
  EXPECT_EQ(seg.x2, expected.x2) << name;
  EXPECT_EQ(seg.y2, expected.y2) << name;
  EXPECT_EQ(seg.dx, expected.x2 - expected.x1) << name;
  EXPECT_EQ(seg.dy, expected.y2 - expected.y1) << name;
  EXPECT_EQ(seg.cross, expected.cross) << name;
  EXPECT_EQ(seg.length, expected.length) << name;
}

// Both crossings lie exactly on whole coordinates; the fraction 1/3 is not a
// double, so the sums come out a hair below 100, 10 and 5 and must be
// rounded, not truncated, to land on them.
TEST_F(SplitTest, CutVertexIsTheCrossingRoundedToTheNearest) {
  const struct {
    int16_t px1, py1, px2, py2, qx1, qy1, qx2, qy2;
    int16_t cut_x, cut_y;
    int16_t end_offset;  ///< from Q's start to the cut, truncated
    Geometry start_piece, end_piece;
  } cases[] = {
      // Q from (90, 0) to (120, 30): the end piece starts sqrt(200) = 14.1
      // from Q's start; (90, 0) to (100, 10) has cross 0*10 - 90*10 = -900
      // and length 14; (100, 10) to (120, 30) has cross 10*20 - 100*20 =
      // -1800 and length sqrt(800) = 28.3.
      {100, -50, 100, 50, 90, 0, 120, 30, 100, 10, 14, {90, 0, 100, 10, -900, 14}, {100, 10, 120, 30, -1800, 28}},
      // Q from (-7, 3) to (14, 9): sqrt(49 + 4) = 7.3; (-7, 3) to (0, 5) has
      // cross 3*7 + 7*2 = 35 and length 7; (0, 5) to (14, 9) has cross 5*14 -
      // 0*4 = 70 and length sqrt(212) = 14.6.
      {0, 0, 0, 64, -7, 3, 14, 9, 0, 5, 7, {-7, 3, 0, 5, 35, 7}, {0, 5, 14, 9, 70, 14}},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t s = Sector();
    Wall(c.px1, c.py1, c.px2, c.py2, s);
    Wall(c.qx1, c.qy1, c.qx2, c.qy2, s);
    const SegList segs = Segs();
    SegList right, left;
    SplitSegList(level, segs, 0, right, left);
    ASSERT_EQ(level.vertices.size(), 5u);
    EXPECT_EQ(level.vertices[4].x, c.cut_x);
    EXPECT_EQ(level.vertices[4].y, c.cut_y);
    // Q starts on the left: its start piece goes left, its end piece right.
    ExpectSegs(right, {{0, 1, 0}, {4, 3, c.end_offset}}, "right");
    ExpectSegs(left, {{2, 4, 0}}, "left");
    ExpectGeometry(left[0], c.start_piece, "start piece");
    ExpectGeometry(right[1], c.end_piece, "end piece");
    EXPECT_EQ(right[1].angle, segs[1].angle);
    EXPECT_EQ(right[1].linedef, 1);
    EXPECT_EQ(right[1].sector, s);
  }
}

// The two sides of a two-sided line are cut at the same point, so no sliver
// of either sector is left between them.
TEST_F(SplitTest, BothSidesOfATwoSidedLineAreCutAtOnePoint) {
  const int16_t s = Sector();
  Wall(100, -50, 100, 50, s);
  TwoSided(90, 0, 120, 30, s, s);
  const SegList segs = Segs();  // P, Q's right side, Q's left side (120,30) to (90,0)
  SegList right, left;
  SplitSegList(level, segs, 0, right, left);
  ASSERT_EQ(level.vertices.size(), 6u);
  EXPECT_EQ(level.vertices[4].x, 100);
  EXPECT_EQ(level.vertices[4].y, 10);
  EXPECT_EQ(level.vertices[5].x, 100);
  EXPECT_EQ(level.vertices[5].y, 10);
  // The left side starts on the right; its end piece lies sqrt(800) = 28.3
  // from (120, 30), the right side's sqrt(200) = 14.1 from (90, 0).
  ExpectSegs(right, {{0, 1, 0}, {4, 3, 14}, {3, 5, 0}}, "right");
  ExpectSegs(left, {{2, 4, 0}, {5, 2, 28}}, "left");
  EXPECT_EQ(left[1].flip, 1);
  ExpectGeometry(right[1], {100, 10, 120, 30, -1800, 28}, "right side, end piece");
  ExpectGeometry(right[2], {120, 30, 100, 10, 1800, 28}, "left side, start piece");  // 30*-20 + 120*20
  ExpectGeometry(left[0], {90, 0, 100, 10, -900, 14}, "right side, start piece");
  ExpectGeometry(left[1], {100, 10, 90, 0, 900, 14}, "left side, end piece");  // 10*-10 + 100*10
}

// A crossing at an exact half unit. The partition runs through (1, 0) along
// (1, 3); the line from (0, 0) to (2, -30) has side values -3 and 2*3 + 30 -
// 3 = 33 against it, so it is crossed 3/36 = 1/12 of the way along, at
// (1/6, -2.5). The double nearest 1/12 lies a hair below it, so from the
// start vertex y = -30 * f is a hair above -2.5 and rounds to -2; measured
// from the end vertex, 11/12 rounds the other way and would give -3. Both
// sides are measured from the start vertex and cut at (0, -2). The left
// side's end piece keeps its offset from the linedef's end vertex:
// sqrt(2^2 + 28^2) = 28.07; the right side's end piece lies 2 from (0, 0).
TEST_F(SplitTest, BothSidesOfALineCutAtAHalfUnitMeetAtOnePoint) {
  const int16_t s = Sector();
  Wall(1, 0, 2, 3, s);
  TwoSided(0, 0, 2, -30, s, s);
  const SegList segs = Segs();  // P, the right side, the left side (2,-30) to (0,0)
  SegList right, left;
  SplitSegList(level, segs, 0, right, left);
  ASSERT_EQ(level.vertices.size(), 6u);
  for (size_t v : {4u, 5u}) {
    EXPECT_EQ(level.vertices[v].x, 0) << v;
    EXPECT_EQ(level.vertices[v].y, -2) << v;
  }
  // The right side starts on the partition's left, the left side on its right.
  ExpectSegs(right, {{0, 1, 0}, {4, 3, 2}, {3, 5, 0}}, "right");
  ExpectSegs(left, {{2, 4, 0}, {5, 2, 28}}, "left");
  EXPECT_EQ(left[1].flip, 1);
}

// One wall from (0, 0) to (200, 67) is cut by the lines x = 10, 20, ...,
// 120 in turn, each time the piece that is left. Every cut is taken on the
// wall itself: at x = 10k, y = 67k/20 = 3.35k rounded to the nearest, the
// tie at k = 10 (33.5) away from zero. Taken on the piece and truncated,
// each cut would start from the last one's error and add its own: the
// twelfth vertex would be (119, 36), 3.7 units below the wall.
TEST_F(SplitTest, RepeatedCutsOfOneWallStayOnIt) {
  const int16_t s = Sector();
  Wall(0, 0, 200, 67, s);
  // The cut's y, and the end piece's offset: its distance from (0, 0),
  // truncated (sqrt(10^2 + 3^2) = 10.4, sqrt(20^2 + 7^2) = 21.2, ...).
  const struct {
    int16_t y, offset;
  } expected[] = {{3, 10},  {7, 21},  {10, 31}, {13, 42},  {17, 52},  {20, 63},
                  {23, 73}, {27, 84}, {30, 94}, {34, 105}, {37, 116}, {40, 126}};
  SegList piece = {Segs()[0]};
  for (int k = 1; k <= 12; ++k) {
    Wall(static_cast<int16_t>(10 * k), 100, static_cast<int16_t>(10 * k), -100, s);
    SegList list = {Segs().back(), piece[0]};
    SegList right, left;
    SplitSegList(level, list, 0, right, left);
    // The partition points down, so the rest of the wall lies on its left.
    ASSERT_EQ(left.size(), 1u) << k;
    const ::Vertex cut = level.vertices.back();
    EXPECT_EQ(cut.x, 10 * k) << k;
    EXPECT_EQ(cut.y, expected[k - 1].y) << k;
    // Distance from the wall's line 67x - 200y = 0; sqrt(67^2 + 200^2) = 210.9.
    EXPECT_LE(std::abs(67.0 * cut.x - 200.0 * cut.y) / 210.92, 0.71) << k;
    EXPECT_EQ(left[0].offset, expected[k - 1].offset) << k;
    piece = left;
  }
}

// A piece whose start lies off its wall: the wall runs from (0, 0) to
// (100, 0), the piece from (40, 1) to its end, 60 units long. The crossing is
// taken on the wall when the wall's ends lie on opposite sides of the line and
// the point found lies in the piece's box; otherwise on the piece.
TEST_F(SplitTest, CutOfAPieceFallsBackToThePieceItself) {
  const struct {
    int16_t px1, py1, px2, py2;
    int16_t cut_x, cut_y;
    const char* what;
  } cases[] = {
      // On the wall 7/10 of the way: (70, 0), on the box's lower edge. On
      // the piece it would be (70, 0.5), rounded to (70, 1).
      {70, -10, 70, 10, 70, 0, "on the wall, point on the box's edge"},
      // The line passes through the wall's start. On the piece: 8/13 of the
      // way, (76.9, 0.38).
      {0, 0, 200, 1, 77, 0, "wall's start on the line"},
      // Both ends of the wall lie below the line y = 0.5 + x/100. On the
      // piece: 1/16 of the way, (43.75, 0.94).
      {-50, 0, 150, 2, 44, 1, "wall's ends on one side"},
      // The line y = (x - 20)/30 meets the wall at (20, 0), outside the
      // piece's box. On the piece: 1/9 of the way, (46.7, 0.89).
      {20, 0, 80, 2, 47, 1, "crossing of the wall outside the piece's box"},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t s = Sector();
    Wall(c.px1, c.py1, c.px2, c.py2, s);
    Wall(0, 0, 100, 0, s);
    SegList list = Segs();
    SetSegEnds(level, list[1], Vertex(40, 1), 3);
    SegList right, left;
    SplitSegList(level, list, 0, right, left);
    ASSERT_EQ(level.vertices.size(), 6u) << c.what;
    EXPECT_EQ(level.vertices[5].x, c.cut_x) << c.what;
    EXPECT_EQ(level.vertices[5].y, c.cut_y) << c.what;
    // The piece starts on the partition's left.
    ASSERT_EQ(left.size(), 1u) << c.what;
    ASSERT_EQ(right.size(), 2u) << c.what;
    EXPECT_EQ(left[0].start, 4) << c.what;
    EXPECT_EQ(left[0].end, 5) << c.what;
    // The end piece's offset is the cut's distance from (0, 0): with y 0 or
    // 1 it truncates to the cut's x (sqrt(44^2 + 1) = 44.01).
    ExpectSegs({right[1]}, {{5, 3, c.cut_x}}, c.what);
  }
}

TEST_F(SplitTest, CutsAppendVerticesInListOrder) {
  const int16_t s = Sector();
  Wall(0, -100, 0, 100, s);  // P, 0 to 1
  Wall(-10, 10, 10, 10, s);  // 2 to 3, starts left
  Wall(20, 0, 30, 0, s);     // 4 to 5, wholly right
  Wall(10, 20, -10, 20, s);  // 6 to 7, starts right
  Wall(-30, 0, -20, 0, s);   // 8 to 9, wholly left
  Wall(-10, 30, 10, 30, s);  // 10 to 11
  const SegList segs = Segs();
  SegList right, left;
  SplitSegList(level, segs, 0, right, left);
  ASSERT_EQ(level.vertices.size(), 15u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(level.vertices[12 + i].x, 0);
    EXPECT_EQ(level.vertices[12 + i].y, 10 * (i + 1));
  }
  ExpectSegs(right, {{0, 1, 0}, {12, 3, 10}, {4, 5, 0}, {6, 13, 0}, {14, 11, 10}}, "right");
  ExpectSegs(left, {{2, 12, 0}, {13, 7, 10}, {8, 9, 0}, {10, 14, 0}}, "left");
}

TEST_F(SplitTest, SegsTheChooserCountsWholeAreNotCut) {
  // P runs up x = 10 for the first four cases; the last uses a slanted P.
  const struct {
    int16_t px2, py2, qx1, qy1, qx2, qy2;
    bool right;
    const char* what;
  } cases[] = {
      {10, 100, 11, 5, 1, 5, false, "crosses 1 unit from its start: side of its end"},
      {10, 100, 9, 5, 19, 5, true, "crosses 1 unit from its start: side of its end"},
      {10, 100, 11, 6, 9, 5, false, "short, pointing against"},
      {10, 100, 11, 5, 9, 6, true, "short, pointing along"},
      {10, 100, 10, 5, 0, 5, false, "touches the line, lies left"},
      // P's line meets Q at (10.3, 1), which rounds onto Q's end.
      {13, 10, 15, 1, 10, 1, true, "crossing rounds onto its end: side of its start"},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t s = Sector();
    Wall(10, 0, c.px2, c.py2, s);
    Wall(c.qx1, c.qy1, c.qx2, c.qy2, s);
    const SegList segs = Segs();
    SegList right, left;
    SplitSegList(level, segs, 0, right, left);
    EXPECT_EQ(level.vertices.size(), 4u) << c.what;
    const SegList& whole = c.right ? right : left;
    ASSERT_EQ(right.size() + left.size(), 2u) << c.what;
    EXPECT_EQ(whole.back().start, 2) << c.what;
    EXPECT_EQ(whole.back().end, 3) << c.what;
  }
}

TEST_F(SplitTest, AnEmptySideGetsThePartitionAlone) {
  const int16_t s = Sector();
  Wall(0, 0, 0, 64, s);
  SegList right, left;
  SplitSegList(level, Segs(), 0, right, left);
  EXPECT_TRUE(right.empty());
  ExpectSegs(left, {{0, 1, 0}}, "left");

  Reset();
  Room({{0, 0}, {0, 64}, {64, 64}, {64, 0}}, Sector());
  const SegList room = Segs();
  SplitSegList(level, room, 1, right, left);
  ExpectSegs(right, {{0, 1, 0}, {2, 3, 0}, {3, 0, 0}}, "right");
  ExpectSegs(left, {{1, 2, 0}}, "left");
}

// Past 65,536 vertices SEGS cannot name a cut vertex; the build goes on,
// numbering it in 32 bits for extended nodes.
TEST_F(SplitTest, CutPastTheLastSixteenBitVertexNumberIsNumberedOn) {
  for (const size_t existing : {size_t{65535}, size_t{65536}}) {
    Reset();
    const int16_t s = Sector();
    Wall(0, -100, 0, 100, s);
    Wall(-10, 10, 10, 10, s);
    const SegList segs = Segs();
    level.vertices.resize(existing, level.vertices[0]);
    SegList right, left;
    const std::string fatal = FatalText([&] { SplitSegList(level, segs, 0, right, left); });
    EXPECT_EQ(fatal, "");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].end, existing);
    EXPECT_EQ(left[0].x2, 0);
    EXPECT_EQ(left[0].y2, 10);
    EXPECT_EQ(level.vertices.size(), existing + 1);
  }
}

}  // namespace
