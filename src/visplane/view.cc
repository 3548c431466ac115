// Sample views and the two tree walks. Every seg gives three views from its
// midpoint, 48 units above its sector's floor, looking into that sector:
// straight out and turned 45 degrees either way. Each view walks the tree
// front to back to gather occluders, then back to front to count planes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "visplane/internal.h"

namespace {

using visplane::Hides;

constexpr int32_t kEyeHeight = 48;

// The two lines of the 90-degree cone centred on the axis (dir_y, -dir_x),
// both through the view point; the edges themselves stay in view.
void WriteViewCone(ViewProbe& probe) {
  const int64_t dir_x = probe.dir_x, dir_y = probe.dir_y;
  const int64_t vx = probe.view_x, vy = probe.view_y;
  if (probe.clip_lines.capacity() < 2) probe.clip_lines.reserve(2);
  probe.clip_lines.resize(2);
  // The axis turned 45 degrees counter-clockwise.
  ClipLine& first = probe.clip_lines[0];
  first.dx = dir_y + dir_x;
  first.dy = dir_y - dir_x;
  first.cross = first.dx * vy - first.dy * vx;
  // The axis turned 135 degrees counter-clockwise.
  ClipLine& second = probe.clip_lines[1];
  second.dx = dir_x - dir_y;
  second.dy = dir_y + dir_x;
  second.cross = second.dx * vy - second.dy * vx;
}

// The box fields are top, bottom, left, right.
inline bool NodeBoxInView(const int16_t box[4], const ViewProbe& probe) {
  return BoxInView(box[2], box[1], box[3], box[0], probe);
}

void WalkNodeAt(const std::vector<WalkNode>& tree, int32_t index, ViewProbe& probe);

// Child 0 is the right child, 1 the left.
void WalkChild(const std::vector<WalkNode>& tree, const WalkNode& node, int side, ViewProbe& probe) {
  if (!NodeBoxInView(node.boxes[side], probe)) return;
  const int32_t child = node.children[side];
  if (child >= 0) {
    WalkNodeAt(tree, child, probe);
  } else {
    const uint16_t subsector = static_cast<uint16_t>(-1 - child);
    if (probe.pass == 0) probe.visited.push_back(subsector);
    probe.visit(subsector, probe);
  }
}

void WalkNodeAt(const std::vector<WalkNode>& tree, int32_t index, ViewProbe& probe) {
  const WalkNode& node = tree[index];
  // On the partition line counts as the right side.
  const bool viewer_left = node.dx * static_cast<int64_t>(probe.view_y) -
                               node.dy * static_cast<int64_t>(probe.view_x) > node.cross;
  // The occlusion pass goes near child first, the counting pass far child first.
  const int first = viewer_left != (probe.pass == 1) ? 1 : 0;
  WalkChild(tree, node, first, probe);
  WalkChild(tree, node, 1 - first, probe);
}

// Appends node and then its subtrees in preorder; returns node's index.
int32_t LayOutNode(const Node& node, std::vector<WalkNode>& tree) {
  const int32_t index = static_cast<int32_t>(tree.size());
  tree.push_back({node.cross, node.dx, node.dy, {}, {}});
  std::copy(node.right_box, node.right_box + 4, tree[index].boxes[0]);
  std::copy(node.left_box, node.left_box + 4, tree[index].boxes[1]);
  const int32_t right = node.right_node ? LayOutNode(*node.right_node, tree) : -1 - node.right_child;
  const int32_t left = node.left_node ? LayOutNode(*node.left_node, tree) : -1 - node.left_child;
  tree[index].children[0] = right;
  tree[index].children[1] = left;
  return index;
}

// The counting pass of a view whose occlusion pass added no clip line. Both
// passes then test every box against the same two cone lines and so enter the
// same subtrees; taking the far child first at every node reverses the order
// of the subsectors reached. So the counting pass visits exactly what the
// occlusion pass visited, last first, and the walk need not be repeated.
void VisitInReverse(ViewProbe& probe) {
  for (auto n = probe.visited.rbegin(); n != probe.visited.rend(); ++n) probe.visit(*n, probe);
}

void ClearMarks(ViewProbe& probe, size_t count) { std::memset(probe.marks.data(), 0, count); }

}  // namespace

