// The node tree, the convexity test and the subsector tables.
#include "map_fixture.h"
#include "seg_geometry.h"

namespace {

using TreeTest = NodeMapTest;

void ExpectBox(const int16_t box[4], int16_t top, int16_t bottom, int16_t left, int16_t right) {
  EXPECT_EQ(box[0], top);
  EXPECT_EQ(box[1], bottom);
  EXPECT_EQ(box[2], left);
  EXPECT_EQ(box[3], right);
}

TEST_F(TreeTest, ConvexRoomGetsOneNodeWithTheFirstWallAloneOnTheLeft) {
  AddRoom(level, {{0, 0}, {0, 64}, {64, 64}, {64, 0}}, AddSector(level));
  const SegList segs = Segs();
  const std::unique_ptr<Node> root = BuildNode(build, segs);
  ASSERT_TRUE(root);
  EXPECT_EQ(level.num_nodes, 1);
  EXPECT_FALSE(root->left_node);
  EXPECT_FALSE(root->right_node);
  EXPECT_EQ(root->left_child, 0);
  EXPECT_EQ(root->right_child, 1);
  EXPECT_EQ(root->x, 0);
  EXPECT_EQ(root->y, 0);
  EXPECT_EQ(root->dx, 0);
  EXPECT_EQ(root->dy, 64);
  EXPECT_EQ(root->cross, 0);
  ExpectBox(root->left_box, 64, 0, 0, 0);
  ExpectBox(root->right_box, 64, 0, 0, 64);
  ASSERT_EQ(level.subsectors.size(), 2u);
  EXPECT_EQ(level.subsectors[0].num_segs, 1);
  EXPECT_EQ(level.subsectors[0].first_seg, 0);
  EXPECT_EQ(level.subsectors[1].num_segs, 3);
  EXPECT_EQ(level.subsectors[1].first_seg, 1);
  ASSERT_EQ(level.segs.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const SegRecord& record = level.segs[i];
    EXPECT_EQ(record.start, segs[i].start);
    EXPECT_EQ(record.end, segs[i].end);
    EXPECT_EQ(record.angle, segs[i].angle);
    EXPECT_EQ(record.linedef, i);
    EXPECT_EQ(record.flip, 0);
    EXPECT_EQ(record.offset, 0);
  }
}

TEST_F(TreeTest, SingleSegCannotBeDivided) {
  AddLine(level, 0, 0, 0, 64, AddSector(level));
  EXPECT_FALSE(BuildNode(build, Segs()));
  EXPECT_EQ(level.num_nodes, 0);
  EXPECT_TRUE(level.segs.empty());
  EXPECT_TRUE(level.subsectors.empty());
}

// A wall at x = 200 takes the root's partition, leaving the two sides of a
// two-sided line as one child list.
TEST_F(TreeTest, TwoSidesOfOneLineShareASubsectorOnlyWhenOpenAndNotStacked) {
  const struct {
    int16_t tag;
    bool same_sector;
    const char* right_middle;
    const char* left_middle;
    bool shared;
  } cases[] = {
      {0, true, "-", "-", true},         {0, false, "-", "-", true},   {0, true, "-", "STARTAN3", false},
      {0, true, "STARTAN3", "-", false}, {900, true, "-", "-", false},  // rooms stacked in one sector
      {899, true, "-", "-", true},       {900, false, "-", "-", true},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t s = AddSector(level);
    const int16_t t = c.same_sector ? s : AddSector(level);
    AddLinedef(level, AddVertex(level, 0, 0), AddVertex(level, 100, 0), AddSide(level, s, c.right_middle),
               AddSide(level, t, c.left_middle), 0, c.tag);
    AddLine(level, 200, -50, 200, 50, s);
    const std::unique_ptr<Node> root = BuildNode(build, Segs());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->x, 200) << c.tag << c.right_middle << c.left_middle;
    if (c.shared) {
      EXPECT_EQ(level.num_nodes, 1);
      ASSERT_EQ(level.subsectors.size(), 2u);
      EXPECT_EQ(level.subsectors[0].num_segs, 2);
    } else {
      // The left child divides the pair: its own left (the left side) is
      // subsector 0, its right 1, then the root's right child.
      EXPECT_EQ(level.num_nodes, 2);
      ASSERT_TRUE(root->left_node);
      EXPECT_EQ(root->left_node->left_child, 0);
      EXPECT_EQ(root->left_node->right_child, 1);
      EXPECT_EQ(root->right_child, 2);
      ASSERT_EQ(level.segs.size(), 3u);
      EXPECT_EQ(level.segs[0].flip, 1);
      EXPECT_EQ(level.segs[1].flip, 0);
      EXPECT_EQ(level.segs[2].linedef, 1);
    }
  }
}

