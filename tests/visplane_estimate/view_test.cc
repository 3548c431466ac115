// Setting up sample views, the box test and the order of the tree walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "test_map.h"

namespace {

using BoxInViewTest = test_map::EstimateMapTest;
using ProbeSegTest = test_map::EstimateMapTest;
using RunCountingPassTest = test_map::EstimateMapTest;
using RunOcclusionPassTest = test_map::EstimateMapTest;
using SetUpViewTest = test_map::EstimateMapTest;

void ExpectClipLine(const ClipLine& line, int64_t dx, int64_t dy, int64_t cross) {
  EXPECT_EQ(line.dx, dx);
  EXPECT_EQ(line.dy, dy);
  EXPECT_EQ(line.cross, cross);
}

// One seg and turn with the view worked out by hand: the direction is the
// seg's turned by the turn's sine and cosine and truncated toward zero
// (64 * 0.7071067812 = 45.25 gives 45), the slope scale is 1.618 over the
// direction's length (64, or 45 * sqrt(2) = 63.64), and the cone's lines are
// the direction turned both ways and scaled, through the view point.
struct TurnCase {
  const char* name;
  int16_t x1, y1, x2, y2;
  int turn;
  int32_t view_x, view_y;
  int32_t dir_x, dir_y;
  uint32_t view_angle;
  double slope_scale;
  ClipLine cone[2];
};

TEST_F(SetUpViewTest, ViewsWorkedOutByHand) {
  const TurnCase cases[] = {
      {"east, straight on", 0, 0, 64, 0, 0, 32, 0, 64, 0, 0, 0.02528125, {{64, -64, 2048}, {64, 64, -2048}}},
      {"east, clockwise", 0, 0, 64, 0, 1, 32, 0, 45, -45, 57344, 0.025424417154662975, {{0, -90, 2880}, {90, 0, 0}}},
      {"east, counter-clockwise",
       0,
       0,
       64,
       0,
       2,
       32,
       0,
       45,
       45,
       8192,
       0.025424417154662975,
       {{90, 0, 0}, {0, 90, -2880}}},
      {"north, straight on", 0, 0, 0, 64, 0, 0, 32, 0, 64, 16384, 0.02528125, {{64, 64, 2048}, {-64, 64, -2048}}},
      {"north, clockwise", 0, 0, 0, 64, 1, 0, 32, 45, 45, 8192, 0.025424417154662975, {{90, 0, 2880}, {0, 90, 0}}},
      {"north, counter-clockwise",
       0,
       0,
       0,
       64,
       2,
       0,
       32,
       -45,
       45,
       24576,
       0.025424417154662975,
       {{0, 90, 0}, {-90, 0, -2880}}},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddSector(level, PlainSector(-8, 128));
    AddLine(level, c.x1, c.y1, c.x2, c.y2, 1);
    const SegRecord seg = WholeSeg(0);
    // Leftovers of an earlier view must not survive.
    probe.clip_lines.assign(5, ClipLine{1, 2, 3});
    probe.wall_occluders.resize(3);
    probe.height_occluders.resize(2);
    probe.plane_count = 17;

    ASSERT_TRUE(SetUpView(probe, seg, kViewTurns[c.turn]));
    EXPECT_EQ(probe.view_x, c.view_x);
    EXPECT_EQ(probe.view_y, c.view_y);
    EXPECT_EQ(probe.eye_z, 40);  // the floor at -8 and the eye 48 above it
    EXPECT_EQ(probe.sector, 1);
    EXPECT_EQ(probe.seg, &seg);
    EXPECT_EQ(probe.dir_x, c.dir_x);
    EXPECT_EQ(probe.dir_y, c.dir_y);
    EXPECT_EQ(probe.view_angle, c.view_angle);
    EXPECT_EQ(probe.depth_base, 0);  // the seg starts at the origin
    EXPECT_NEAR(probe.slope_scale, c.slope_scale, 1e-15);
    ASSERT_EQ(probe.clip_lines.size(), 2u);
    ExpectClipLine(probe.clip_lines[0], c.cone[0].dx, c.cone[0].dy, c.cone[0].cross);
    ExpectClipLine(probe.clip_lines[1], c.cone[1].dx, c.cone[1].dy, c.cone[1].cross);
    EXPECT_TRUE(probe.wall_occluders.empty());
    EXPECT_TRUE(probe.height_occluders.empty());
    EXPECT_EQ(probe.plane_count, 0);
  }
}

struct PlacementCase {
  const char* name;
  int16_t x1, y1, x2, y2;
  int16_t sector;
  int turn;
  bool ok;
  int32_t view_x, view_y, dir_x, dir_y;
  int64_t depth_base;
};

TEST_F(SetUpViewTest, PlacementAndFailures) {
  const PlacementCase cases[] = {
      {"odd negative sum truncates toward zero", -1, 5, -2, 5, 0, 0, true, -1, 5, -1, 0, 5},
      {"depth measured from the start vertex", 10, 20, 74, 20, 0, 0, true, 42, 20, 64, 0, -1280},
      {"unit seg along an axis: no clockwise view", 0, 0, 1, 0, 0, 1, false, 0, 0, 0, 0, 0},
      {"unit seg along an axis: no counter-clockwise view", 0, 0, 0, 1, 0, 2, false, 0, 0, 0, 0, 0},
      {"unit diagonal keeps its clockwise view", 0, 0, 1, 1, 0, 1, true, 0, 0, 1, 0, 0},
      {"unit diagonal keeps its counter-clockwise view", 0, 0, 1, 1, 0, 2, true, 0, 0, 0, 1, 0},
      {"invalid viewing sector", 0, 0, 64, 0, 5, 0, false, 32, 0, 0, 0, 0},
      {"negative viewing sector", 0, 0, 64, 0, -1, 0, false, 32, 0, 0, 0, 0},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddLine(level, c.x1, c.y1, c.x2, c.y2, c.sector);
    const SegRecord seg = WholeSeg(0);
    ASSERT_EQ(SetUpView(probe, seg, kViewTurns[c.turn]), c.ok);
    EXPECT_EQ(probe.view_x, c.view_x);
    EXPECT_EQ(probe.view_y, c.view_y);
    if (!c.ok) continue;
    EXPECT_EQ(probe.dir_x, c.dir_x);
    EXPECT_EQ(probe.dir_y, c.dir_y);
    EXPECT_EQ(probe.depth_base, c.depth_base);
  }
}

TEST_F(ProbeSegTest, SegWithoutViewsRecordsNothing) {
  ResetMap();
  AddSector(level, PlainSector(0, 128));
  AddLine(level, 16, 16, 16, 16, 0);  // zero length
  InitViewProbe(probe);
  probe.max_linedef = 7;
  probe.max_sector = 3;
  Node root = {};
  EXPECT_EQ(ProbeSeg(root, WholeSeg(0), probe), INT32_MIN);
  EXPECT_EQ(probe.max_planes, INT32_MIN);
  EXPECT_EQ(probe.max_linedef, 7);
  EXPECT_EQ(probe.max_sector, 3);
}

struct BoxCase {
  const char* name;
  int32_t left, bottom, right, top;
  bool in_view;
};

// The first view of the due-east seg: the cone hides x + y > 32 and y - x > -32.
TEST_F(BoxInViewTest, OneLineMustHideAllFourCorners) {
  const BoxCase cases[] = {
      {"in front", 0, -100, 64, -50, true},
      {"behind, corners hidden by different lines", 0, 10, 64, 50, true},
      {"beyond one cone line", 200, -10, 300, 10, false},
      {"one corner exactly on a cone line", 40, -8, 100, 50, true},
      {"one unit further", 41, -8, 100, 50, false},
      // Only the four corners count, whichever way round the sides are given.
      {"sides swapped, one unit further", 100, 50, 41, -8, false},
      {"sides swapped, in front", 64, -50, 0, -100, true},
  };
  ResetMap();
  AddSector(level, PlainSector(0, 128));
  AddLine(level, 0, 0, 64, 0, 0);
  const SegRecord seg = WholeSeg(0);
  ASSERT_TRUE(SetUpView(probe, seg, kViewTurns[0]));
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BoxInView(c.left, c.bottom, c.right, c.top, probe), c.in_view);
  }
}

