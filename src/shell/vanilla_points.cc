// The point test that kelnor-check --strict holds every build to, run on a
// candidate tree of -vanilla's search: a point just in front of the middle of
// a seg's part of its linedef must lie, as the engine walks the tree, in a
// subsector of the seg's sector. The same points are excused as there: where
// the nearest line in front faces another sector, where both sides of a
// two-sided line that may share a subsector share it, and where a point
// further in finds the right sector (a sliver that the truncated vertices
// make beside a wall). A candidate that breaks more points than the tree it
// would replace is passed over, and no other.
#include <algorithm>
#include <cmath>

#include "vanilla_tree.h"

namespace {

// Where the points go, in map units: as far in as the checker puts them, and
// as far as it looks for the line in front.
constexpr double kPointOffset = 1.0;
constexpr double kPointRetryOffset = 2.0;
constexpr double kPointReach = 64.0;
constexpr double kPointRoom = 1.0 / 64;

int SideSector(const VanillaMapRecords& records, int32_t side) {
  if (side < 0 || side >= static_cast<int32_t>(records.sides.size())) return -1;
  const int32_t sector = records.sides[side].sector;
  return sector >= 0 && sector < static_cast<int32_t>(records.sectors.size()) ? sector : -1;
}

int32_t SideOfSeg(const VanillaMapRecords& records, const VanillaSeg& seg) {
  const VanillaLine& line = records.lines[seg.line];
  return seg.side ? line.left_side : line.right_side;
}

bool SegUsable(const VanillaMapRecords& records, const VanillaSeg& seg) {
  return seg.line >= 0 && seg.line < static_cast<int32_t>(records.lines.size()) && seg.v1 >= 0 && seg.v2 >= 0 &&
         seg.v1 < static_cast<int32_t>(records.vertex_x.size()) &&
         seg.v2 < static_cast<int32_t>(records.vertex_x.size()) && LineUsable(records, seg.line);
}

int SubsectorSector(const VanillaMapRecords& records, int subsector) {
  if (subsector < 0 || subsector >= static_cast<int>(records.subsectors.size())) return -1;
  const VanillaSubsector& sub = records.subsectors[subsector];
  if (sub.num_segs <= 0 || sub.first_seg < 0 || sub.first_seg >= static_cast<int32_t>(records.segs.size())) return -1;
  const VanillaSeg& seg = records.segs[sub.first_seg];
  return SegUsable(records, seg) ? SideSector(records, SideOfSeg(records, seg)) : -1;
}

// Both sides of a two-sided line may share a subsector when nothing is drawn
// between them or they face one sector.
bool MaySpanBothSides(const VanillaMapRecords& records, int32_t linedef) {
  const VanillaLine& line = records.lines[linedef];
  const int32_t sides = static_cast<int32_t>(records.sides.size());
  if (!(line.flags & 4) || line.right_side < 0 || line.left_side < 0 || line.right_side >= sides ||
      line.left_side >= sides) {
    return false;
  }
  const VanillaSide& right = records.sides[line.right_side];
  const VanillaSide& left = records.sides[line.left_side];
  return (right.middle[0] == '-' && left.middle[0] == '-') || right.sector == left.sector;
}

// Whether the subsector holds both sides of such a line and a seg facing
// `sector`.
bool SharedBySides(const VanillaMapRecords& records, int subsector, int sector) {
  const VanillaSubsector& sub = records.subsectors[subsector];
  bool faces = false;
  std::vector<std::pair<int32_t, int16_t>> sides;
  for (int32_t s = sub.first_seg; s < sub.first_seg + sub.num_segs; ++s) {
    if (s < 0 || s >= static_cast<int32_t>(records.segs.size())) continue;
    const VanillaSeg& seg = records.segs[s];
    if (!SegUsable(records, seg)) continue;
    faces = faces || SideSector(records, SideOfSeg(records, seg)) == sector;
    sides.push_back({seg.line, seg.side});
  }
  if (!faces) return false;
  std::sort(sides.begin(), sides.end());
  for (size_t i = 1; i < sides.size(); ++i) {
    if (sides[i].first == sides[i - 1].first && sides[i].second != sides[i - 1].second &&
        MaySpanBothSides(records, sides[i].first)) {
      return true;
    }
  }
  return false;
}

struct RayHit {
  bool hit = false;
  double distance = 0;
  int facing_side = -1;
};

// The nearest of the map's lines but `skip` that a ray from (x, y) along
// (ux, uy) meets within `length`, and the side of it that faces the ray.
RayHit CastRay(const VanillaMapRecords& records, const LineGrid& grid, double x, double y, double ux, double uy,
               double length, int skip, std::vector<NearLine>& near) {
  RayHit best;
  const double end_x = x + ux * length, end_y = y + uy * length;
  FindNearLines(records, grid,
                FindBoxCells(grid, std::min(x, end_x), std::min(y, end_y), std::max(x, end_x), std::max(y, end_y)),
                near);
  for (const NearLine& near_line : near) {
    const int i = near_line.linedef;
    if (i == skip) continue;
    const VanillaLine& line = records.lines[i];
    const double ax = records.vertex_x[line.v1], ay = records.vertex_y[line.v1];
    const double lx = records.vertex_x[line.v2] - ax, ly = records.vertex_y[line.v2] - ay;
    const double denominator = ux * ly - uy * lx;
    if (denominator == 0) continue;
    const double t = ((ax - x) * ly - (ay - y) * lx) / denominator;
    const double s = ((ax - x) * uy - (ay - y) * ux) / denominator;
    if (t < 0 || t > length || s < 0 || s > 1) continue;
    if (best.hit && t >= best.distance) continue;
    const double side = (x - ax) * ly - (y - ay) * lx;  // > 0: the ray starts on the line's right
    best.hit = true;
    best.distance = t;
    best.facing_side = side > 0 ? line.right_side : line.left_side;
  }
  return best;
}

int SectorAt(const VanillaMapRecords& records, const VanillaMap& map, double x, double y, int* subsector = nullptr) {
  const int found = FindPointSubsector(map, static_cast<int32_t>(static_cast<uint32_t>(std::llround(x * 65536.0))),
                                       static_cast<int32_t>(static_cast<uint32_t>(std::llround(y * 65536.0))));
  if (subsector) *subsector = found;
  return SubsectorSector(records, found);
}

}  // namespace

