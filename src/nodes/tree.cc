// The node tree: each list is divided by the chosen partition, both halves
// are measured, and each half either becomes a subsector or is divided again.
// The left half is always finished before the right one; subsector numbers,
// and so the SEGS order, follow from that.
//
// With worker threads the two halves of a large list are built at the same
// time. The left half is built into the tables of its parent, as on one
// thread; the right half into tables of its own, whose numbers start from
// the counts known when it started. Once both are done, the right half's
// tables are joined to the parent's with its numbers moved up past what the
// left half added, so the tables come out as one thread writes them.
//
// A fatal error met by a right half while its left half is still being
// built may not be the first one in one thread's order. So when anything
// fails, the tree is built again on one thread, which meets the first error
// exactly as a build on one thread does. A check on how much the tree has
// added counts with its tables (the counts before them and their own): too
// low beside an unfinished half, so a limit passed there is passed on one
// thread too, and exact again once the halves are joined, where the check
// must be made again.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "base/base.h"
#include "list_tallies.h"
#include "seg_geometry.h"

namespace {

// Lists with fewer segs than this on either side are divided on one thread.
// On the 32,000-line generated maps with 8 threads, 128 to 2048 built
// equally fast and took no more processor time than one thread; 8192 left
// threads idle (turned: 0.31 s against 0.26 s, under -vp 1.45 s against
// 0.95 s).
constexpr size_t kSegsToFork = 512;

// Node boxes are stored top, bottom, left, right.
void StoreExtents(const SegExtents& extents, int16_t box[4]) {
  box[0] = extents.max_y;
  box[1] = extents.min_y;
  box[2] = extents.min_x;
  box[3] = extents.max_x;
}

// Real maps add fewer split vertices than a quarter of their segs by default
// and fewer than 0.84 of them with splits made free (-factor 0). A damaged map
// can make partitions cut its lines again and again until memory runs out,
// so a build that passes twice the map's segs and an allowance for small
// maps is stopped. Like the format's limits, it is checked each time the
// vertices grow; a half built beside another counts too few and passes it
// only later.
constexpr uint64_t kSplitVerticesPerSeg = 2;
constexpr uint64_t kSplitVertexAllowance = 16384;

void CheckSplitVertices(const NodeBuild& build, const TreeTables& tables) {
  const uint64_t added = tables.vertices_before + tables.vertices.size() - build.map_vertices;
  const uint64_t bound = kSplitVerticesPerSeg * build.map_segs + kSplitVertexAllowance;
  if (added > bound) {
    FatalError(
        "Map %s would need more than %llu split vertices (%llu for each of its %llu segs and %llu more); "
        "its lines are cut without end",
        build.level.map_name, static_cast<unsigned long long>(bound),
        static_cast<unsigned long long>(kSplitVerticesPerSeg), static_cast<unsigned long long>(build.map_segs),
        static_cast<unsigned long long>(kSplitVertexAllowance));
  }
}

// The seg the tree falls back on when no candidate qualifies: the first one
// whose direction a NODES record can hold, else the first.
int FirstStorablePartition(const SegList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (IsStorablePartition(list[i])) return static_cast<int>(i);
  }
  return 0;
}

// The line a list is divided by: the partition seg's own, unless no NODES
// record can hold its direction (a seg longer than 32767 units in x or y
// whose direction has no common divisor to take out); then the direction is
// halved, rounding to the nearest, until it fits, and the list is divided
// by the line the record will hold.
Seg PartitionLine(const Seg& seg) {
  Seg line = seg;
  int32_t dx, dy;
  if (StoredDirection(seg.dx, seg.dy, dx, dy)) return line;
  while (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) {
    dx = static_cast<int32_t>(std::lround(dx / 2.0));
    dy = static_cast<int32_t>(std::lround(dy / 2.0));
  }
  line.dx = dx;
  line.dy = dy;
  line.cross = static_cast<int64_t>(line.y1) * dx - static_cast<int64_t>(line.x1) * dy;
  return line;
}