Node LeafNode(int16_t x, int16_t y, int16_t dx, int16_t dy, uint16_t right, uint16_t left) {
  Node node = {};
  node.x = x;
  node.y = y;
  node.dx = dx;
  node.dy = dy;
  node.cross = int64_t{dx} * y - int64_t{dy} * x;
  node.right_child = right;
  node.left_child = left;
  test_map::SetHugeBox(node.right_box);
  test_map::SetHugeBox(node.left_box);
  return node;
}

// The walk as the rules state it, to compare the passes with: at each node
// the child on the viewer's side first (a viewer on the partition line is on
// its right), a child entered only when no single clip line hides all four
// corners of its box, and every subsector reached handed to visit.
template <typename Visit>
void NearFirstWalk(const Node& node, ViewProbe& probe, Visit visit) {
  const bool viewer_left = int64_t{node.dx} * probe.view_y - int64_t{node.dy} * probe.view_x > node.cross;
  for (const bool left : {viewer_left, !viewer_left}) {
    const int16_t* box = left ? node.left_box : node.right_box;
    if (!BoxInView(box[2], box[1], box[3], box[0], probe)) continue;
    const Node* child = left ? node.left_node.get() : node.right_node.get();
    if (child != nullptr) {
      NearFirstWalk(*child, probe, visit);
    } else {
      visit(left ? node.left_child : node.right_child);
    }
  }
}

