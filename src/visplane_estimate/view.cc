// Sample views and the two tree walks. Every seg gives three views from its
// midpoint, 48 units above its sector's floor, looking into that sector:
// straight out and turned 45 degrees either way. Each view walks the tree
// front to back to gather occluders, then back to front to count planes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace {

using visplane::Hides;

constexpr int32_t kEyeHeight = 48;

// Trying a box against the shadows costs about as much as handling a few
// segs, so the walks try it only for subtrees with at least this many.
constexpr uint32_t kShadowTestSegs = 6;

// The two lines of the 90-degree cone centred on the axis (dir_y, -dir_x),
// both through the view point, each pointing so that what lies outside the
// cone past it is on its left, where a clip line hides; the edges themselves
// stay in view. Turns are those of the map's axes (x east, y north).
void WriteViewCone(ViewProbe& probe) {
  const int64_t dir_x = probe.dir_x, dir_y = probe.dir_y;
  const int64_t vx = probe.view_x, vy = probe.view_y;
  if (probe.clip_lines.capacity() < 2) probe.clip_lines.reserve(2);
  probe.clip_lines.resize(2);
  // The edge counter-clockwise of the axis, pointing away from the eye: the
  // axis turned 45 degrees counter-clockwise.
  ClipLine& first = probe.clip_lines[0];
  first.dx = dir_y + dir_x;
  first.dy = dir_y - dir_x;
  first.cross = first.dx * vy - first.dy * vx;
  // The edge clockwise of the axis, pointing in toward the eye: the axis
  // turned 135 degrees counter-clockwise.
  ClipLine& second = probe.clip_lines[1];
  second.dx = dir_x - dir_y;
  second.dy = dir_y + dir_x;
  second.cross = second.dx * vy - second.dy * vx;
}

// The box fields are top, bottom, left, right.
inline bool NodeBoxInView(const int16_t box[4], const ViewProbe& probe) {
  return BoxInView(box[2], box[1], box[3], box[0], probe);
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

void ClearMarks(ViewProbe& probe, size_t count) { std::memset(probe.marks.data(), 0, count); }

// On the partition line counts as the right side.
bool ViewerOnLeft(const WalkNode& node, const ViewProbe& probe) {
  return node.dx * static_cast<int64_t>(probe.view_y) - node.dy * static_cast<int64_t>(probe.view_x) > node.cross;
}

inline bool IsEmpty(const CountedBox& box) { return box.left > box.right; }

CountedBox Union(const CountedBox& a, const CountedBox& b) {
  return {std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right), std::max(a.top, b.top)};
}

// Whether the line hides all four corners of the box. The corners are every
// pairing of an x with a y, so the smallest of dx*y - dy*x over them is the
// smallest dx*y less the largest dy*x, each at the end of the box that the
// sign of dx or dy picks: the box is hidden exactly when that is > cross.
inline bool HidesBox(const ClipLine& line, int32_t left, int32_t bottom, int32_t right, int32_t top) {
  const int64_t least_y_term = line.dx * (line.dx >= 0 ? bottom : top);
  const int64_t most_x_term = line.dy * (line.dy >= 0 ? right : left);
  return least_y_term - most_x_term > line.cross;
}

// Whether neither of the two cone lines, which stay the same all view long,
// hides the node box (top, bottom, left, right).
bool NodeBoxInCone(const int16_t box[4], const ViewProbe& probe) {
  return !HidesBox(probe.clip_lines[0], box[2], box[1], box[3], box[0]) &&
         !HidesBox(probe.clip_lines[1], box[2], box[1], box[3], box[0]);
}

// A new view number for the per-view stamped tables; they are cleared only
// when the tree's size changes or the number wraps.
void NextViewNumber(ViewProbe& probe) {
  const size_t slots = 2 * probe.tables.tree.size();
  if (probe.culled_stamps.size() != slots || probe.view_number == UINT32_MAX) {
    probe.culled_sums.assign(slots, 0);
    probe.culled_stamps.assign(slots, 0);
    probe.out_of_cone.assign(slots, -1);
    probe.out_of_cone_stamps.assign(slots, 0);
    probe.view_number = 0;
  }
  ++probe.view_number;
}

