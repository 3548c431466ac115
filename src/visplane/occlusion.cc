// Occlusion within one view. The front-to-back walk turns the walls the
// viewer faces into occluders: full-width clip lines, wall shadows, and the
// height shadows of steps and lintels judged by the sector envelopes. The
// counting walk then asks which planes of a sector show along one seg.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "visplane/internal.h"

namespace {

using visplane::Hides;

// A wall runs along its whole linedef, oriented like the seg, so the seg's
// own sector lies on its right.
struct Wall {
  int64_t x1, y1, x2, y2;
  int64_t wx, wy;
};

// The viewer must stand strictly in front: a wall seen edge-on is no occluder.
inline bool FacesViewer(const Wall& w, const ViewProbe& probe) {
  return (w.x1 - probe.view_x) * w.wy < (w.y1 - probe.view_y) * w.wx;
}

// The growth steps of the three arrays: 2, 4, 8, ... for clip lines (which
// start every view with room for the cone), 0, 2, 6, 14, ... for wall shadows
// and 0, 1, 3, 7, ... for height shadows. No array ever shrinks.
template <typename Record>
void Append(std::vector<Record>& array, const Record& record, size_t extra) {
  if (array.size() == array.capacity()) array.reserve(2 * array.capacity() + extra);
  array.push_back(record);
}

ClipLine WallLine(const Wall& w) { return {w.wx, w.wy, w.wx * w.y1 - w.wy * w.x1}; }

constexpr uint32_t kBucketMask = kDirectionBuckets - 1;

inline bool InRange(const BucketRange& range, int32_t bucket) {
  return ((static_cast<uint32_t>(bucket) - range.first) & kBucketMask) <= range.span;
}

// The buckets an occluder's shadow reaches. With a and b the wall's ends seen
// from the viewer (the start ray runs from a to the viewer, the end ray from
// the viewer to b), a point q of the shadow has its start-ray and end-ray
// values cross(q, a) >= 0 and cross(b, q) >= 0, while the facing test made
// cross(b, a) = T > 0. So q = s*b + t*a with s, t >= 0, and q is not the
// viewer (the wall line's value there is -T). Its direction lies in the less
// than half turn counter-clockwise from b to a; since buckets never decrease
// with direction, its bucket lies in the range from b's to a's.
template <typename Occluder>
BucketRange ShadowRange(const Occluder& o) {
  const uint32_t first = static_cast<uint32_t>(DirectionBucket(o.end_ray.dx, o.end_ray.dy));
  const uint32_t last = static_cast<uint32_t>(DirectionBucket(-o.start_ray.dx, -o.start_ray.dy));
  return {static_cast<uint16_t>(first), static_cast<uint16_t>((last - first) & kBucketMask)};
}

// Calls visit(bucket) for every bucket of the range, counter-clockwise.
template <typename Visit>
inline void ForEachBucket(const BucketRange& range, Visit visit) {
  for (uint32_t k = 0; k <= range.span; ++k) visit((range.first + k) & kBucketMask);
}

// A counting sort of the occluders into their buckets, each list in array order.
template <typename Occluder>
void ListByBucket(const std::vector<Occluder>& occluders, BucketLists& lists) {
  lists.ranges.clear();
  lists.starts.assign(kDirectionBuckets + 1, 0);
  for (const Occluder& o : occluders) {
    lists.ranges.push_back(ShadowRange(o));
    ForEachBucket(lists.ranges.back(), [&](uint32_t b) { ++lists.starts[b + 1]; });
  }
  for (int32_t b = 0; b < kDirectionBuckets; ++b) lists.starts[b + 1] += lists.starts[b];
  lists.entries.resize(lists.starts[kDirectionBuckets]);
  // starts[b] serves as bucket b's fill position, and ends up at bucket b + 1's start.
  for (uint32_t i = 0; i < lists.ranges.size(); ++i) {
    const BucketRange range = lists.ranges[i];
    ForEachBucket(range, [&](uint32_t b) { lists.entries[lists.starts[b]++] = {i, range}; });
  }
  for (int32_t b = kDirectionBuckets; b > 0; --b) lists.starts[b] = lists.starts[b - 1];
  lists.starts[0] = 0;
}

void UpdateShadowIndex(const ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  if (index.indexed_walls == probe.wall_occluders.size() && index.indexed_heights == probe.height_occluders.size()) {
    return;
  }
  ListByBucket(probe.wall_occluders, index.walls);
  ListByBucket(probe.height_occluders, index.heights);
  index.indexed_walls = probe.wall_occluders.size();
  index.indexed_heights = probe.height_occluders.size();
}

// The three lines of the shadow, each with the shadow on its left.
void WriteShadowLines(const Wall& w, const ViewProbe& probe, ClipLine& wall_line, ClipLine& start_ray,
                      ClipLine& end_ray) {
  const int64_t vx = probe.view_x, vy = probe.view_y;
  wall_line = WallLine(w);
  start_ray = {vx - w.x1, vy - w.y1, (vx - w.x1) * w.y1 - (vy - w.y1) * w.x1};
  end_ray = {w.x2 - vx, w.y2 - vy, (w.x2 - vx) * w.y2 - (w.y2 - vy) * w.x2};
}

// Lists a new wall occluder under the buckets its shadow reaches, where it
// is the latest, and the first unless one came before.
void ListNewWallOccluder(ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  if (index.first_in_bucket.empty()) return;  // no view was set up
  const uint32_t number = static_cast<uint32_t>(probe.wall_occluders.size() - 1);
  ForEachBucket(ShadowRange(probe.wall_occluders.back()), [&](uint32_t b) {
    if (index.first_in_bucket[b] == UINT32_MAX) index.first_in_bucket[b] = number;
    index.latest_in_bucket[b] = number;
  });
}

// `seg` is the seg of the wall's linedef that the occlusion pass met.
void AddSolidWall(const Wall& w, uint32_t seg, ViewProbe& probe) {
  bool start_outside = false;
  for (const ClipLine& line : probe.clip_lines) {
    if (!Hides(line, w.x1, w.y1)) continue;
    if (Hides(line, w.x2, w.y2)) return;  // wholly outside the visible region
    start_outside = true;
  }
  if (start_outside) {
    bool spans_view = false;
    for (const ClipLine& line : probe.clip_lines) {
      if (Hides(line, w.x2, w.y2)) {
        spans_view = true;
        break;
      }
    }
    // From one boundary of the visible region to another: everything behind
    // the wall is hidden, and farther subtrees are culled by it at once.
    // A linedef whose seg the walk passed over in a shadowed subtree was
    // already marked then, so it adds nothing now.
    if (spans_view) {
      if (!SeenInSkippedSubtree(seg, probe)) Append(probe.clip_lines, WallLine(w), 0);
      return;
    }
  }
  WallOccluder occluder;
  WriteShadowLines(w, probe, occluder.wall_line, occluder.start_ray, occluder.end_ray);
  Append(probe.wall_occluders, occluder, 2);
  ListNewWallOccluder(probe);
}

// T is the wall's length times the viewer's distance from its line; the
// facing test makes it positive.
SightPlane StepPlane(const Wall& w, int64_t t, int64_t floor, const ViewProbe& probe) {
  const int64_t e = probe.eye_z;
  SightPlane plane;
  plane.x_coef = (floor - e) * w.wy;
  plane.y_coef = (e - floor) * w.wx;
  plane.z_coef = t;
  plane.constant = t * e + plane.x_coef * probe.view_x + plane.y_coef * probe.view_y;
  return plane;
}

SightPlane LintelPlane(const Wall& w, int64_t t, int64_t ceiling, const ViewProbe& probe) {
  const int64_t e = probe.eye_z;
  SightPlane plane;
  plane.x_coef = (e - ceiling) * w.wy;
  plane.y_coef = (ceiling - e) * w.wx;
  plane.z_coef = -t;
  plane.constant = plane.x_coef * probe.view_x + plane.y_coef * probe.view_y - t * e;
  return plane;
}

void AddHeightOccluder(const Wall& w, const SectorEnvelope* step, const SectorEnvelope* lintel,
                       ViewProbe& probe) {
  HeightOccluder occluder;
  WriteShadowLines(w, probe, occluder.wall_line, occluder.start_ray, occluder.end_ray);
  const int64_t t = w.wx * (w.y1 - probe.view_y) - w.wy * (w.x1 - probe.view_x);
  occluder.second_plane = {0, 0, 0, 0};
  if (step != nullptr) {
    occluder.first_plane = StepPlane(w, t, step->lowest_floor, probe);
    if (lintel != nullptr) occluder.second_plane = LintelPlane(w, t, lintel->highest_ceiling, probe);
  } else {
    occluder.first_plane = LintelPlane(w, t, lintel->highest_ceiling, probe);
  }
  Append(probe.height_occluders, occluder, 1);
}

// A two-sided wall with valid sectors on both sides hides what lies behind a
// step up or a lintel down on its far side, or everything when the far sector
// can never open; a wall between a sector and itself hides nothing.
void ClassifyTwoSidedWall(const SegRecord& seg, int32_t right, int32_t left, SegWall& wall) {
  const int32_t near_sector = seg.flip == 0 ? right : left;
  const int32_t far_sector = seg.flip == 0 ? left : right;
  if (near_sector == far_sector) return;
  const SectorEnvelope& near = envelopes[near_sector];
  const SectorEnvelope& far = envelopes[far_sector];
  if (far.lowest_floor >= far.highest_ceiling) {
    wall.kind = WallKind::kSolid;
    return;
  }
  wall.step = near.lowest_floor < far.lowest_floor;
  wall.lintel = near.highest_ceiling > far.highest_ceiling;
  if (!wall.step && !wall.lintel) return;
  wall.kind = WallKind::kHeight;
  wall.far_sector = far_sector;
}

SegWall ClassifyWall(const SegRecord& seg) {
  const Linedef& line = level.linedefs[visplane::LinedefIndex(seg)];
  const Vertex& a = visplane::VertexAt(line.start_vertex);
  const Vertex& b = visplane::VertexAt(line.end_vertex);
  const Vertex& p1 = seg.flip == 0 ? a : b;
  const Vertex& p2 = seg.flip == 0 ? b : a;
  SegWall wall = {p1.x, p1.y, p2.x, p2.y, visplane::LinedefIndex(seg), WallKind::kNone, false, false, -1};
  int32_t right, left;
  // A line that does not join two valid sectors is a solid wall.
  if ((line.flags & kTwoSidedFlag) == 0 || !visplane::LineSectors(line, right, left)) {
    wall.kind = WallKind::kSolid;
  } else {
    ClassifyTwoSidedWall(seg, right, left, wall);
  }
  return wall;
}

// The seg as the visibility test sees it: its own end points and direction.
struct SegPoints {
  int64_t x1, y1, x2, y2;
  int64_t dx, dy;
};


inline int64_t LineValue(const ClipLine& line, int64_t x, int64_t y) {
  return line.dx * y - line.dy * x - line.cross;
}

// The smallest value of the line over the box's corners, which are every
// pairing of an x with a y: the smallest dx*y less the largest dy*x.
inline int64_t LeastValue(const ClipLine& line, const CountedBox& box) {
  return std::min(line.dx * box.bottom, line.dx * box.top) - std::max(line.dy * box.left, line.dy * box.right) -
         line.cross;
}

// Strictly inside all three lines, no seg within the box lies on one of them,
// so every such seg is hidden by the shadow whatever its direction.
bool StrictlyInShadow(const WallOccluder& o, const CountedBox& box) {
  return LeastValue(o.wall_line, box) > 0 && LeastValue(o.start_ray, box) > 0 && LeastValue(o.end_ray, box) > 0;
}

// Whether a clip line hides the seg: both ends on or left of it, at least one
// strictly; a seg lying on the line is hidden when it runs against the line.
inline bool ClipHides(const ClipLine& line, const SegPoints& s) {
  const int64_t v1 = LineValue(line, s.x1, s.y1);
  if (v1 < 0) return false;
  const int64_t v2 = LineValue(line, s.x2, s.y2);
  if (v2 < 0) return false;
  if (v1 > 0 || v2 > 0) return true;
  return line.dx * s.dx + line.dy * s.dy < 0;
}

// Whether both ends of the seg lie in a three-line shadow, boundaries
// included, except when the seg lies on one of the lines and runs its way
// (so a wall's own seg is never hidden by its own shadow).
inline bool InShadow(const ClipLine& a, const ClipLine& b, const ClipLine& c, const SegPoints& s) {
  bool along_a_line = false;
  for (const ClipLine* line : {&a, &b, &c}) {
    const int64_t v1 = LineValue(*line, s.x1, s.y1);
    if (v1 < 0) return false;
    const int64_t v2 = LineValue(*line, s.x2, s.y2);
    if (v2 < 0) return false;
    if (v1 == 0 && v2 == 0 && line->dx * s.dx + line->dy * s.dy >= 0) along_a_line = true;
  }
  return !along_a_line;
}

// Height z is seen past the plane at either end of the seg; a seg lying in
// the plane is judged by its direction. An empty plane lets everything past.
inline bool SeenPast(const SightPlane& plane, int64_t z, const SegPoints& s) {
  const int64_t height_term = plane.z_coef * z - plane.constant;
  const int64_t v1 = plane.x_coef * s.x1 + plane.y_coef * s.y1 + height_term;
  const int64_t v2 = plane.x_coef * s.x2 + plane.y_coef * s.y2 + height_term;
  if (v1 > 0 || v2 > 0) return true;
  return v1 == 0 && v2 == 0 && plane.x_coef * s.dy >= plane.y_coef * s.dx;
}

inline bool SeenPast(const HeightOccluder& occluder, int64_t z, const SegPoints& s) {
  return SeenPast(occluder.first_plane, z, s) && SeenPast(occluder.second_plane, z, s);
}

inline int64_t Depth(const ViewProbe& probe, int64_t x, int64_t y) {
  return x * probe.dir_y - y * probe.dir_x - probe.depth_base;
}

// The occluders that may hold a seg whose ends lie in buckets b1 and b2: the
// shorter of the two buckets' lists, each entry still to be checked against
// the other bucket.
struct Candidates {
  const ShadowEntry* begin;
  const ShadowEntry* end;
  int32_t other_bucket;
};

inline Candidates CandidatesOf(const BucketLists& lists, int32_t b1, int32_t b2) {
  const ShadowEntry* entries = lists.entries.data();
  const uint32_t* starts = lists.starts.data();
  if (starts[b1 + 1] - starts[b1] <= starts[b2 + 1] - starts[b2]) {
    return {entries + starts[b1], entries + starts[b1 + 1], b2};
  }
  return {entries + starts[b2], entries + starts[b2 + 1], b1};
}

// The vertical field of view: a plane farther above or below the eye than
// 1.618 times the distance along the axis is out of view.
inline bool OutOfVerticalView(int32_t eye, int32_t z, double reach) {
  return eye - z > reach || z - eye > reach;
}

void EncloseWall(const SegWall& wall, CountedBox& box) {
  box.left = std::min({box.left, wall.x1, wall.x2});
  box.right = std::max({box.right, wall.x1, wall.x2});
  box.bottom = std::min({box.bottom, wall.y1, wall.y2});
  box.top = std::max({box.top, wall.y1, wall.y2});
}

// Per subsector, the segs whose walls can occlude and the box of those
// walls' whole linedefs; per seg, its subsector.
void BuildOccludingSegs(MapTables& tables) {
  const size_t subsectors = level.subsectors.size();
  tables.occluding.clear();
  tables.first_occluding.assign(subsectors + 1, 0);
  tables.wall_boxes.assign(subsectors, CountedBox{});
  tables.seg_subsector.assign(level.segs.size(), UINT32_MAX);
  for (size_t n = 0; n < subsectors; ++n) {
    tables.first_occluding[n] = static_cast<uint32_t>(tables.occluding.size());
    const uint32_t first = static_cast<uint16_t>(level.subsectors[n].first_seg);
    const uint32_t end = std::min<uint32_t>(first + static_cast<uint16_t>(level.subsectors[n].num_segs),
                                            static_cast<uint32_t>(level.segs.size()));
    for (uint32_t i = first; i < end; ++i) {
      tables.seg_subsector[i] = static_cast<uint32_t>(n);
      if (tables.walls[i].kind == WallKind::kNone) continue;
      tables.occluding.push_back({tables.walls[i], i});
      EncloseWall(tables.walls[i], tables.wall_boxes[n]);
    }
  }
  tables.first_occluding[subsectors] = static_cast<uint32_t>(tables.occluding.size());
}

// The segs of each linedef, in seg order, as one list with offsets.
void BuildLinedefSegs(MapTables& tables) {
  const size_t linedefs = level.linedefs.size();
  tables.first_linedef_seg.assign(linedefs + 1, 0);
  for (const SegWall& wall : tables.walls) ++tables.first_linedef_seg[wall.linedef + 1];
  for (size_t n = 0; n < linedefs; ++n) tables.first_linedef_seg[n + 1] += tables.first_linedef_seg[n];
  tables.linedef_segs.resize(tables.walls.size());
  std::vector<uint32_t> fill(tables.first_linedef_seg.begin(), tables.first_linedef_seg.end() - 1);
  for (uint32_t i = 0; i < tables.walls.size(); ++i) tables.linedef_segs[fill[tables.walls[i].linedef]++] = i;
}

}  // namespace