// A random tree over `leaves` new subsectors, each holding one seg of a
// two-sided line between two of the sectors 1 to 4, which are lit
// differently, so every seg can count and none occludes. Its partitions are
// random; each child box is the box of the segs below it, as in a built
// tree. Fills `box` with the box of the whole subtree.
std::unique_ptr<Node> RandomTree(test_map::EstimateMap& map, std::mt19937& random, int leaves, int16_t box[4]) {
  auto number = [&](int low, int high) {
    return static_cast<int16_t>(std::uniform_int_distribution<int>(low, high)(random));
  };
  auto node =
      std::make_unique<Node>(LeafNode(number(-300, 300), number(-300, 300), number(-50, 50), number(-50, 50), 0, 0));
  const int right_leaves = std::uniform_int_distribution<int>(1, leaves - 1)(random);
  for (const bool left : {false, true}) {
    const int below = left ? leaves - right_leaves : right_leaves;
    int16_t* child_box = left ? node->left_box : node->right_box;
    if (below > 1) {
      (left ? node->left_node : node->right_node) = RandomTree(map, random, below, child_box);
      continue;
    }
    const int16_t x1 = number(-400, 400), y1 = number(-400, 400);
    const int16_t x2 = number(-400, 400), y2 = number(-400, 400);
    const int16_t right_sector = number(1, 4);
    const int16_t left_sector = static_cast<int16_t>(1 + (right_sector + number(0, 2)) % 4);
    const int16_t line = AddLine(map.level, x1, y1, x2, y2, right_sector, left_sector);
    (left ? node->left_child : node->right_child) = map.AddSubsector({map.WholeSeg(line, number(0, 1))});
    const int16_t seg_box[4] = {std::max(y1, y2), std::min(y1, y2), std::min(x1, x2), std::max(x1, x2)};
    std::copy(seg_box, seg_box + 4, child_box);
  }
  box[0] = std::max(node->right_box[0], node->left_box[0]);
  box[1] = std::min(node->right_box[1], node->left_box[1]);
  box[2] = std::min(node->right_box[2], node->left_box[2]);
  box[3] = std::max(node->right_box[3], node->left_box[3]);
  return node;
}