// The engine's side test works in 16.16 fixed point from the node's stored
// origin: a point 32768 or more units from it in x or y wraps. When some
// corner of the node's box lies that far, the origin moves along the line,
// by whole steps of its direction divided by their greatest common divisor,
// to the point nearest the box's centre of those that fit 16 bits and lie
// within 32767 units of every corner. The choosers pass over lines without
// such a point while others are left, so there is one unless nothing else
// would divide the list; then the origin moves to the point nearest the
// centre (of two equally near, the one fewer steps away), passing over points
// that do not fit 16 bits. The line, and so every side test, stays the same.
void MoveOriginNearBoxCentre(Node& node) {
  const SegExtents box = {std::min(node.right_box[2], node.left_box[2]), std::max(node.right_box[3], node.left_box[3]),
                          std::min(node.right_box[1], node.left_box[1]), std::max(node.right_box[0], node.left_box[0])};
  const int32_t x = node.x, y = node.y;
  if (ReachesBox(x, y, box)) return;
  int32_t reaching_x, reaching_y;
  if (FindReachingOrigin(x, y, node.dx, node.dy, box, reaching_x, reaching_y)) {
    node.x = static_cast<int16_t>(reaching_x);
    node.y = static_cast<int16_t>(reaching_y);
    return;
  }
  const int32_t g = std::gcd(static_cast<int32_t>(node.dx), static_cast<int32_t>(node.dy));
  if (g == 0) return;
  const int64_t sx = node.dx / g, sy = node.dy / g;
  const int64_t nearest = StepsNearestBoxCentre(x, y, sx, sy, box);
  // The other of the two step counts around the nearest point of the line.
  const int64_t n =
      (int64_t{box.min_x} + box.max_x - 2 * int64_t{x}) * sx + (int64_t{box.min_y} + box.max_y - 2 * int64_t{y}) * sy;
  const int64_t other = n >= nearest * 2 * (sx * sx + sy * sy) ? nearest + 1 : nearest - 1;
  for (const int64_t k : {nearest, other}) {
    const int64_t px = x + k * sx, py = y + k * sy;
    if (px < -32768 || px > 32767 || py < -32768 || py > 32767) continue;
    node.x = static_cast<int16_t>(px);
    node.y = static_cast<int16_t>(py);
    return;
  }
}

// A cut piece's ends are rounded to whole units, so its line may run at an
// angle to the wall it was cut from: a piece of 2 units can turn 9 degrees.
// Where the region reaches along more of that wall, such a line leaves a
// wedge between itself and the wall on the wrong side: in front of the wall
// where the piece's line runs in front of it, or behind the wall where it
// runs behind it. The subsector there takes the sector of the wrong side.
// This is how far, at most, the piece's line may run from its linedef's line
// into a sector, across the part of the region beside the linedef, before
// the list is divided by the linedef's own line instead: a point more than
// 2 units inside a sector must lie in it.
constexpr double kMostStrayFromLinedef = 2.0;

// Whether the line of the piece strays from its linedef's line by more than
// kMostStrayFromLinedef into a sector anywhere beside the linedef inside the
// region that the given sides of the partitions above bound. (ax, ay) to
// (bx, by) is the linedef, oriented as the piece; `sector_behind` tells
// whether the linedef has a sidedef behind the piece. Behind a one-sided
// wall lies nothing that a wedge could take.
bool StraysFromLinedef(const Seg& piece, const std::vector<PartitionSide>& sides, int32_t ax, int32_t ay, int32_t bx,
                       int32_t by, bool sector_behind) {
  auto off_line = [&](int64_t x, int64_t y) { return (x - ax) * (int64_t{by} - ay) - (y - ay) * (int64_t{bx} - ax); };
  if (off_line(piece.x1, piece.y1) == 0 && off_line(piece.x2, piece.y2) == 0) return false;
  const double ldx = double(bx) - ax, ldy = double(by) - ay;
  // The piece's line is (x1, y1) + t (dx, dy); each bound keeps t in a range.
  double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
  // Keeps the t for which c0 + t c1 >= 0; false when none is left.
  auto keep = [&](double c0, double c1) {
    if (c1 == 0) return c0 >= 0;
    if (c1 > 0) {
      lo = std::max(lo, -c0 / c1);
    } else {
      hi = std::min(hi, -c0 / c1);
    }
    return lo <= hi;
  };
  const double x1 = piece.x1, y1 = piece.y1, dx = piece.dx, dy = piece.dy;
  for (const PartitionSide& side : sides) {
    const double sign = side.left ? -1.0 : 1.0;
    const double c0 = sign * ((x1 - side.x) * side.dy - (y1 - side.y) * side.dx);
    const double c1 = sign * (dx * side.dy - dy * side.dx);
    if (!keep(c0, c1)) return false;
  }
  // Beside the linedef: its projection lies between the linedef's ends.
  const double length2 = ldx * ldx + ldy * ldy;
  const double along0 = (x1 - ax) * ldx + (y1 - ay) * ldy, along1 = dx * ldx + dy * ldy;
  if (!keep(along0, along1) || !keep(length2 - along0, -along1)) return false;
  if (std::isinf(lo) || std::isinf(hi)) return true;  // square to the linedef and not bounded
  const double length = std::sqrt(length2);
  // How far into a sector the piece's line runs at t: positive distances
  // lie in front of the linedef, negative ones behind it.
  auto stray = [&](double t) {
    const double off = ((x1 + t * dx - ax) * ldy - (y1 + t * dy - ay) * ldx) / length;
    return off > 0 ? off : sector_behind ? -off : 0.0;
  };
  return std::max(stray(lo), stray(hi)) > kMostStrayFromLinedef;
}