void AddCulledSum(ViewProbe& probe, uint32_t place, int32_t amount) {
  for (size_t cell = place + 1; cell <= probe.culled_sums.size(); cell += cell & (0 - cell)) {
    if (probe.culled_stamps[cell - 1] != probe.view_number) {
      probe.culled_stamps[cell - 1] = probe.view_number;
      probe.culled_sums[cell - 1] = 0;
    }
    probe.culled_sums[cell - 1] += amount;
  }
}

// Records that this view's occlusion pass passed over the slot's subtree.
void MarkCulled(int32_t slot, ViewProbe& probe) {
  const MapTables& tables = probe.tables;
  AddCulledSum(probe, tables.slot_order[slot], 1);
  if (tables.slot_order_end[slot] < probe.culled_sums.size()) {
    AddCulledSum(probe, tables.slot_order_end[slot], -1);
  }
}

// The number of slots at or above the slot that this view passed over.
int32_t CulledAtOrAbove(int32_t slot, const ViewProbe& probe) {
  int32_t sum = 0;
  for (size_t cell = probe.tables.slot_order[slot] + 1; cell > 0; cell -= cell & (0 - cell)) {
    if (probe.culled_stamps[cell - 1] == probe.view_number) sum += probe.culled_sums[cell - 1];
  }
  return sum;
}

// The nearest slot at or above `slot` whose box the cone hides, or -1. Each
// slot's answer is kept for the rest of the view (the cone does not change
// within one), so a deep tree costs its depth once per view, not per query.
int32_t NearestOutOfCone(int32_t slot, ViewProbe& probe) {
  const MapTables& tables = probe.tables;
  std::vector<int32_t>& path = probe.slot_path;
  path.clear();
  ++probe.work;
  int32_t found = -1;
  for (int32_t s = slot; s >= 0; s = tables.node_slot[s / 2]) {
    if (probe.out_of_cone_stamps[s] == probe.view_number) {
      found = probe.out_of_cone[s];
      break;
    }
    if (!NodeBoxInCone(tables.tree[s / 2].boxes[s % 2], probe)) {
      found = s;
      probe.out_of_cone_stamps[s] = probe.view_number;
      probe.out_of_cone[s] = s;
      break;
    }
    path.push_back(s);
  }
  probe.work += path.size();
  for (int32_t s : path) {
    probe.out_of_cone_stamps[s] = probe.view_number;
    probe.out_of_cone[s] = found;
  }
  return found;
}

template <typename Walk>
void WalkNodeOf(int32_t index, ViewProbe& probe);

// One child of a walk: passed over when the walk can reach nothing in its
// subtree, when its box is out of view, or when the walk may pass over it as
// wholly in a wall shadow; otherwise walked, or its subsector visited.
template <typename Walk>
void WalkChild(int32_t index, int side, ViewProbe& probe) {
  const MapTables& tables = probe.tables;
  const int32_t slot = 2 * index + side;
  ++probe.work;
  const CountedBox& reach = Walk::Reach(tables, slot);
  if (IsEmpty(reach)) return;
  const WalkNode& node = tables.tree[index];
  if (!Walk::InView(node.boxes[side], reach, probe)) return;
  if (Walk::PassOver(slot, reach, probe)) return;
  const int32_t child = node.children[side];
  if (child >= 0) {
    WalkNodeOf<Walk>(child, probe);
  } else {
    Walk::Visit(-1 - child, probe);
  }
}

// The child on the viewer's side first when the walk goes front to back,
// last when it goes back to front.
template <typename Walk>
void WalkNodeOf(int32_t index, ViewProbe& probe) {
  const int first = ViewerOnLeft(probe.tables.tree[index], probe) == Walk::kNearFirst ? 1 : 0;
  WalkChild<Walk>(index, first, probe);
  WalkChild<Walk>(index, 1 - first, probe);
}