// On random trees and views: the occlusion pass reaches the subsectors in the
// near-first order, and the counting pass, which replays that order
// backwards while only the cone bounds the view, counts what its own
// far-first walk counts. The walk is forced by a clip line that hides
// nothing, since any clip line beyond the cone makes the counting pass walk.
TEST_F(RunOcclusionPassTest, NearFirstAndCountingFarFirstIsItReversed) {
  std::mt19937 random(7);
  size_t reached = 0, counted = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(testing::Message() << "tree " << i);
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    for (int16_t light = 100; light < 180; light += 20) {
      Sector lit = PlainSector(0, 128);
      lit.light = light;
      AddSector(level, lit);
    }
    int16_t box[4];
    const std::unique_ptr<Node> root = RandomTree(*this, random, 30, box);
    const int16_t x = static_cast<int16_t>(std::uniform_int_distribution<int>(-200, 200)(random));
    const int16_t y = static_cast<int16_t>(std::uniform_int_distribution<int>(-200, 200)(random));
    const int16_t viewing_line = AddLine(level, x, y, static_cast<int16_t>(x + 64 - i), static_cast<int16_t>(y + i), 0);
    static SegRecord viewing_seg;
    viewing_seg = WholeSeg(viewing_line);
    BuildEnvelopes();
    InitViewProbe(probe);
    LayOutTree(*root, probe.tables.tree);

    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[i % 3]));
    RunOcclusionPass(probe);
    ASSERT_EQ(probe.clip_lines.size(), 2u);
    std::vector<uint32_t> near_first;
    NearFirstWalk(*root, probe, [&](uint16_t n) { near_first.push_back(n); });
    EXPECT_EQ(probe.visited, near_first);
    RunCountingPass(probe);
    const int32_t replayed = probe.plane_count;
    const std::vector<uint8_t> replayed_marks = probe.marks;

    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[i % 3]));
    RunOcclusionPass(probe);
    probe.clip_lines.push_back({0, 0, 0});
    RunCountingPass(probe);
    EXPECT_EQ(probe.plane_count, replayed);
    EXPECT_EQ(probe.marks, replayed_marks);
    reached += near_first.size();
    counted += static_cast<size_t>(replayed);
  }
  // Some subtrees are culled, many are not, and the counts are not all 0.
  EXPECT_GT(reached, 200u);
  EXPECT_LT(reached, 40u * 30u);
  EXPECT_GT(counted, 40u);
}

struct OrderCase {
  const char* name;
  bool viewer_on_root_line;
  bool far_wall;
};

// Three boundaries south of the viewer at (32, 0), nearest first: A|B, C|D
// and B|C, floors 24, 16, 8 and 0 falling away so none hides another. Front
// to back the occlusion pass reaches A|B, C|D, B|C. Back to front B|C counts
// first and the other two each reach an unmarked sector: 3 planes; had B|C
// come last it would find both its sectors marked, and the count be 2. The
// root either lies south of the viewer, or runs through the viewer, who then
// counts as on its right: B|C is then the root's left child, the far one for
// the count. A one-sided wall across the whole view behind them all makes the
// counting pass walk the tree again instead of replaying the occlusion pass.
TEST_F(RunCountingPassTest, CountsBackToFrontWhetherReplayedOrWalked) {
  const OrderCase cases[] = {
      {"root south of the viewer, replayed", false, false},
      {"root south of the viewer, walked", false, true},
      {"root through the viewer, replayed", true, false},
      {"root through the viewer, walked", true, true},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    const int16_t a = AddSector(level, PlainSector(24, 128)), b = AddSector(level, PlainSector(16, 128));
    const int16_t cs = AddSector(level, PlainSector(8, 128)), d = AddSector(level, PlainSector(0, 128));
    AddLine(level, 0, 0, 64, 0, 0);
    AddLine(level, 64, -100, 0, -100, a, b);
    AddLine(level, 64, -150, 0, -150, cs, d);
    AddLine(level, 64, -200, 0, -200, b, cs);
    AddLine(level, 1000, -300, -1000, -300, d);
    AddSubsector({WholeSeg(1)});
    AddSubsector({WholeSeg(2)});
    if (c.far_wall) {
      AddSubsector({WholeSeg(3), WholeSeg(4)});
    } else {
      AddSubsector({WholeSeg(3)});
    }
    Node root;
    if (c.viewer_on_root_line) {
      root = LeafNode(0, 0, 1, 0, 0, 2);
      root.right_node = std::make_unique<Node>(LeafNode(0, -125, 1, 0, 1, 0));  // the viewer is on its left
    } else {
      root = LeafNode(0, -125, 1, 0, 0, 0);  // the viewer is on its left
      root.right_node = std::make_unique<Node>(LeafNode(0, -175, 1, 0, 2, 1));
    }
    BuildEnvelopes();
    InitViewProbe(probe);
    LayOutTree(root, probe.tables.tree);
    static SegRecord viewing_seg;
    viewing_seg = WholeSeg(0);
    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[0]));
    RunOcclusionPass(probe);
    EXPECT_EQ(probe.visited, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(probe.clip_lines.size(), c.far_wall ? 3u : 2u);
    RunCountingPass(probe);
    EXPECT_EQ(probe.plane_count, 3);
  }
}