// An L-shaped room: the wall of the inner corner that runs down (the third)
// cuts the bottom wall; the cheaper of two equal candidates is the earlier.
TEST_F(TreeTest, InnerCornerWallDividesAnLShapedRoom) {
  AddRoom(level, {{0, 0}, {0, 128}, {64, 128}, {64, 64}, {128, 64}, {128, 0}}, AddSector(level));
  const SegList segs = Segs();
  const std::unique_ptr<Node> root = BuildNode(build, segs);
  ASSERT_TRUE(root);
  EXPECT_EQ(level.num_nodes, 1);
  EXPECT_EQ(root->x, 64);
  EXPECT_EQ(root->y, 128);
  EXPECT_EQ(root->dx, 0);
  EXPECT_EQ(root->dy, -64);
  EXPECT_EQ(root->cross, 0 * 128 - (-64) * 64);
  ExpectBox(root->left_box, 64, 0, 64, 128);
  ExpectBox(root->right_box, 128, 0, 0, 64);
  ASSERT_EQ(level.vertices.size(), 7u);
  EXPECT_EQ(level.vertices[6].x, 64);
  EXPECT_EQ(level.vertices[6].y, 0);
  ASSERT_EQ(level.subsectors.size(), 2u);
  EXPECT_EQ(level.subsectors[0].num_segs, 3);
  EXPECT_EQ(level.subsectors[1].num_segs, 4);
  EXPECT_EQ(level.subsectors[1].first_seg, 3);
  const struct {
    int16_t start, end, linedef, offset;
  } expected[] = {
      {3, 4, 3, 0}, {4, 5, 4, 0}, {5, 6, 5, 0},                 // left: the corner's arm
      {0, 1, 0, 0}, {1, 2, 1, 0}, {2, 3, 2, 0}, {6, 0, 5, 64},  // right
  };
  ASSERT_EQ(level.segs.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(level.segs[i].start, expected[i].start) << i;
    EXPECT_EQ(level.segs[i].end, expected[i].end) << i;
    EXPECT_EQ(level.segs[i].linedef, expected[i].linedef) << i;
    EXPECT_EQ(level.segs[i].offset, expected[i].offset) << i;
    EXPECT_EQ(level.segs[i].angle, segs[expected[i].linedef].angle) << i;
  }
}

// A room around a square pillar needs several levels; the tables must agree:
// SSECTORS runs follow each other, child numbers point backwards, and the
// node count matches the records.
TEST_F(TreeTest, TablesOfARoomWithAPillarAgree) {
  const int16_t s = AddSector(level);
  AddRoom(level, {{0, 0}, {0, 256}, {256, 256}, {256, 0}}, s);
  AddRoom(level, {{96, 96}, {160, 96}, {160, 160}, {96, 160}}, s);  // counter-clockwise: faces out
  const std::unique_ptr<Node> root = BuildNode(build, Segs());
  ASSERT_TRUE(root);
  EXPECT_GT(level.num_nodes, 1);
  uint32_t first = 0;
  for (const SubsectorRecord& subsector : level.subsectors) {
    EXPECT_EQ(subsector.first_seg, first);
    first += subsector.num_segs;
  }
  EXPECT_EQ(static_cast<size_t>(first), level.segs.size());
  const std::vector<NodeRecord> records = WriteNodeRecords(*root);
  EXPECT_EQ(static_cast<int32_t>(records.size()), level.num_nodes);
  for (size_t i = 0; i < records.size(); ++i) {
    for (const uint32_t child : {records[i].right_child, records[i].left_child}) {
      if ((child & kSubsectorChild) == 0) {
        EXPECT_LT(child, i);
      } else {
        EXPECT_LT(child & ~kSubsectorChild, level.subsectors.size());
      }
    }
  }
}