PointTest MakePointTest(const VanillaMapRecords& records) { return {BuildLineGrid(records)}; }

int64_t CountPointFaults(const PointTest& test, const VanillaMapRecords& records, const VanillaMap& map,
                         const std::vector<uint32_t>& segs) {
  int64_t faults = 0;
  std::vector<NearLine> near;
  for (uint32_t index : segs) {
    if (index >= records.segs.size()) continue;
    const VanillaSeg& seg = records.segs[index];
    if (!SegUsable(records, seg)) continue;
    const int sector = SideSector(records, SideOfSeg(records, seg));
    if (sector < 0) continue;
    // The seg's side of its linedef as a frame: from its first vertex,
    // along it, and across it towards the side's sector.
    const VanillaLine& line = records.lines[seg.line];
    const int32_t from = seg.side ? line.v2 : line.v1, to = seg.side ? line.v1 : line.v2;
    const double fx = records.vertex_x[from], fy = records.vertex_y[from];
    const double dx = records.vertex_x[to] - fx, dy = records.vertex_y[to] - fy, length = std::hypot(dx, dy);
    const double ux = dx / length, uy = dy / length;
    auto along = [&](int32_t v) { return (records.vertex_x[v] - fx) * ux + (records.vertex_y[v] - fy) * uy; };
    const double middle = (along(seg.v1) + along(seg.v2)) / 2;
    const double px = fx + middle * ux, py = fy + middle * uy, nx = uy, ny = -ux;
    const RayHit hit = CastRay(records, test.grid, px, py, nx, ny, kPointReach, seg.line, near);
    const double room = hit.hit ? hit.distance : kPointReach;
    if (room < kPointRoom) continue;
    const double in = std::min(kPointOffset, room / 2);
    int subsector = 0;
    const int found = SectorAt(records, map, px + in * nx, py + in * ny, &subsector);
    if (found == sector) continue;
    if (found >= 0 && SharedBySides(records, subsector, sector)) continue;
    const bool closed = !hit.hit || SideSector(records, hit.facing_side) == sector;
    if (!closed) continue;
    if (room < 2 * kPointRetryOffset) continue;
    if (SectorAt(records, map, px + kPointRetryOffset * nx, py + kPointRetryOffset * ny) == sector) continue;
    ++faults;
  }
  return faults;
}