// The occlusion pass may pass over a subtree whose walls all lie strictly
// inside a wall shadow, but the linedefs it would have marked stay marked.
// Seen from (32, 0) looking south: wall A across (0..64, -100); behind it a
// subtree of five small walls and the first half of linedef X at y = -300;
// then two walls across the whole view that become clip lines, the first
// hiding X's start and the second X's end; last X's other half. Walking
// every subtree marks X at its first half, so its other half adds nothing;
// unless the first half's box lies outside the cone, where no walk goes:
// then X is first met at its other half and spans the view between the two
// new clip lines, a fifth.
TEST_F(RunOcclusionPassTest, PassingOverAShadowedSubtreeKeepsItsLinedefsMarked) {
  for (bool first_half_out_of_view : {false, true}) {
    SCOPED_TRACE(first_half_out_of_view ? "first half out of view" : "first half in view");
    ResetMap();
    AddSector(level, PlainSector(0, 128));
    AddLine(level, 0, 0, 64, 0, 0);
    const int16_t a = AddLine(level, 64, -100, 0, -100, 0);
    const int16_t x = AddLine(level, 40, -300, 24, -300, 0);
    const auto half_of_x = [&](int16_t x1, int16_t x2) {
      SegRecord seg = {};
      seg.start = AddVertex(level, x1, -300);
      seg.end = AddVertex(level, x2, -300);
      seg.linedef = x;
      return seg;
    };
    std::vector<int16_t> small;
    for (int16_t y = -200; y >= -240; y -= 10) small.push_back(AddLine(level, 40, y, 24, y, 0));
    const int16_t first_span = AddLine(level, 482, -250, -418, -350, 0);
    const int16_t second_span = AddLine(level, 482, -350, -418, -250, 0);
    AddSubsector({WholeSeg(a)});
    AddSubsector({WholeSeg(small[0]), WholeSeg(small[1]), WholeSeg(small[2]), WholeSeg(small[3]), WholeSeg(small[4])});
    AddSubsector({half_of_x(40, 32)});
    AddSubsector({WholeSeg(first_span)});
    AddSubsector({WholeSeg(second_span)});
    AddSubsector({half_of_x(32, 24)});
    // A chain with the viewer on the right of every partition, so the
    // subsectors are reached in number order.
    Node root = LeafNode(0, 0, 1, 0, 0, 0);
    Node& shadowed = *(root.left_node = std::make_unique<Node>(LeafNode(0, 0, 1, 0, 0, 0)));
    shadowed.right_node = std::make_unique<Node>(LeafNode(0, 0, 1, 0, 1, 2));
    if (first_half_out_of_view) {
      const int16_t far_east[4] = {-5, -10, 2000, 2100};  // top, bottom, left, right
      std::copy(far_east, far_east + 4, shadowed.right_node->left_box);
    }
    shadowed.left_node = std::make_unique<Node>(LeafNode(0, 0, 1, 0, 3, 0));
    shadowed.left_node->left_node = std::make_unique<Node>(LeafNode(0, 0, 1, 0, 4, 5));
    BuildEnvelopes();
    InitViewProbe(probe);
    LayOutTree(root, probe.tables.tree);
    static SegRecord viewing_seg;
    viewing_seg = WholeSeg(0);
    const size_t clip_lines = first_half_out_of_view ? 5 : 4;

    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[0]));
    RunOcclusionPass(probe);
    ASSERT_EQ(probe.wall_occluders.size(), 1u) << "the subtree behind A was walked, not passed over";
    EXPECT_EQ(probe.clip_lines.size(), clip_lines);

    // The same view walking every subtree.
    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[0]));
    std::fill(probe.marks.begin(), probe.marks.end(), 0);
    NearFirstWalk(root, probe, [this](uint16_t n) { AddOccluders(n, probe); });
    EXPECT_EQ(probe.clip_lines.size(), clip_lines);
  }
}

}  // namespace