int32_t DirectionBucket(int64_t x, int64_t y) {
  // Turn the vector by whole quarter turns into u > 0, w >= 0; there w / (u + w)
  // grows with the angle from 0 up to (not including) 1. First a half turn
  // brings it into [0, 180) degrees, then a quarter turn clockwise takes
  // [90, 180) onto [0, 90).
  constexpr int32_t kPerQuadrant = kDirectionBuckets / 4;
  const bool lower = y < 0 || (y == 0 && x < 0);
  const int64_t hx = lower ? -x : x, hy = lower ? -y : y;
  const bool second = hx <= 0;
  const int64_t u = second ? hy : hx, w = second ? -hx : hy;
  const int32_t quadrant = (lower ? 2 : 0) + (second ? 1 : 0);
  return quadrant * kPerQuadrant + static_cast<int32_t>(kPerQuadrant * w / (u + w));
}

bool InSomeWallShadow(const CountedBox& box, const ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  const size_t count = probe.wall_occluders.size();
  const auto holds = [&](uint32_t n) { return n < count && StrictlyInShadow(probe.wall_occluders[n], box); };
  if (holds(index.recent_box_wall) || holds(index.recent_wall)) return true;
  // No shadow holds a box around the viewer; any other box is tried in the
  // direction of its centre, with doubled coordinates to keep them whole.
  const int64_t vx = probe.view_x, vy = probe.view_y;
  if (index.first_in_bucket.empty() ||
      (box.left <= vx && vx <= box.right && box.bottom <= vy && vy <= box.top)) {
    return false;
  }
  const int32_t bucket = DirectionBucket(box.left + box.right - 2 * vx, box.bottom + box.top - 2 * vy);
  for (const uint32_t n : {index.first_in_bucket[bucket], index.latest_in_bucket[bucket]}) {
    if (holds(n)) {
      index.recent_box_wall = n;
      return true;
    }
  }
  return false;
}