// The occlusion walk, front to back. Beyond the clip lines' culling it
// passes over two kinds of subtree, neither of which could add an occluder
// that changes what any seg shows, nor a seg that counts:
// - one without occluding or counted segs. Its segs would only mark
//   linedefs whose segs on that side add nothing either, and the segs on the
//   other side of such a linedef face away whenever these face the viewer.
// - while only the cone bounds the view, one whose occluding walls (whole
//   linedefs) and counted segs lie strictly inside a wall shadow. The counted
//   segs are hidden by it; each shadow the walls would cast lies strictly
//   inside it, so whatever they hide it hides; and none of the walls could
//   span the view, since a wall spanning the cone from inside a shadow needs
//   the shadow's own wall to span it or to lie wholly outside it, and neither
//   makes a wall shadow. So the clip lines stay the cone while the subtree is
//   passed over, as they would while it was walked. The marks it would have
//   set matter only to a later clip line, which checks them with
//   SeenInSkippedSubtree.
struct OcclusionWalk {
  static constexpr bool kNearFirst = true;
  static const CountedBox& Reach(const MapTables& tables, int32_t slot) { return tables.slot_content[slot]; }
  static bool InView(const int16_t node_box[4], const CountedBox&, const ViewProbe& probe) {
    return NodeBoxInView(node_box, probe);
  }
  static bool PassOver(int32_t slot, const CountedBox& reach, ViewProbe& probe) {
    if (probe.tables.slot_segs[slot] < kShadowTestSegs || probe.clip_lines.size() != 2 ||
        !InSomeWallShadow(reach, probe)) {
      return false;
    }
    MarkCulled(slot, probe);
    return true;
  }
  static void Visit(int32_t subsector, ViewProbe& probe) {
    const MapTables& tables = probe.tables;
    probe.current_subsector = subsector;
    AddOccluders(subsector, probe);
    if (tables.first_counted[subsector] != tables.first_counted[subsector + 1]) {
      probe.visited.push_back(static_cast<uint32_t>(subsector));
    }
  }
};

// The counting walk, back to front, which reaches only what can count: a
// subtree is passed over when it has no counted seg, when one clip line
// hides all its counted segs' ends, or when they all lie strictly inside a
// wall shadow; the visibility test would answer 0 for each such seg, so the
// count and the marks are as if it had been walked.
struct CountingWalk {
  static constexpr bool kNearFirst = false;
  static const CountedBox& Reach(const MapTables& tables, int32_t slot) { return tables.slot_counted[slot]; }
  static bool InView(const int16_t[4], const CountedBox& reach, const ViewProbe& probe) {
    return BoxInView(reach.left, reach.bottom, reach.right, reach.top, probe);
  }
  static bool PassOver(int32_t slot, const CountedBox& reach, ViewProbe& probe) {
    return probe.tables.slot_counted_segs[slot] >= kShadowTestSegs && InSomeWallShadow(reach, probe);
  }
  static void Visit(int32_t subsector, ViewProbe& probe) { CountPlanes(subsector, probe); }
};

// The counting pass of a view whose occlusion pass added no clip line. Both
// passes then test every box against the same two cone lines and so enter the
// same subtrees; taking the far child first at every node reverses the order
// of the subsectors reached. So the counting pass would visit what the
// occlusion pass visited, last first, and the walk need not be repeated; the
// subtrees the occlusion pass passed over hold no seg that counts.
void VisitInReverse(ViewProbe& probe) {
  for (auto n = probe.visited.rbegin(); n != probe.visited.rend(); ++n) CountPlanes(*n, probe);
}

// Whether the occlusion walk reached `subsector` in a subtree it passed over
// this view, and walking that subtree would have got there: only the cone
// could have culled within it. That is, some slot S at or above the
// subsector's was passed over, and the cone hides the box of no slot below S
// on the way up. Passed-over subtrees never nest, so there is at most one S;
// with C the nearest slot at or above the subsector whose box the cone hides,
// the answer holds when there is an S and it is not above C.
bool ReachedInSkippedSubtree(uint32_t subsector, ViewProbe& probe) {
  const MapTables& tables = probe.tables;
  if (subsector >= tables.subsector_slot.size()) return false;
  const int32_t slot = tables.subsector_slot[subsector];
  if (slot < 0 || CulledAtOrAbove(slot, probe) == 0) return false;
  const int32_t hidden = NearestOutOfCone(slot, probe);
  if (hidden < 0) return true;
  const int32_t above_hidden = tables.node_slot[hidden / 2];
  return above_hidden < 0 || CulledAtOrAbove(above_hidden, probe) == 0;
}

}  // namespace