// Thrown by a subtree's build once another one beside it has failed.
struct TreeAbandoned {};

// One subtree's build: what it works with, and where its output goes.
struct Subtree {
  NodeBuild& build;
  TreeTables& tables;
  std::atomic<bool>& failed;  ///< some subtree's build has failed
};

std::unique_ptr<Node> BuildSubtree(Subtree& at, SegList& list, std::vector<PartitionSide>& sides,
                                   ListTallies tallies = {}, const SegExtents* box = nullptr);

// Tables that start where the given ones end.
TreeTables TablesAfter(const TreeTables& tables) {
  TreeTables after;
  after.vertices_before = tables.vertices_before + tables.vertices.size();
  after.segs_before = tables.segs_before + tables.segs.size();
  after.subsectors_before = tables.subsectors_before + tables.subsectors.size();
  after.nodes_before = tables.nodes_before + tables.nodes;
  return after;
}

// A number moved up by `by` when it is at least `from`.
uint32_t MovedUp(uint32_t number, size_t from, size_t by) {
  return static_cast<uint32_t>(number >= from ? number + by : number);
}

void MoveSubsectorNumbers(Node* node, size_t by) {
  if (node == nullptr) return;
  if (node->left_node) {
    MoveSubsectorNumbers(node->left_node.get(), by);
  } else {
    node->left_child = static_cast<uint32_t>(node->left_child + by);
  }
  if (node->right_node) {
    MoveSubsectorNumbers(node->right_node.get(), by);
  } else {
    node->right_child = static_cast<uint32_t>(node->right_child + by);
  }
}

// Appends the tables of a subtree, built from counts that were too low, to
// the tables it follows, with its numbers moved up to where it now starts.
// Vertex numbers below where it started name vertices made before it.
void JoinTables(TreeTables& into, TreeTables& from, Node* subtree) {
  const TreeTables start = TablesAfter(into);
  const size_t vertices_by = start.vertices_before - from.vertices_before;
  const size_t segs_by = start.segs_before - from.segs_before;
  const size_t subsectors_by = start.subsectors_before - from.subsectors_before;
  for (SegRecord& seg : from.segs) {
    seg.start = MovedUp(seg.start, from.vertices_before, vertices_by);
    seg.end = MovedUp(seg.end, from.vertices_before, vertices_by);
  }
  for (SubsectorRecord& subsector : from.subsectors) {
    subsector.first_seg = static_cast<uint32_t>(subsector.first_seg + segs_by);
  }
  MoveSubsectorNumbers(subtree, subsectors_by);
  into.vertices.insert(into.vertices.end(), from.vertices.begin(), from.vertices.end());
  into.segs.insert(into.segs.end(), from.segs.begin(), from.segs.end());
  into.subsectors.insert(into.subsectors.end(), from.subsectors.begin(), from.subsectors.end());
  into.nodes += from.nodes;
}