TEST_F(TreeTest, TreeHeightCountsSubsectorsAsOne) {
  EXPECT_EQ(TreeHeight(nullptr), 1u);
  Node leaf{};
  EXPECT_EQ(TreeHeight(&leaf), 2u);
  Node root{};
  root.right_node = std::make_unique<Node>();
  root.right_node->left_node = std::make_unique<Node>();
  EXPECT_EQ(TreeHeight(&root), 4u);
  EXPECT_EQ(TreeHeight(root.left_node.get()), 1u);
}

using IsConvexTest = NodeMapTest;

TEST_F(IsConvexTest, SegMayReachOneUnitIntoTheLeftOfAnother) {
  level.linedefs.assign(2, Linedef{0, 0, 0, 0, 0, kNoSidedef, kNoSidedef});
  // Each q is wholly on the right of p's line seen from q's side.
  const struct {
    Seg p, q;
    bool convex;
    const char* what;
  } cases[] = {
      {GeometrySeg(0, 0, 0, 40), GeometrySeg(-1, 50, 10, 50, 1), true, "starts 1 unit left"},
      {GeometrySeg(0, 0, 0, 40), GeometrySeg(-2, 50, 10, 50, 1), false, "starts 2 units left"},
      {GeometrySeg(0, 0, 0, 40), GeometrySeg(-10, 50, 0, 50, 1), false, "runs from the left onto the line"},
      {GeometrySeg(0, 0, 0, 40), GeometrySeg(-10, 50, 1, 50, 1), false, "crosses 1 unit before its end"},
      {GeometrySeg(0, 60, 0, 100), GeometrySeg(10, 50, -1, 50, 1), true, "ends 1 unit left"},
      {GeometrySeg(0, 60, 0, 100), GeometrySeg(10, 50, -2, 50, 1), false, "ends 2 units left"},
      {GeometrySeg(0, 60, 0, 100), GeometrySeg(0, 50, -10, 50, 1), false, "runs from the line to the left"},
      {GeometrySeg(0, 60, 0, 100), GeometrySeg(1, 50, -10, 50, 1), false, "crosses 1 unit after its start"},
      {GeometrySeg(0, 0, 0, 40), GeometrySeg(-10, 0, -10, 40, 1), false, "wholly left"},
      {GeometrySeg(0, 0, 0, 40), GeometrySeg(0, 50, 0, 60, 1), true, "on the line, same way"},
      {GeometrySeg(0, 0, 0, 40), GeometrySeg(0, 60, 0, 50, 1), false, "on the line, against"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsConvex(level, {c.p, c.q}), c.convex) << c.what;
    EXPECT_EQ(IsConvex(level, {c.q, c.p}), c.convex) << c.what;
  }
}

TEST_F(IsConvexTest, StackedRoomLineKeepsItsSidesApartInEitherOrder) {
  const int16_t s = AddSector(level);
  AddLine(level, 0, 0, 0, 64, s, s, 0, 900);
  const SegList segs = Segs();
  EXPECT_FALSE(IsConvex(level, {segs[0], segs[1]}));
  EXPECT_FALSE(IsConvex(level, {segs[1], segs[0]}));
}