void InitViewProbe(ViewProbe& probe) {
  const LevelData& level = probe.map->level;
  probe.marks.assign(std::max(level.linedefs.size(), level.sectors.size()), 0);
  probe.max_planes = INT32_MIN;
  BuildSegWalls(*probe.map, probe.tables);
  BuildCountedSegs(*probe.map, probe.tables);
  probe.tables.tree.clear();
  probe.tables.tree_root = nullptr;
  probe.tables.slots_laid_out = SIZE_MAX;
}

void FreeViewProbe(ViewProbe& probe) {
  std::vector<ClipLine>().swap(probe.clip_lines);
  std::vector<WallOccluder>().swap(probe.wall_occluders);
  std::vector<HeightOccluder>().swap(probe.height_occluders);
  std::vector<uint8_t>().swap(probe.marks);
  probe.shadows = ShadowIndex{};
  probe.tables = MapTables{};
  std::vector<int32_t>().swap(probe.culled_sums);
  std::vector<uint32_t>().swap(probe.culled_stamps);
  std::vector<int32_t>().swap(probe.out_of_cone);
  std::vector<uint32_t>().swap(probe.out_of_cone_stamps);
  std::vector<int32_t>().swap(probe.slot_path);
  std::vector<uint32_t>().swap(probe.visited);
}

bool SetUpView(ViewProbe& probe, const SegRecord& seg, const ViewTurn& turn) {
  const LevelData& level = probe.map->level;
  const Vertex& start = visplane::VertexAt(level, seg.start);
  const Vertex& end = visplane::VertexAt(level, seg.end);
  probe.sector = visplane::SegSector(level, seg);
  probe.seg = &seg;
  // Truncation toward zero: a coordinate sum of -3 places the viewer at -1.
  probe.view_x = (start.x + end.x) / 2;
  probe.view_y = (start.y + end.y) / 2;
  if (!IsValidSector(level, probe.sector)) return false;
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
  // all four puts the box out of view.
  probe.work += probe.clip_lines.size();
  for (const ClipLine& line : probe.clip_lines) {
    if (HidesBox(line, left, bottom, right, top)) return false;
  }
  return true;
}

namespace {

// Places every slot in a walk of the tree that puts each slot right before
// the slots below it: a node's right slot, the right child's slots, its
// left slot, the left child's slots. The tree is laid out root first and
// each node before its subtrees, so one pass forward places parents first.
void NumberSlots(MapTables& tables) {
  const size_t nodes = tables.tree.size();
  std::vector<uint32_t> subtree_nodes(nodes, 1);
  for (size_t n = nodes; n-- > 0;) {
    for (int32_t child : tables.tree[n].children) {
      if (child >= 0) subtree_nodes[n] += subtree_nodes[child];
    }
  }
  tables.slot_order.assign(2 * nodes, 0);
  tables.slot_order_end.assign(2 * nodes, 0);
  std::vector<uint32_t> first_place(nodes, 0);  // where a node's right slot goes
  for (size_t n = 0; n < nodes; ++n) {
    uint32_t place = first_place[n];
    for (int side = 0; side < 2; ++side) {
      const int32_t child = tables.tree[n].children[side];
      const uint32_t below = child >= 0 ? 2 * subtree_nodes[child] : 0;
      tables.slot_order[2 * n + side] = place;
      tables.slot_order_end[2 * n + side] = place + 1 + below;
      if (child >= 0) first_place[child] = place + 1;
      place += 1 + below;
    }
  }
}

}  // namespace