void ClearShadowIndex(ShadowIndex& index) {
  index.indexed_walls = SIZE_MAX;
  index.indexed_heights = SIZE_MAX;
  index.recent_wall = UINT32_MAX;
  index.recent_box_wall = UINT32_MAX;
  index.first_in_bucket.assign(kDirectionBuckets, UINT32_MAX);
  index.latest_in_bucket.assign(kDirectionBuckets, UINT32_MAX);
}

void BuildSegWalls(MapTables& tables) {
  tables.walls.clear();
  tables.walls.reserve(level.segs.size());
  for (const SegRecord& seg : level.segs) tables.walls.push_back(ClassifyWall(seg));
  BuildOccludingSegs(tables);
  BuildLinedefSegs(tables);
}

void AddOccluders(int32_t subsector, ViewProbe& probe) {
  // Segs whose walls add nothing are left out: marking their linedefs would
  // only pass over more such segs, since a linedef's segs on the other side
  // face away whenever these face the viewer.
  const MapTables& tables = probe.tables;
  for (uint32_t k = tables.first_occluding[subsector]; k < tables.first_occluding[subsector + 1]; ++k) {
    const uint32_t i = tables.occluding[k].seg;
    // The seg's linedef and envelopes are as they were when the analysis
    // began, so its wall and shadow kind were worked out then.
    const SegWall& seg_wall = tables.occluding[k].wall;
    // Each linedef yields at most one occluder per view, from its whole length.
    if (probe.marks[seg_wall.linedef] != 0) continue;
    const Wall wall = {seg_wall.x1, seg_wall.y1, seg_wall.x2, seg_wall.y2, seg_wall.x2 - seg_wall.x1,
                       seg_wall.y2 - seg_wall.y1};
    if (!FacesViewer(wall, probe)) continue;
    probe.marks[seg_wall.linedef] = 1;
    switch (seg_wall.kind) {
      case WallKind::kNone:
        break;
      case WallKind::kSolid:
        AddSolidWall(wall, i, probe);
        break;
      case WallKind::kHeight: {
        const SectorEnvelope& far = envelopes[seg_wall.far_sector];
        AddHeightOccluder(wall, seg_wall.step ? &far : nullptr, seg_wall.lintel ? &far : nullptr, probe);
        break;
      }
    }
  }
}