// Past the original records' numbers the build goes on: the tree is the
// same, and FitsOriginalLayout sends it to extended nodes.
TEST_F(TreeTest, TreesPastTheOriginalNumbersAreBuiltAndGoToExtendedNodes) {
  AddRoom(level, {{0, 0}, {0, 64}, {64, 64}, {64, 0}}, AddSector(level));
  level.subsectors.assign(40000, SubsectorRecord{});
  level.segs.assign(70000, SegRecord{});
  level.num_nodes = 40000;
  const std::string fatal = FatalText([this] { BuildNode(build, Segs()); });
  EXPECT_EQ(fatal, "");
  EXPECT_EQ(level.num_nodes, 40001);
  ASSERT_EQ(level.subsectors.size(), 40002u);
  EXPECT_EQ(level.subsectors[40000].first_seg, 70000u);
  EXPECT_EQ(level.subsectors[40001].first_seg, 70000u + level.subsectors[40000].num_segs);

  const struct {
    size_t vertices, segs, subsectors;
    int32_t nodes;
    bool fits;
  } cases[] = {
      {65536, 65536, 32767, 32768, true},  // subsector 32766 is child 0xFFFE
      {65537, 4, 2, 1, false},
      {4, 65537, 2, 1, false},
      {4, 4, 32768, 1, false},  // subsector 32767 would be child 0xFFFF
      {4, 4, 2, 32769, false},
  };
  for (const auto& c : cases) {
    level.vertices.assign(c.vertices, ::Vertex{});
    level.segs.assign(c.segs, SegRecord{});
    level.subsectors.assign(c.subsectors, SubsectorRecord{});
    level.num_nodes = c.nodes;
    EXPECT_EQ(FitsOriginalLayout(level), c.fits)
        << c.vertices << " " << c.segs << " " << c.subsectors << " " << c.nodes;
  }
}

// The first seg of a subsector names its sector. Below the partition line
// y = 0.5 + x/200 (or 1.5 + x/200) lie a wall A from (20, 0) to (0, 0) facing
// north, of sector 0, a wall C from (500, 0) to (480, 0) facing north, of
// sector 0 too, and a wall B from (1000, 5) to (1000, 0) facing west, of
// sector 1. Straight in front of A's middle (10, 0) the partition line is
// 0.55 (1.55) units away, in front of C's middle (490, 0) 2.95 (3.95), and in
// front of B's middle (1000, 2.5) the line y = 2.5 is met at x = 400 (200):
// 600 (800) units away.
// With A two-sided and both its sides in the list, B runs down to (1000, -5),
// its middle on A's line: A's two sides then squeeze every other wall's front
// to nothing, but B's, which runs along that line, 1,100 units west to the
// partition. Only the rule that leaves a list holding both sides of one line
// alone keeps B from going first.
using FacingSegTest = NodeMapTest;

TEST_F(FacingSegTest, SubsectorTakesItsSectorFromTheWallItLiesInFrontOf) {
  const struct {
    int16_t line_y;          ///< the partition runs from (-100, line_y) to (100, line_y + 1)
    bool one_sector;         ///< B faces sector 0 too
    bool both_sides_of_a;    ///< A is two-sided and its other side is in the list
    std::vector<int> order;  ///< the walls, by their place in the list A, C, B (, A's other side)
    const char* what;
  } cases[] = {
      {0, false, false, {2, 0, 1}, "A faces a sliver: the deepest, B, goes first, the rest keep their order"},
      {1, false, false, {0, 1, 2}, "A faces more than a unit: the order stays"},
      {0, true, false, {0, 1, 2}, "one sector: the order stays"},
      {0, false, true, {0, 1, 2, 3}, "both sides of one line: the order stays"},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t s0 = Sector();
    const int16_t s1 = c.one_sector ? s0 : Sector();
    if (c.both_sides_of_a) {
      TwoSided(20, 0, 0, 0, s0, s1);
    } else {
      Wall(20, 0, 0, 0, s0);
    }
    Wall(500, 0, 480, 0, s0);
    Wall(1000, 5, 1000, c.both_sides_of_a ? -5 : 0, s1);
    const SegList segs = Segs();
    SegList list = c.both_sides_of_a ? SegList{segs[0], segs[2], segs[3], segs[1]} : segs;
    const std::vector<PartitionSide> sides = {{-100, c.line_y, 200, 1, false}};
    PutDeepestFacingSegFirst(level, list, sides);
    ASSERT_EQ(list.size(), c.order.size()) << c.what;
    const SegList before = c.both_sides_of_a ? SegList{segs[0], segs[2], segs[3], segs[1]} : segs;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].linedef, before[c.order[i]].linedef) << c.what << " " << i;
      EXPECT_EQ(list[i].flip, before[c.order[i]].flip) << c.what << " " << i;
    }
  }
}

