// Point location: a point just inside the sector of every seg is walked down
// the tree exactly as the engine walks it, in 16.16 fixed point, and must end
// in a subsector of that sector. The engine gives everything in a subsector
// (floor, ceiling, light, things' heights) its first seg's sector.
#include <algorithm>
#include <cmath>

#include "check.h"

namespace {

constexpr int kFracBits = 16;

int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

int32_t FixedMul(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> kFracBits); }

// How many nodes the deepest walk from the root passes: children come
// before their parents, so one pass from the root down finds every depth.
int64_t TreeDepth(const MapData& map) {
  std::vector<int64_t> depth(map.nodes.size(), 0);
  int64_t deepest = 0;
  for (size_t i = map.nodes.size(); i-- > 0;) {
    if (i + 1 == map.nodes.size()) depth[i] = 1;
    if (depth[i] == 0) continue;  // not reached
    deepest = std::max(deepest, depth[i]);
    for (uint32_t child : {map.nodes[i].right_child, map.nodes[i].left_child}) {
      if (!(child & kSubsectorChild) && child < depth.size()) depth[child] = std::max(depth[child], depth[i] + 1);
    }
  }
  return deepest;
}

// Needs a walkable tree; post-order makes every step go to a smaller record.
int LocateSubsector(const MapData& map, int32_t x, int32_t y) {
  if (map.nodes.empty()) return 0;
  int node = static_cast<int>(map.nodes.size()) - 1;
  for (;;) {
    const NodeRecord& record = map.nodes[node];
    uint32_t child = EnginePointOnSide(x, y, record) ? record.left_child : record.right_child;
    if (child & kSubsectorChild) return child & ~kSubsectorChild;
    node = child;
  }
}

// A linedef side as a frame: its first vertex (the linedef's start on the
// right side, its end on the left side) and the unit vector along it. Points
// go `along` it and `across` it, positive towards the right, where the
// sidedef's sector lies.
struct SideFrame {
  double x, y, ux, uy;
  double Along(double px, double py) const { return (px - x) * ux + (py - y) * uy; }
  double Across(double px, double py) const { return (px - x) * uy - (py - y) * ux; }
};

SideFrame FrameOf(const MapData& map, const SegRecord& seg) {
  const Linedef& line = map.linedefs[Index(seg.linedef)];
  const Vertex& from = map.vertices[Index(seg.flip ? line.end_vertex : line.start_vertex)];
  const Vertex& to = map.vertices[Index(seg.flip ? line.start_vertex : line.end_vertex)];
  double dx = to.x - from.x, dy = to.y - from.y, length = std::hypot(dx, dy);
  return {static_cast<double>(from.x), static_cast<double>(from.y), dx / length, dy / length};
}

// Where the point test starts from: the middle of the part of the linedef
// that the seg covers (the seg's ends projected onto the linedef), and the
// unit normal of the linedef side towards the right. Both come from the
// linedef, the wall as the map made it, because a seg may have drifted off
// it through repeated cuts.
struct Probe {
  double x, y, ux, uy;
};

Probe ProbeOf(const MapData& map, const SegRecord& seg) {
  const Vertex& a = map.vertices[Index(seg.start)];
  const Vertex& b = map.vertices[Index(seg.end)];
  SideFrame frame = FrameOf(map, seg);
  double along = (frame.Along(a.x, a.y) + frame.Along(b.x, b.y)) / 2;
  return {frame.x + along * frame.ux, frame.y + along * frame.uy, frame.uy, -frame.ux};
}

struct FixedPoint {
  int32_t x, y;
};

FixedPoint PointAt(const Probe& probe, double distance) {
  return {Wrap(std::llround((probe.x + distance * probe.ux) * 65536.0)),
          Wrap(std::llround((probe.y + distance * probe.uy) * 65536.0))};
}

bool MiddleIsNone(const Sidedef& side) { return side.middle_texture[0] == '-'; }

// Both sides of a two-sided line may lie in one subsector when nothing is
// drawn between them (no middle texture on either side) or when they face
// the same sector. The subsector then spans both sides' sectors by design,
// and a point on the side of its other sector takes the first seg's one.
bool MaySpanBothSides(const MapData& map, int linedef) {
  const Linedef& line = map.linedefs[linedef];
  int right = SideIndex(line.right_side), left = SideIndex(line.left_side);
  if (!(line.flags & kTwoSidedFlag) || right < 0 || left < 0) return false;
  const Sidedef& r = map.sidedefs[right];
  const Sidedef& l = map.sidedefs[left];
  return (MiddleIsNone(r) && MiddleIsNone(l)) || r.sector == l.sector;
}