int32_t VisiblePlanes(const SegRecord& seg, const Sector& sector, const ViewProbe& probe) {
  const Vertex& a = visplane::VertexAt(seg.start);
  const Vertex& b = visplane::VertexAt(seg.end);
  return VisiblePlanesAlong(a.x, a.y, b.x, b.y, sector, probe);
}

int32_t VisiblePlanesAlong(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Sector& sector,
                           const ViewProbe& probe) {
  const SegPoints s = {x1, y1, x2, y2, x2 - x1, y2 - y1};
  if ((s.x1 - probe.view_x) * s.dy >= (s.y1 - probe.view_y) * s.dx) return 0;

  const int64_t depth = std::max(Depth(probe, s.x1, s.y1), Depth(probe, s.x2, s.y2));
  if (depth < 0) return 0;
  const double reach = static_cast<double>(depth) * probe.slope_scale;
  const int32_t eye = probe.eye_z;
  bool floor_out = OutOfVerticalView(eye, sector.floor_height, reach);
  bool ceiling_out = OutOfVerticalView(eye, sector.ceiling_height, reach);
  if (floor_out && ceiling_out) return 0;

  for (const ClipLine& line : probe.clip_lines) {
    if (ClipHides(line, s)) return 0;
  }
  // Any clip line or wall shadow that hides the seg gives 0, and each height
  // shadow holding the seg takes away the planes it hides whatever the others
  // do, so the answer depends on which occluders hold the seg, not on the
  // order they are tested in. Only those listed under both ends' buckets can
  // (the facing test above leaves neither end at the viewer); and the wall
  // that hid the last seg may be tried first, since segs met one after
  // another tend to lie behind the same wall.
  const ShadowIndex& index = probe.shadows;
  if (index.recent_wall < probe.wall_occluders.size()) {
    const WallOccluder& o = probe.wall_occluders[index.recent_wall];
    if (InShadow(o.wall_line, o.start_ray, o.end_ray, s)) return 0;
  }
  UpdateShadowIndex(probe);
  const int32_t b1 = DirectionBucket(s.x1 - probe.view_x, s.y1 - probe.view_y);
  const int32_t b2 = DirectionBucket(s.x2 - probe.view_x, s.y2 - probe.view_y);
  const Candidates walls = CandidatesOf(index.walls, b1, b2);
  for (const ShadowEntry* entry = walls.begin; entry != walls.end; ++entry) {
    if (!InRange(entry->range, walls.other_bucket)) continue;
    const WallOccluder& o = probe.wall_occluders[entry->number];
    if (InShadow(o.wall_line, o.start_ray, o.end_ray, s)) {
      probe.shadows.recent_wall = entry->number;
      return 0;
    }
  }
  const Candidates heights = CandidatesOf(index.heights, b1, b2);
  for (const ShadowEntry* entry = heights.begin; entry != heights.end; ++entry) {
    if (!InRange(entry->range, heights.other_bucket)) continue;
    const HeightOccluder& o = probe.height_occluders[entry->number];
    if (!InShadow(o.wall_line, o.start_ray, o.end_ray, s)) continue;
    if (!floor_out && !SeenPast(o, sector.floor_height, s)) {
      if (ceiling_out) return 0;
      floor_out = true;
    }
    if (!ceiling_out && !SeenPast(o, sector.ceiling_height, s)) {
      if (floor_out) return 0;
      ceiling_out = true;
    }
  }
  return (floor_out ? 0 : 1) | (ceiling_out ? 0 : 2);
}