// Builds both halves at once: the left one here or on a worker, with the
// parent's build, tables and sides (the parent waits meanwhile); the right
// one with copies of its own. Then the right half's tables are joined.
void BuildHalvesAtOnce(Subtree& at, Node& node, SegList& left, SegList& right, std::vector<PartitionSide>& sides,
                       ListTallies& left_tallies, ListTallies& right_tallies, const SplitBoxes& boxes) {
  TreeTables right_tables = TablesAfter(at.tables);
  NodeBuild right_build = at.build;
  size_t right_ticks = 0;
  right_build.held_ticks = &right_ticks;
  Subtree right_at{right_build, right_tables, at.failed};
  std::vector<PartitionSide> right_sides = sides;
  right_sides.back().left = false;
  RunLoop(at.build.pool, 2, [&](size_t half, size_t) {
    try {
      if (half == 0) {
        node.left_node = BuildSubtree(at, left, sides, std::move(left_tallies), &boxes.left);
      } else {
        node.right_node = BuildSubtree(right_at, right, right_sides, std::move(right_tallies), &boxes.right);
      }
    } catch (...) {
      at.failed.store(true, std::memory_order_relaxed);
      throw;
    }
  });
  JoinTables(at.tables, right_tables, node.right_node.get());
  // A check on the joined counts belongs here, before the right half's
  // spinner calls are drawn: those drawn must never pass the point of one
  // thread's first error.
  CheckSplitVertices(at.build, at.tables);
  TickProgress(at.build, right_ticks);
}

// Builds the subtree of the list, whose region lies on the given sides of
// the partitions above it, with the tallies of its candidates that came
// down with it and its box when known. When the list cannot be divided it
// is left as it was and nothing is returned; otherwise it is used up.
std::unique_ptr<Node> BuildSubtree(Subtree& at, SegList& list, std::vector<PartitionSide>& sides, ListTallies tallies,
                                   const SegExtents* box) {
  if (at.failed.load(std::memory_order_relaxed)) throw TreeAbandoned{};
  const LevelData& level = at.build.level;
  at.build.tallies = &tallies;
  at.build.list_box = box;
  int p = at.build.chooser(at.build, list);
  at.build.tallies = nullptr;
  at.build.list_box = nullptr;
  if (p < 0) p = FirstStorablePartition(list);  // nothing qualifies: that seg alone goes left
  bool along_linedef;
  const Seg partition = DividingLine(level, list[p], sides, along_linedef);
  SegList right, left;
  SplitOrigins origins;
  SplitBoxes boxes;
  SplitSegListByLine(level, at.tables, list, p, partition, right, left, &origins, at.build.pool, &boxes, along_linedef);
  CheckSplitVertices(at.build, at.tables);
  if (right.empty() || left.empty()) return nullptr;

  auto node = std::make_unique<Node>();
  StoreExtents(boxes.left, node->left_box);
  StoreExtents(boxes.right, node->right_box);
  const bool left_is_convex = IsConvex(level, left);
  const bool right_is_convex = IsConvex(level, right);
  // A half that is most of the list takes the list's tallies with it.
  ListTallies left_tallies, right_tallies;
  if (!left_is_convex) left_tallies = CarryTallies(at.build, tallies, list, left, origins.left);
  if (!right_is_convex) right_tallies = CarryTallies(at.build, tallies, list, right, origins.right);
  tallies = ListTallies{};
  origins = SplitOrigins{};
  SegList().swap(list);  // the divided list is no longer needed
  sides.push_back({partition.x1, partition.y1, partition.dx, partition.dy, true});
  if (!left_is_convex && !right_is_convex && left.size() >= kSegsToFork && right.size() >= kSegsToFork &&
      PoolThreads(at.build.pool) > 0) {
    BuildHalvesAtOnce(at, *node, left, right, sides, left_tallies, right_tallies, boxes);
  } else {
    if (!left_is_convex) {
      node->left_node = BuildSubtree(at, left, sides, std::move(left_tallies), &boxes.left);
    } else {
      PutDeepestFacingSegFirst(level, left, sides);
    }
    sides.back().left = false;
    if (!right_is_convex) {
      node->right_node = BuildSubtree(at, right, sides, std::move(right_tallies), &boxes.right);
    } else {
      PutDeepestFacingSegFirst(level, right, sides);
    }
  }
  sides.pop_back();
  if (!node->left_node) node->left_child = static_cast<uint32_t>(EmitSubsector(at.tables, left));
  if (!node->right_node) node->right_child = static_cast<uint32_t>(EmitSubsector(at.tables, right));

  int32_t stored_dx, stored_dy;
  StoredDirection(partition.dx, partition.dy, stored_dx, stored_dy);  // fits: PartitionLine saw to it
  node->x = partition.x1;
  node->y = partition.y1;
  node->dx = static_cast<int16_t>(stored_dx);
  node->dy = static_cast<int16_t>(stored_dy);
  MoveOriginNearBoxCentre(*node);
  node->cross = static_cast<int64_t>(node->dx) * node->y - static_cast<int64_t>(node->dy) * node->x;
  // Past 32,768 nodes the map is written with extended nodes.
  ++at.tables.nodes;
  return node;
}

