// Subsectors: the test of whether a seg list may stay one subsector, the
// choice of the seg that heads it, and the emission of a subsector into the
// SEGS and SSECTORS tables.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "base/base.h"
#include "seg_geometry.h"

namespace {

bool HasBothSides(const Linedef& linedef) {
  return (linedef.flags & kTwoSidedFlag) != 0 && linedef.right_side != kNoSidedef && linedef.left_side != kNoSidedef;
}

// A two-sided room-over-room line with one sector on both sides separates
// two rooms stacked in one sector, so its two sides never share a subsector.
bool IsStackedRoomLine(const LevelData& level, const Linedef& linedef) {
  return linedef.tag > 899 && HasBothSides(linedef) &&
         level.sidedefs[linedef.right_side].sector == level.sidedefs[linedef.left_side].sector;
}

bool SplitsStackedRooms(const LevelData& level, const SegList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Seg& p = list[i];
    if (!IsStackedRoomLine(level, LinedefOf(level, p))) continue;
    for (size_t j = i + 1; j < list.size(); ++j) {
      if (list[j].linedef == p.linedef && list[j].flip != p.flip) return true;
    }
  }
  return false;
}

// The two sides of one two-sided line without middle textures may face each
// other inside one subsector.
bool IsOpenTwoSidedPair(const LevelData& level, const Seg& q, const Seg& p) {
  if (q.linedef != p.linedef) return false;
  const Linedef& linedef = LinedefOf(level, p);
  if (!HasBothSides(linedef)) return false;
  return level.sidedefs[linedef.right_side].middle_texture[0] == '-' &&
         level.sidedefs[linedef.left_side].middle_texture[0] == '-';
}

// Whether q may share a subsector with p as far as p's line is concerned.
// A seg may reach across the line by at most one unit: the part on the left
// is what would put a piece of another room into the subsector.
bool IsAcceptable(const LevelData& level, const Seg& q, const Seg& p) {
  const int64_t a = SideValue(p, q.x1, q.y1);
  const int64_t b = SideValue(p, q.x2, q.y2);
  if ((a < 0) != (b < 0)) {
    const int64_t left_part =
        a < 0 ? (static_cast<int64_t>(q.length) * a) / (a - b) : (static_cast<int64_t>(q.length) * b) / (b - a);
    return left_part <= 1;
  }
  if (a < 0) return false;  // wholly on the left
  if (a > 0 || b > 0) return true;
  return !PointsAgainst(q, p) || IsOpenTwoSidedPair(level, q, p);  // on the line
}

// A half-plane: (x, y) is inside when sign * side value >= 0.
struct HalfPlane {
  double x, y, dx, dy, sign;
  double reach = 0;  ///< how far past the line a middle may lie, facing away from it
};

// How far the region reaches in front of the middle of the seg, along its
// facing normal, before it leaves one of the half-planes; 0 when the middle
// already lies outside one (a rounded vertex can put it a hair past a line),
// unless it lies within the plane's reach and faces away from the line.
double FrontDepth(const Seg& seg, const std::vector<HalfPlane>& planes) {
  const double length = std::sqrt(double(seg.dx) * seg.dx + double(seg.dy) * seg.dy);
  const double mx = (seg.x1 + seg.x2) / 2.0, my = (seg.y1 + seg.y2) / 2.0;
  const double nx = seg.dy / length, ny = -seg.dx / length;  // towards the seg's right
  double depth = std::numeric_limits<double>::infinity();
  for (const HalfPlane& h : planes) {
    const double scale = std::sqrt(h.dx * h.dx + h.dy * h.dy);
    const double inside = h.sign * ((mx - h.x) * h.dy - (my - h.y) * h.dx) / scale;
    const double approach = h.sign * (nx * h.dy - ny * h.dx) / scale;
    if (inside < 0 && (inside < -h.reach || approach < 0)) return 0;
    if (approach < 0) depth = std::min(depth, inside / -approach);
  }
  return depth;
}

// Both sides of one line in a subsector are there by design (see
// IsOpenTwoSidedPair); the subsector then spans both sectors whatever comes
// first.
bool HoldsBothSidesOfALine(const SegList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    for (size_t j = i + 1; j < list.size(); ++j) {
      if (list[i].linedef == list[j].linedef && list[i].flip != list[j].flip) return true;
    }
  }
  return false;
}

// How far the middle of the seg lies in front of its linedef's line, in
// units (negative behind it): a cut piece's rounded ends may move it off.
double InFrontOfLinedef(const LevelData& level, const Seg& seg) {
  const Linedef& linedef = LinedefOf(level, seg);
  const Vertex& from = VertexAt(level, seg.flip == 0 ? linedef.start_vertex : linedef.end_vertex);
  const Vertex& to = VertexAt(level, seg.flip == 0 ? linedef.end_vertex : linedef.start_vertex);
  const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
  const double mx = (seg.x1 + seg.x2) / 2.0, my = (seg.y1 + seg.y2) / 2.0;
  return ((mx - from.x) * dy - (my - from.y) * dx) / std::sqrt(dx * dx + dy * dy);
}

