// Gathering the occluders of one view. Once per map every seg's wall is
// classified (solid, a step or lintel, or nothing) from its linedef and the
// sector envelopes; in each view the front-to-back walk turns the walls the
// viewer faces into full-width clip lines, wall shadows and height shadows.
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "internal.h"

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

// The three lines of the shadow, each with the shadow on its left.
void WriteShadowLines(const Wall& w, const ViewProbe& probe, ClipLine& wall_line, ClipLine& start_ray,
                      ClipLine& end_ray) {
  const int64_t vx = probe.view_x, vy = probe.view_y;
  wall_line = WallLine(w);
  start_ray = {vx - w.x1, vy - w.y1, (vx - w.x1) * w.y1 - (vy - w.y1) * w.x1};
  end_ray = {w.x2 - vx, w.y2 - vy, (w.x2 - vx) * w.y2 - (w.y2 - vy) * w.x2};
}

// `seg` is the seg of the wall's linedef that the occlusion pass met.
void AddSolidWall(const Wall& w, uint32_t seg, ViewProbe& probe) {
  bool start_outside = false;
  probe.work += 2 * probe.clip_lines.size();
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

void AddHeightOccluder(const Wall& w, const SectorEnvelope* step, const SectorEnvelope* lintel, ViewProbe& probe) {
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
  occluder.hides_up_to = step == nullptr                     ? INT32_MIN
                         : step->lowest_floor <= probe.eye_z ? step->lowest_floor
                                                             : INT32_MAX;
  occluder.hides_from = lintel == nullptr                        ? INT32_MAX
                        : lintel->highest_ceiling >= probe.eye_z ? lintel->highest_ceiling
                                                                 : INT32_MIN;
  Append(probe.height_occluders, occluder, 1);
}

// A two-sided wall with valid sectors on both sides hides what lies behind a
// step up or a lintel down on its far side, or everything when the far sector
// can never open; a wall between a sector and itself hides nothing.
void ClassifyTwoSidedWall(const AnalysisMap& map, const SegRecord& seg, int32_t right, int32_t left, SegWall& wall) {
  const int32_t near_sector = seg.flip == 0 ? right : left;
  const int32_t far_sector = seg.flip == 0 ? left : right;
  if (near_sector == far_sector) return;
  const SectorEnvelope& near = map.envelopes[near_sector];
  const SectorEnvelope& far = map.envelopes[far_sector];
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

SegWall ClassifyWall(const AnalysisMap& map, const SegRecord& seg) {
  const LevelData& level = map.level;
  const Linedef& line = level.linedefs[visplane::LinedefIndex(seg)];
  const Vertex& a = visplane::VertexAt(level, line.start_vertex);
  const Vertex& b = visplane::VertexAt(level, line.end_vertex);
  const Vertex& p1 = seg.flip == 0 ? a : b;
  const Vertex& p2 = seg.flip == 0 ? b : a;
  SegWall wall = {p1.x, p1.y, p2.x, p2.y, visplane::LinedefIndex(seg), WallKind::kNone, false, false, -1};
  int32_t right, left;
  // A line that does not join two valid sectors is a solid wall.
  if ((line.flags & kTwoSidedFlag) == 0 || !visplane::LineSectors(level, line, right, left)) {
    wall.kind = WallKind::kSolid;
  } else {
    ClassifyTwoSidedWall(map, seg, right, left, wall);
  }
  return wall;
}

void EncloseWall(const SegWall& wall, CountedBox& box) {
  box.left = std::min({box.left, wall.x1, wall.x2});
  box.right = std::max({box.right, wall.x1, wall.x2});
  box.bottom = std::min({box.bottom, wall.y1, wall.y2});
  box.top = std::max({box.top, wall.y1, wall.y2});
}

// Per subsector, the segs whose walls can occlude and the box of those
// walls' whole linedefs; per seg, its subsector.
void BuildOccludingSegs(const LevelData& level, MapTables& tables) {
  const size_t subsectors = level.subsectors.size();
  tables.occluding.clear();
  tables.first_occluding.assign(subsectors + 1, 0);
  tables.wall_boxes.assign(subsectors, CountedBox{});
  tables.seg_subsector.assign(level.segs.size(), UINT32_MAX);
  for (size_t n = 0; n < subsectors; ++n) {
    tables.first_occluding[n] = static_cast<uint32_t>(tables.occluding.size());
    const uint32_t first = level.subsectors[n].first_seg;
    const uint32_t end =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + level.subsectors[n].num_segs, level.segs.size()));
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
void BuildLinedefSegs(const LevelData& level, MapTables& tables) {
  const size_t linedefs = level.linedefs.size();
  tables.first_linedef_seg.assign(linedefs + 1, 0);
  for (const SegWall& wall : tables.walls) ++tables.first_linedef_seg[wall.linedef + 1];
  for (size_t n = 0; n < linedefs; ++n) tables.first_linedef_seg[n + 1] += tables.first_linedef_seg[n];
  tables.linedef_segs.resize(tables.walls.size());
  std::vector<uint32_t> fill(tables.first_linedef_seg.begin(), tables.first_linedef_seg.end() - 1);
  for (uint32_t i = 0; i < tables.walls.size(); ++i) tables.linedef_segs[fill[tables.walls[i].linedef]++] = i;
}

}  // namespace

void BuildSegWalls(const AnalysisMap& map, MapTables& tables) {
  const LevelData& level = map.level;
  tables.walls.clear();
  tables.walls.reserve(level.segs.size());
  for (const SegRecord& seg : level.segs) tables.walls.push_back(ClassifyWall(map, seg));
  BuildOccludingSegs(level, tables);
  BuildLinedefSegs(level, tables);
}

void AddOccluders(int32_t subsector, ViewProbe& probe) {
  // Segs whose walls add nothing are left out: marking their linedefs would
  // only pass over more such segs, since a linedef's segs on the other side
  // face away whenever these face the viewer.
  const MapTables& tables = probe.tables;
  probe.work += 1 + tables.first_occluding[subsector + 1] - tables.first_occluding[subsector];
  for (uint32_t k = tables.first_occluding[subsector]; k < tables.first_occluding[subsector + 1]; ++k) {
    const uint32_t i = tables.occluding[k].seg;
    // The seg's linedef and envelopes are as they were when the analysis
    // began, so its wall and shadow kind were worked out then.
    const SegWall& seg_wall = tables.occluding[k].wall;
    // Each linedef yields at most one occluder per view, from its whole
    // length; one seen edge-on or from behind is not marked. The facing test
    // comes first, being the cheaper.
    const Wall wall = {
        seg_wall.x1, seg_wall.y1, seg_wall.x2, seg_wall.y2, seg_wall.x2 - seg_wall.x1, seg_wall.y2 - seg_wall.y1};
    if (!FacesViewer(wall, probe)) continue;
    if (probe.marks[seg_wall.linedef] != 0) continue;
    probe.marks[seg_wall.linedef] = 1;
    switch (seg_wall.kind) {
      case WallKind::kNone:
        break;
      case WallKind::kSolid:
        AddSolidWall(wall, i, probe);
        break;
      case WallKind::kHeight: {
        const SectorEnvelope& far = probe.map->envelopes[seg_wall.far_sector];
        AddHeightOccluder(wall, seg_wall.step ? &far : nullptr, seg_wall.lintel ? &far : nullptr, probe);
        break;
      }
    }
  }
}