// Walls A, (0, 0) to (54, 2), and B, (0, 0) to (100, 0), leave one vertex 2
// degrees apart, with a sliver sector between them, on A's front and B's
// back. Cut at x = 8, A's cut at (8, 0.3) rounds onto B's, so their pieces lie
// on top of each other. The region south of them lies in front of B, the wall
// nearer to it, whatever the order of the pieces.
TEST_F(FacingSegTest, OfPiecesOnTopOfEachOtherTheWallNearestTheRegionGoesFirst) {
  const struct {
    bool a_first;
    bool one_sector;  ///< the region south of B is the sliver's sector too
    bool b_first_after;
    const char* what;
  } cases[] = {
      {true, false, true, "A's piece heads: B's goes first"},
      {false, false, true, "B's piece heads: the order stays"},
      {true, true, false, "one sector: the order stays"},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t sliver = Sector();
    const int16_t south = c.one_sector ? sliver : Sector();
    AddLine(level, 0, 0, 54, 2, sliver);
    AddLine(level, 0, 0, 100, 0, south, sliver);
    AddLine(level, 8, -30, 0, -30, south);
    const SegList segs = Segs();
    const uint32_t cut = Vertex(8, 0);
    Seg a = segs[0], b = segs[1];
    SetSegEnds(level, a, a.start, cut);
    SetSegEnds(level, b, b.start, cut);
    SegList list = c.a_first ? SegList{a, b, segs[3]} : SegList{b, a, segs[3]};
    PutDeepestFacingSegFirst(level, list, {{0, 0, 8, 0, false}});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].linedef, c.b_first_after ? 1 : (c.a_first ? 0 : 1)) << c.what;
    EXPECT_EQ(list[2].linedef, 2) << c.what;
  }
}

// A partition may be another piece of a seg's wall, rounded off it: the
// partition runs from (0, 0) at a slant, and the middle of the wall S, (60, 0)
// to (0, 0), facing north into the region, lies a little south of it. A wall
// F of another sector, (10, 1) to (20, 1), faces south onto the partition
// less than a unit away, so the deepest facing seg goes first.
TEST_F(FacingSegTest, MiddleRoundedPastAPartitionItFacesAwayFromStillFacesTheRegion) {
  const struct {
    int32_t dx, dy;  ///< the partition's direction
    bool s_first;
    const char* what;
  } cases[] = {
      {100, 1, true, "S's middle 0.3 units past the partition: S, a unit deep, goes first"},
      {75, 2, false, "0.8 units past, more than rounding sets it: S counts as outside, F stays"},
  };
  for (const auto& c : cases) {
    Reset();
    AddLine(level, 10, 1, 20, 1, Sector());
    AddLine(level, 60, 0, 0, 0, Sector());
    SegList list = Segs();
    PutDeepestFacingSegFirst(level, list, {{0, 0, c.dx, c.dy, true}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].linedef, c.s_first ? 1 : 0) << c.what;
  }
}

// A wall from (10, 32) to (0, 0), cut a unit and a bit from its end: the
// cut rounds to (1, 2), and the 2.2-unit piece's line turns 9 degrees off the
// wall. Along the wall it runs up to 5.4 units east of it: behind the right
// side (which faces west) and in front of the left side. Divided by that
// line, the wedge between it and the wall would take the piece's sector.
using DividingLineTest = NodeMapTest;

