// Dividing a seg list by the line of one of its segs.
#include "nodes/map_fixture.h"

namespace {

using SplitTest = MapTest;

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

// The cached geometry must agree with the vertex table after a cut.
void ExpectGeometryAgrees(const SegList& list) {
  for (const Seg& seg : list) {
    const ::Vertex& from = level.vertices[static_cast<uint16_t>(seg.start)];
    const ::Vertex& to = level.vertices[static_cast<uint16_t>(seg.end)];
    EXPECT_EQ(seg.x1, from.x);
    EXPECT_EQ(seg.y1, from.y);
    EXPECT_EQ(seg.x2, to.x);
    EXPECT_EQ(seg.y2, to.y);
    EXPECT_EQ(seg.dx, to.x - from.x);
    EXPECT_EQ(seg.dy, to.y - from.y);
    EXPECT_EQ(seg.cross, int64_t{from.y} * seg.dx - int64_t{from.x} * seg.dy);
    EXPECT_EQ(seg.length, static_cast<int32_t>(std::sqrt(double(seg.dx) * seg.dx + double(seg.dy) * seg.dy)));
  }
}

TEST_F(SplitTest, CutVertexTruncatesTheRoundedCrossing) {
  const struct {
    int16_t px1, py1, px2, py2, qx1, qy1, qx2, qy2;
    int16_t cut_x, cut_y;
  } cases[] = {
      {100, -50, 100, 50, 90, 0, 120, 30, 99, 9},  // exact crossing at (100, 10)
      {0, 0, 0, 64, -7, 3, 14, 9, 0, 4},           // exact crossing at (0, 5)
  };
  for (const auto& c : cases) {
    SetUp();
    const int16_t s = Sector();
    Wall(c.px1, c.py1, c.px2, c.py2, s);
    Wall(c.qx1, c.qy1, c.qx2, c.qy2, s);
    const SegList segs = Segs();
    SegList right, left;
    SplitSegList(segs, 0, right, left);
    ASSERT_EQ(level.vertices.size(), 5u);
    EXPECT_EQ(level.vertices[4].x, c.cut_x);
    EXPECT_EQ(level.vertices[4].y, c.cut_y);
    // Q starts on the left: its start piece goes left, its end piece right.
    const int16_t offset = static_cast<int16_t>(std::sqrt(double(c.qx1 - c.cut_x) * (c.qx1 - c.cut_x) +
                                                          double(c.qy1 - c.cut_y) * (c.qy1 - c.cut_y)));
    ExpectSegs(right, {{0, 1, 0}, {4, 3, offset}}, "right");
    ExpectSegs(left, {{2, 4, 0}}, "left");
    ExpectGeometryAgrees(right);
    ExpectGeometryAgrees(left);
    EXPECT_EQ(right[1].angle, segs[1].angle);
    EXPECT_EQ(right[1].linedef, 1);
    EXPECT_EQ(right[1].sector, s);
  }
}

TEST_F(SplitTest, LeftSidePieceMeasuresItsOffsetFromTheLinedefEnd) {
  const int16_t s = Sector();
  Wall(100, -50, 100, 50, s);
  TwoSided(90, 0, 120, 30, s, s);
  const SegList segs = Segs();  // P, Q's right side, Q's left side (120,30) to (90,0)
  SegList right, left;
  SplitSegList(segs, 0, right, left);
  ASSERT_EQ(level.vertices.size(), 6u);
  EXPECT_EQ(level.vertices[4].x, 99);
  EXPECT_EQ(level.vertices[4].y, 9);
  EXPECT_EQ(level.vertices[5].x, 100);  // 2/3 rounds down, the sum up: 100.0000...
  EXPECT_EQ(level.vertices[5].y, 10);
  // The left side starts on the right; its end piece lies 28 units from (120, 30).
  ExpectSegs(right, {{0, 1, 0}, {4, 3, 12}, {3, 5, 0}}, "right");
  ExpectSegs(left, {{2, 4, 0}, {5, 2, 28}}, "left");
  EXPECT_EQ(left[1].flip, 1);
  ExpectGeometryAgrees(right);
  ExpectGeometryAgrees(left);
}

TEST_F(SplitTest, CutsAppendVerticesInListOrder) {
  const int16_t s = Sector();
  Wall(0, -100, 0, 100, s);    // P, 0 to 1
  Wall(-10, 10, 10, 10, s);    // 2 to 3, starts left
  Wall(20, 0, 30, 0, s);       // 4 to 5, wholly right
  Wall(10, 20, -10, 20, s);    // 6 to 7, starts right
  Wall(-30, 0, -20, 0, s);     // 8 to 9, wholly left
  Wall(-10, 30, 10, 30, s);    // 10 to 11
  const SegList segs = Segs();
  SegList right, left;
  SplitSegList(segs, 0, right, left);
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
      {11, 2, 13, 1, 10, 1, true, "crossing truncates onto its end: side of its start"},
  };
  for (const auto& c : cases) {
    SetUp();
    const int16_t s = Sector();
    Wall(10, 0, c.px2, c.py2, s);
    Wall(c.qx1, c.qy1, c.qx2, c.qy2, s);
    const SegList segs = Segs();
    SegList right, left;
    SplitSegList(segs, 0, right, left);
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
  SplitSegList(Segs(), 0, right, left);
  EXPECT_TRUE(right.empty());
  ExpectSegs(left, {{0, 1, 0}}, "left");

  SetUp();
  Room({{0, 0}, {0, 64}, {64, 64}, {64, 0}}, Sector());
  const SegList room = Segs();
  SplitSegList(room, 1, right, left);
  ExpectSegs(right, {{0, 1, 0}, {2, 3, 0}, {3, 0, 0}}, "right");
  ExpectSegs(left, {{1, 2, 0}}, "left");
}

TEST_F(SplitTest, CutPastTheLastVertexNumberIsFatal) {
  for (const size_t existing : {size_t{65535}, size_t{65536}}) {
    SetUp();
    const int16_t s = Sector();
    Wall(0, -100, 0, 100, s);
    Wall(-10, 10, 10, 10, s);
    const SegList segs = Segs();
    level.vertices.resize(existing, level.vertices[0]);
    SegList right, left;
    const std::string fatal = FatalText([&] { SplitSegList(segs, 0, right, left); });
    if (existing == 65535) {
      EXPECT_EQ(fatal, "");
      ASSERT_EQ(left.size(), 1u);
      EXPECT_EQ(left[0].end, -1);  // vertex 65535
      EXPECT_EQ(left[0].x2, 0);
      EXPECT_EQ(left[0].y2, 10);
    } else {
      EXPECT_EQ(fatal, Fatal("Map MAP01 has more vertices than the map format can hold"));
      EXPECT_EQ(level.vertices.size(), 65536u);
    }
  }
}

}  // namespace