// Two walls that leave one vertex a few degrees apart, both cut by one
// partition close by, can have their cuts rounded onto one point: their
// pieces then lie on top of each other, facing the same way, and the sliver
// between the walls is gone. The region in front of the pieces lies in front
// of the wall that runs nearest to it, whose middle lies least in front of
// its linedef; that piece is put first when the first seg is one of them.
// Whether a piece moved.
bool PutFrontmostOfStackedPiecesFirst(const LevelData& level, SegList& list) {
  const Seg& first = list[0];
  size_t frontmost = 0;
  double least = InFrontOfLinedef(level, first);
  for (size_t i = 1; i < list.size(); ++i) {
    const Seg& seg = list[i];
    if (seg.x1 != first.x1 || seg.y1 != first.y1 || seg.x2 != first.x2 || seg.y2 != first.y2) continue;
    if (seg.sector == first.sector) continue;
    const double in_front = InFrontOfLinedef(level, seg);
    if (in_front < least) {
      frontmost = i;
      least = in_front;
    }
  }
  if (frontmost == 0) return false;
  std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(frontmost),
              list.begin() + static_cast<std::ptrdiff_t>(frontmost) + 1);
  return true;
}

}  // namespace

// A partition that passes within a unit of where the walls of two sectors
// meet can send the short piece of their common boundary to its other side,
// and a partition cutting a thin sector can round the cut onto its
// neighbour's side; the subsector is then bounded by walls of two sectors.
// Whichever comes first names the sector of the whole region, so it must be a
// wall that the region lies in front of, not one that a partition runs along
// within a unit: such a wall faces only a sliver of the subsector.
void PutDeepestFacingSegFirst(const LevelData& level, SegList& list, const std::vector<PartitionSide>& sides) {
  bool mixed = false;
  for (const Seg& seg : list) mixed = mixed || seg.sector != list[0].sector;
  if (!mixed || HoldsBothSidesOfALine(list)) return;
  if (PutFrontmostOfStackedPiecesFirst(level, list)) return;
  // A partition may be another piece of a seg's wall, whose rounding sets
  // the seg's middle up to 0.71 units past its line: facing away from it,
  // the seg still faces the region.
  constexpr double kRoundingReach = 0.71;
  std::vector<HalfPlane> planes;
  for (const PartitionSide& side : sides) {
    planes.push_back(
        {double(side.x), double(side.y), double(side.dx), double(side.dy), side.left ? -1.0 : 1.0, kRoundingReach});
  }
  for (const Seg& seg : list) planes.push_back({double(seg.x1), double(seg.y1), double(seg.dx), double(seg.dy), 1.0});
  if (FrontDepth(list[0], planes) >= 1) return;
  size_t deepest = 0;
  double deepest_depth = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const double depth = FrontDepth(list[i], planes);
    if (depth > deepest_depth) {
      deepest = i;
      deepest_depth = depth;
    }
  }
  std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(deepest),
              list.begin() + static_cast<std::ptrdiff_t>(deepest) + 1);
}

bool IsConvex(const LevelData& level, const SegList& list) {
  if (SplitsStackedRooms(level, list)) return false;
  for (const Seg& p : list) {
    for (const Seg& q : list) {
      if (!IsAcceptable(level, q, p)) return false;
    }
  }
  return true;
}

int EmitSubsector(TreeTables& tables, const SegList& list) {
  // Past what SEGS, SSECTORS and NODES can number (FitsOriginalLayout) the
  // map is written with extended nodes.
  tables.subsectors.push_back(
      {static_cast<uint32_t>(list.size()), static_cast<uint32_t>(tables.segs_before + tables.segs.size())});
  for (const Seg& seg : list) {
    tables.segs.push_back({seg.start, seg.end, seg.angle, seg.linedef, seg.flip, seg.offset});
  }
  return static_cast<int>(tables.subsectors_before + tables.subsectors.size() - 1);
}

int EmitSubsector(LevelData& level, const SegList& list) {
  TreeTables tables;
  tables.vertices_before = level.vertices.size();
  tables.segs_before = level.segs.size();
  tables.subsectors_before = level.subsectors.size();
  tables.nodes_before = level.num_nodes;
  const int number = EmitSubsector(tables, list);
  level.subsectors.push_back(tables.subsectors[0]);
  level.segs.insert(level.segs.end(), tables.segs.begin(), tables.segs.end());
  return number;
}