TEST_F(DividingLineTest, PieceTurnedOffItsWallIntoASectorDividesByTheWall) {
  const struct {
    bool two_sided;
    bool left_side;      ///< the piece lies on the wall's left side: (0, 0) to (1, 2)
    ::Vertex piece_far;  ///< the piece's end away from (0, 0)
    std::vector<PartitionSide> sides;
    bool by_linedef;
    const char* what;
  } cases[] = {
      {true, false, {1, 2}, {}, true, "the wedge lies behind the right side, in the left side's sector"},
      {true, true, {1, 2}, {}, true, "the wedge lies in front of the left side"},
      {false, false, {1, 2}, {}, false, "behind a one-sided wall lies nothing for a wedge to take"},
      {true, false, {1, 2}, {{0, 4, 1, 0, false}}, false, "the region holds only the wall's last 4 units"},
      {true, false, {5, 16}, {}, false, "a piece on its wall"},
  };
  for (const auto& c : cases) {
    Reset();
    const int16_t west = Sector();
    AddLine(level, 10, 32, 0, 0, west, c.two_sided ? Sector() : kNoSector);
    const SegList segs = Segs();
    Seg piece = segs[c.left_side ? 1 : 0];
    const uint32_t far = Vertex(c.piece_far.x, c.piece_far.y);
    const uint32_t corner = piece.end == 1 || piece.start == 1 ? 1 : 0;  // the vertex at (0, 0)
    if (c.left_side) {
      SetSegEnds(level, piece, corner, far);
    } else {
      SetSegEnds(level, piece, far, corner);
    }
    bool along_linedef = true;
    const Seg line = DividingLine(level, piece, c.sides, along_linedef);
    EXPECT_EQ(along_linedef, c.by_linedef) << c.what;
    if (c.by_linedef) {
      EXPECT_EQ(line.x1, c.left_side ? 0 : 10) << c.what;
      EXPECT_EQ(line.y1, c.left_side ? 0 : 32) << c.what;
      EXPECT_EQ(line.dx, c.left_side ? 10 : -10) << c.what;
      EXPECT_EQ(line.dy, c.left_side ? 32 : -32) << c.what;
    } else {
      EXPECT_EQ(line.x1, piece.x1) << c.what;
      EXPECT_EQ(line.y1, piece.y1) << c.what;
      EXPECT_EQ(line.dx, piece.dx) << c.what;
      EXPECT_EQ(line.dy, piece.dy) << c.what;
    }
  }
}

// Divided by its wall's line, a list sends the wall's own pieces by their
// direction, whatever their rounded ends say; other segs by their ends.
TEST_F(DividingLineTest, PiecesOfTheWallGoByTheirDirection) {
  const int16_t west = Sector(), east = Sector();
  AddLine(level, 10, 32, 0, 0, west, east);
  AddLine(level, 20, 0, 20, 30, east);  // east of the wall: its right
  const SegList segs = Segs();
  // The two sides of the 2.2-unit piece: (1, 2) lies 0.36 units east of the
  // wall's line, so by their ends both would go to its left.
  SegList list = segs;
  const uint32_t cut = Vertex(1, 2);
  SetSegEnds(level, list[0], cut, list[0].end);
  SetSegEnds(level, list[1], list[1].start, cut);
  // Divided as the partition seg, the other wall would be moved to an empty
  // right side.
  const Seg line = segs[0];  // (10, 32) to (0, 0)
  SegList right, left;
  TreeTables tables;
  tables.vertices_before = level.vertices.size();
  SplitSegListByLine(level, tables, list, 2, line, right, left, nullptr, nullptr, nullptr, true);
  ASSERT_EQ(right.size(), 1u);
  EXPECT_EQ(right[0].flip, 0);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].flip, 1);
  EXPECT_EQ(left[1].linedef, 1);
  EXPECT_TRUE(tables.vertices.empty());
}

}  // namespace