// Builds the tree into tables that start after the level's, and stores them
// in the level once the whole tree is built.
std::unique_ptr<Node> BuildTree(NodeBuild& build, SegList& list) {
  LevelData& level = build.level;
  TreeTables tables;
  tables.vertices_before = level.vertices.size();
  tables.segs_before = level.segs.size();
  tables.subsectors_before = level.subsectors.size();
  tables.nodes_before = level.num_nodes;
  std::atomic<bool> failed{false};
  Subtree at{build, tables, failed};
  std::vector<PartitionSide> sides;
  std::unique_ptr<Node> root = BuildSubtree(at, list, sides);
  level.vertices.insert(level.vertices.end(), tables.vertices.begin(), tables.vertices.end());
  level.segs.insert(level.segs.end(), tables.segs.begin(), tables.segs.end());
  level.subsectors.insert(level.subsectors.end(), tables.subsectors.begin(), tables.subsectors.end());
  level.num_nodes += tables.nodes;
  return root;
}

}  // namespace

Seg DividingLine(const LevelData& level, const Seg& seg, const std::vector<PartitionSide>& sides, bool& along_linedef) {
  along_linedef = false;
  const Linedef& linedef = LinedefOf(level, seg);
  const uint32_t from_vertex = seg.flip == 0 ? linedef.start_vertex : linedef.end_vertex;
  const uint32_t to_vertex = seg.flip == 0 ? linedef.end_vertex : linedef.start_vertex;
  const Vertex& from = VertexAt(level, from_vertex);
  const Vertex& to = VertexAt(level, to_vertex);
  const bool sector_behind = (seg.flip == 0 ? linedef.left_side : linedef.right_side) != kNoSidedef;
  if (!StraysFromLinedef(seg, sides, from.x, from.y, to.x, to.y, sector_behind)) return PartitionLine(seg);
  Seg line = seg;
  SetSegEnds(line, from_vertex, to_vertex, from, to);
  if (!IsStorablePartition(line)) return PartitionLine(seg);
  along_linedef = true;
  return line;
}

void TickProgress(NodeBuild& build, size_t count) {
  if (build.held_ticks != nullptr) {
    *build.held_ticks += count;
    return;
  }
  ProgressTicks(build.console, count);
  build.shown_ticks += count;
}

std::unique_ptr<Node> BuildNode(NodeBuild& build, SegList list) {
  build.map_vertices = build.level.vertices.size();
  build.map_segs = list.size();
  if (PoolThreads(build.pool) == 0 || list.size() < 2 * kSegsToFork) return BuildTree(build, list);
  // The list is kept for a build on one thread, should this one fail.
  SegList kept = list;
  const size_t shown_before = build.shown_ticks;
  try {
    return BuildTree(build, list);
  } catch (const FatalFailure&) {
  } catch (const TreeAbandoned&) {
  }
  // The spinner calls already drawn were those of one thread's order up to
  // some point; the build on one thread draws only those after them.
  NodeBuild alone = build;
  alone.pool = nullptr;
  size_t ticks = 0;
  alone.held_ticks = &ticks;
  const size_t shown = build.shown_ticks - shown_before;
  auto draw_the_rest = [&] { TickProgress(build, ticks > shown ? ticks - shown : 0); };
  try {
    std::unique_ptr<Node> root = BuildTree(alone, kept);
    draw_the_rest();
    return root;
  } catch (const FatalFailure&) {
    draw_the_rest();
    throw;
  }
}

uint32_t TreeHeight(const Node* node) {
  if (node == nullptr) return 1;
  const uint32_t left = TreeHeight(node->left_node.get());
  const uint32_t right = TreeHeight(node->right_node.get());
  return 1 + (left > right ? left : right);
}