// What the closer look at a wrong point needs of the subsector it landed in,
// worked out once per subsector: the sectors its segs face, whether it holds
// both sides of a line that may span them, and its drifted segs.
struct SubsectorTraits {
  bool known = false;
  bool shared = false;
  std::vector<int> sectors;  ///< sorted
  std::vector<int> drifted;  ///< segs with an end off their linedef
};

const SubsectorTraits& TraitsOf(const MapData& map, int subsector, std::vector<SubsectorTraits>& cache) {
  SubsectorTraits& traits = cache[subsector];
  if (traits.known) return traits;
  traits.known = true;
  const SubsectorRecord& record = map.subsectors[subsector];
  int first = Index(record.first_seg), end = first + Index(record.num_segs);
  std::vector<std::pair<int, int>> sides;  // linedef, flip
  for (int s = first; s < end; ++s) {
    if (!map.seg_ok[s]) continue;
    const SegRecord& seg = map.segs[s];
    traits.sectors.push_back(SegSector(map, seg));
    sides.push_back({Index(seg.linedef), seg.flip});
    if (SegDrift(map, seg) > 0) traits.drifted.push_back(s);
  }
  std::sort(traits.sectors.begin(), traits.sectors.end());
  traits.sectors.erase(std::unique(traits.sectors.begin(), traits.sectors.end()), traits.sectors.end());
  std::sort(sides.begin(), sides.end());
  for (size_t i = 1; i < sides.size() && !traits.shared; ++i) {
    traits.shared = sides[i].first == sides[i - 1].first && sides[i].second != sides[i - 1].second &&
                    MaySpanBothSides(map, sides[i].first);
  }
  return traits;
}

// Whether the subsector holds both sides of such a line and a seg that faces
// the sector the point should have had.
bool SharedBySides(const SubsectorTraits& traits, int sector) {
  return traits.shared && std::binary_search(traits.sectors.begin(), traits.sectors.end(), sector);
}

// Whether the point lies between a drifted seg and the part of its linedef
// that the seg stands for, give or take kDriftReach: the subsectors on the
// seg's two sides meet along the seg, so that strip went to the wrong one.
bool InDriftStrip(const MapData& map, const SegRecord& seg, double x, double y) {
  if (SegDrift(map, seg) == 0) return false;
  const Vertex& a = map.vertices[Index(seg.start)];
  const Vertex& b = map.vertices[Index(seg.end)];
  SideFrame frame = FrameOf(map, seg);
  double a_along = frame.Along(a.x, a.y), b_along = frame.Along(b.x, b.y);
  double along = frame.Along(x, y);
  if (along < std::min(a_along, b_along) - kDriftReach || along > std::max(a_along, b_along) + kDriftReach) {
    return false;
  }
  // How far off the linedef the seg runs where the point is; a piece that
  // stands across its linedef reaches as far as its farther end.
  double a_across = frame.Across(a.x, a.y), b_across = frame.Across(b.x, b.y);
  double seg_across = std::fabs(a_across) > std::fabs(b_across) ? a_across : b_across;
  if (b_along != a_along) {
    double t = std::clamp((along - a_along) / (b_along - a_along), 0.0, 1.0);
    seg_across = a_across + t * (b_across - a_across);
  }
  double across = frame.Across(x, y);
  return across >= std::min(0.0, seg_across) - kDriftReach && across <= std::max(0.0, seg_across) + kDriftReach;
}

// Whether a seg that drifted off its linedef moved the subsector wall across
// the point: the seg the point was placed beside, or one of the subsector it
// landed in. `work` bounds the strips looked at over the whole map.
bool MisplacedByDrift(const MapData& map, int beside, const SubsectorTraits* traits, double x, double y,
                      int64_t& work) {
  if (InDriftStrip(map, map.segs[beside], x, y)) return true;
  if (!traits) return false;
  for (int s : traits->drifted) {
    if (--work < 0) return false;
    if (InDriftStrip(map, map.segs[s], x, y)) return true;
  }
  return false;
}

}  // namespace