void IndexLaidOutTree(MapTables& tables) {
  const size_t nodes = tables.tree.size();
  if (tables.slots_laid_out == nodes) return;
  const size_t subsectors = std::min(tables.wall_boxes.size(), tables.counted_boxes.size());
  tables.slot_content.assign(2 * nodes, CountedBox{});
  tables.slot_counted.assign(2 * nodes, CountedBox{});
  tables.slot_segs.assign(2 * nodes, 0);
  tables.slot_counted_segs.assign(2 * nodes, 0);
  tables.node_slot.assign(nodes, -1);
  tables.subsector_slot.assign(subsectors, -1);
  // Children come after their parent in the layout, so going backwards
  // finishes both children of a node before the node itself.
  for (size_t n = nodes; n-- > 0;) {
    for (int side = 0; side < 2; ++side) {
      const int32_t slot = static_cast<int32_t>(2 * n + side);
      const int32_t child = tables.tree[n].children[side];
      if (child >= 0) {
        tables.node_slot[child] = slot;
        tables.slot_content[slot] = Union(tables.slot_content[2 * child], tables.slot_content[2 * child + 1]);
        tables.slot_counted[slot] = Union(tables.slot_counted[2 * child], tables.slot_counted[2 * child + 1]);
        tables.slot_segs[slot] = tables.slot_segs[2 * child] + tables.slot_segs[2 * child + 1];
        tables.slot_counted_segs[slot] = tables.slot_counted_segs[2 * child] + tables.slot_counted_segs[2 * child + 1];
      } else if (static_cast<size_t>(-1 - child) < subsectors) {
        const size_t subsector = static_cast<size_t>(-1 - child);
        tables.subsector_slot[subsector] = slot;
        tables.slot_counted[slot] = tables.counted_boxes[subsector];
        tables.slot_counted_segs[slot] = tables.first_counted[subsector + 1] - tables.first_counted[subsector];
        tables.slot_content[slot] = Union(tables.wall_boxes[subsector], tables.slot_counted[slot]);
        tables.slot_segs[slot] =
            tables.slot_counted_segs[slot] + tables.first_occluding[subsector + 1] - tables.first_occluding[subsector];
      }
    }
  }
  NumberSlots(tables);
  tables.slots_laid_out = nodes;
}

bool SeenInSkippedSubtree(uint32_t seg, ViewProbe& probe) {
  const MapTables& tables = probe.tables;
  const std::vector<SegRecord>& segs = probe.map->level.segs;
  const uint16_t linedef = tables.walls[seg].linedef;
  const int16_t flip = segs[seg].flip;
  probe.work += tables.first_linedef_seg[linedef + 1] - tables.first_linedef_seg[linedef];
  for (uint32_t k = tables.first_linedef_seg[linedef]; k < tables.first_linedef_seg[linedef + 1]; ++k) {
    const uint32_t other = tables.linedef_segs[k];
    if (segs[other].flip != flip) continue;
    const uint32_t subsector = tables.seg_subsector[other];
    // The subsector being visited was not passed over.
    if (static_cast<int32_t>(subsector) == probe.current_subsector) continue;
    if (ReachedInSkippedSubtree(subsector, probe)) return true;
  }
  return false;
}

void LayOutTree(const Node& root, std::vector<WalkNode>& tree) {
  tree.clear();
  LayOutNode(root, tree);
}

void RunOcclusionPass(ViewProbe& probe) {
  ClearMarks(probe, probe.map->level.linedefs.size());
  IndexLaidOutTree(probe.tables);
  probe.visited.clear();
  NextViewNumber(probe);
  WalkNodeOf<OcclusionWalk>(0, probe);
  probe.current_subsector = -1;
}

void RunCountingPass(ViewProbe& probe) {
  // The occluders of the first walk stay in force for the second.
  ClearMarks(probe, probe.map->level.sectors.size());
  IndexLaidOutTree(probe.tables);
  if (probe.clip_lines.size() == 2) {
    VisitInReverse(probe);
  } else {
    WalkNodeOf<CountingWalk>(0, probe);
  }
}

int32_t ProbeSeg(const Node& root, const SegRecord& seg, ViewProbe& probe) {
  // The tree does not change while its map is analysed, so it is laid out
  // once; InitViewProbe forgets the layout before the next analysis.
  MapTables& tables = probe.tables;
  if (tables.tree_root != &root) {
    LayOutTree(root, tables.tree);
    tables.tree_root = &root;
    tables.slots_laid_out = SIZE_MAX;
  }
  int32_t best = INT32_MIN;
  probe.work = 0;
  for (const ViewTurn& turn : kViewTurns) {
    if (!SetUpView(probe, seg, turn)) continue;
    RunOcclusionPass(probe);
    RunCountingPass(probe);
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