bool SetUpView(ViewProbe& probe, const SegRecord& seg, const ViewTurn& turn) {
  const Vertex& start = visplane::VertexAt(seg.start);
  const Vertex& end = visplane::VertexAt(seg.end);
  probe.sector = visplane::SegSector(seg);
  probe.seg = &seg;
  // Truncation toward zero: a coordinate sum of -3 places the viewer at -1.
  probe.view_x = (start.x + end.x) / 2;
  probe.view_y = (start.y + end.y) / 2;
  if (!IsValidSector(probe.sector)) return false;
  probe.eye_z = level.sectors[probe.sector].floor_height + kEyeHeight;

  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  probe.dir_y = static_cast<int32_t>(dx * turn.sine + dy * turn.cosine);
  probe.dir_x = static_cast<int32_t>(dx * turn.cosine - dy * turn.sine);
  if (probe.dir_x == 0 && probe.dir_y == 0) return false;
  probe.view_angle = LineAngle(probe.dir_x, probe.dir_y);

  WriteViewCone(probe);
  probe.wall_occluders.clear();
  probe.height_occluders.clear();
  ClearShadowIndex(probe.shadows);
  probe.depth_base = static_cast<int64_t>(start.x) * probe.dir_y - static_cast<int64_t>(start.y) * probe.dir_x;
  const double dir_x = probe.dir_x, dir_y = probe.dir_y;
  probe.slope_scale = 1.618 / std::sqrt(dir_x * dir_x + dir_y * dir_y);
  probe.plane_count = 0;
  return true;
}

bool BoxInView(int32_t left, int32_t bottom, int32_t right, int32_t top, const ViewProbe& probe) {
  // Corners hidden by different lines do not combine: only one line hiding
  // all four puts the box out of view. The corners are every pairing of an x
  // with a y, so the smallest of dx*y - dy*x over them is the smallest dx*y
  // less the largest dy*x: the box is hidden exactly when that is > cross.
  for (const ClipLine& line : probe.clip_lines) {
    const int64_t least_y_term = std::min(line.dx * bottom, line.dx * top);
    const int64_t most_x_term = std::max(line.dy * left, line.dy * right);
    if (least_y_term - most_x_term > line.cross) return false;
  }
  return true;
}

void LayOutTree(const Node& root, std::vector<WalkNode>& tree) {
  tree.clear();
  LayOutNode(root, tree);
}

void WalkLaidOutTree(const std::vector<WalkNode>& tree, ViewProbe& probe) { WalkNodeAt(tree, 0, probe); }

void WalkTree(const Node& node, ViewProbe& probe) {
  std::vector<WalkNode> tree;
  LayOutTree(node, tree);
  WalkLaidOutTree(tree, probe);
}

void RunOcclusionPass(const std::vector<WalkNode>& tree, ViewProbe& probe) {
  ClearMarks(probe, level.linedefs.size());
  probe.visit = AddOccluders;
  probe.pass = 0;
  probe.visited.clear();
  WalkLaidOutTree(tree, probe);
}

void RunCountingPass(const std::vector<WalkNode>& tree, ViewProbe& probe) {
  // The occluders of the first walk stay in force for the second.
  probe.pass = 1;
  probe.visit = CountPlanes;
  ClearMarks(probe, level.sectors.size());
  if (probe.clip_lines.size() == 2) {
    VisitInReverse(probe);
  } else {
    WalkLaidOutTree(tree, probe);
  }
}

int32_t ProbeSeg(const Node& root, const SegRecord& seg, ViewProbe& probe) {
  // The tree does not change while its map is analysed, so it is laid out
  // once; InitViewProbe forgets the layout before the next analysis.
  MapTables& tables = probe.tables;
  if (tables.tree_root != &root) {
    LayOutTree(root, tables.tree);
    tables.tree_root = &root;
  }
  int32_t best = INT32_MIN;
  for (const ViewTurn& turn : kViewTurns) {
    if (!SetUpView(probe, seg, turn)) continue;
    RunOcclusionPass(tables.tree, probe);
    RunCountingPass(tables.tree, probe);
    if (probe.plane_count > best) best = probe.plane_count;
  }
  // On a tie the earlier seg keeps the record.
  if (best > probe.max_planes) {
    probe.max_planes = best;
    probe.max_sector = probe.sector;
    probe.max_linedef = seg.linedef;
  }
  return best;
}