// The engine's side test: 0 for the right (front) child, 1 for the left.
// Axis-parallel partitions decide by one coordinate, and the general case
// compares two truncated 16.16 products after a shortcut on the signs; a
// point on the line goes left except on a horizontal line running +x or a
// vertical line running -y.
int EnginePointOnSide(int32_t x, int32_t y, const NodeRecord& node) {
  int32_t nx = Wrap(static_cast<int64_t>(node.x) << kFracBits);
  int32_t ny = Wrap(static_cast<int64_t>(node.y) << kFracBits);
  int32_t ndx = Wrap(static_cast<int64_t>(node.dx) << kFracBits);
  int32_t ndy = Wrap(static_cast<int64_t>(node.dy) << kFracBits);
  if (ndx == 0) return x <= nx ? ndy > 0 : ndy < 0;
  if (ndy == 0) return y <= ny ? ndx < 0 : ndx > 0;
  int32_t dx = Wrap(static_cast<int64_t>(x) - nx), dy = Wrap(static_cast<int64_t>(y) - ny);
  if ((ndy ^ ndx ^ dx ^ dy) & 0x80000000) return ((ndy ^ dx) & 0x80000000) ? 1 : 0;
  int32_t left = FixedMul(ndy >> kFracBits, dx);
  int32_t right = FixedMul(dy, ndx >> kFracBits);
  return right < left ? 0 : 1;
}

void CheckPoints(const MapData& map, MapReport& report) {
  if (!map.tree_ok) return;
  const VanillaMapRecords records = VanillaRecordsOf(map, NumberReading::kLimitRemoving);
  const LineGrid grid = BuildLineGrid(records);
  // Only a subsector with segs of its own has traits to excuse a point by.
  std::vector<SubsectorTraits> traits(map.subsectors.size());
  int64_t drift_work = WorkBound(map);
  // Each point takes at most two walks down the tree; a tree thousands deep
  // gets points until the work bound is spent.
  const int64_t walk_cost = 2 * TreeDepth(map) + 2;
  int64_t walk_work = WorkBound(map);
  // Every ray is tested against the lines too wide for the grid's cells, and
  // against all lines of the cells it crosses: thousands of long or stacked
  // lines would make that the points times the lines. The rays of a map may
  // test 2^20 lines and 64 more for each seg; the freedoom and freedm maps
  // test at most 22 for each seg and 268,064 in all (freedoom2 MAP12),
  // generated maps of 32,000 lines at most 6 for each seg.
  int64_t ray_work = (int64_t{1} << 20) + 64 * static_cast<int64_t>(map.segs.size());
  for (size_t i = 0; i < map.segs.size(); ++i) {
    if (!map.seg_ok[i]) continue;
    const SegRecord& seg = map.segs[i];
    int sector = SegSector(map, seg);
    if (sector < 0) continue;
    if (ray_work <= 0) {
      ++report.points_unlocated;
      continue;
    }
    // The nearest line in front of the seg bounds how far in the point may
    // go and still lie in the seg's sector; that line must agree on it.
    Probe probe = ProbeOf(map, seg);
    RayHit hit = CastRay(map, records, grid, probe.x, probe.y, probe.ux, probe.uy, kPointReach, Index(seg.linedef));
    ray_work -= hit.lines_tested;
    double room = hit.hit ? hit.distance : kPointReach;
    if (room < kPointRoom) continue;  // another line runs through the middle
    bool closed = !hit.hit || (hit.facing_side >= 0 && hit.facing_side < static_cast<int>(map.sidedefs.size()) &&
                               Index(map.sidedefs[hit.facing_side].sector) == sector);
    if (walk_work < walk_cost) {
      ++report.points_unlocated;
      continue;
    }
    walk_work -= walk_cost;
    ++report.points;
    double distance = std::min(kPointOffset, room / 2);
    FixedPoint p = PointAt(probe, distance);
    int subsector = LocateSubsector(map, p.x, p.y);
    int found = SubsectorSector(map, subsector);
    if (found == sector) continue;
    ++report.points_wrong;
    const SubsectorTraits* own = map.subsector_alone[subsector] ? &TraitsOf(map, subsector, traits) : nullptr;
    if (found >= 0 && own && SharedBySides(*own, sector)) {
      ++report.points_shared;
      continue;
    }
    if (!closed) {
      ++report.points_unclosed;
      continue;
    }
    // Where the sector is too thin to go further in, a wrong point cannot be
    // told from the truncation of the vertices around it.
    FixedPoint q = PointAt(probe, kPointRetryOffset);
    if (room < 2 * kPointRetryOffset || SubsectorSector(map, LocateSubsector(map, q.x, q.y)) == sector) {
      ++report.points_near_wall;
      continue;
    }
    if (MisplacedByDrift(map, static_cast<int>(i), own, p.x / 65536.0, p.y / 65536.0, drift_work)) {
      ++report.points_drifted;
      continue;
    }
    report.AddFault("point in another sector",
                    Format("the point (%.2f,%.2f) beside seg %zu of sector %d lies in subsector %d of sector %d",
                           p.x / 65536.0, p.y / 65536.0, i, sector, subsector, found));
  }
}
