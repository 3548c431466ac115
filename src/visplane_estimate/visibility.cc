// The visibility test of the counting pass: which of a sector's floor and
// ceiling can be seen along one seg, judged by the facing of the seg, the
// vertical field of view, the clip lines and the shadows the occlusion pass
// gathered.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "internal.h"

namespace {

// The seg as the visibility test sees it: its own end points and direction.
struct SegPoints {
  int64_t x1, y1, x2, y2;
  int64_t dx, dy;
};

inline int64_t LineValue(const ClipLine& line, int64_t x, int64_t y) { return line.dx * y - line.dy * x - line.cross; }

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

// The vertical field of view: a plane farther above or below the eye than
// 1.618 times the distance along the axis is out of view.
inline bool OutOfVerticalView(int32_t eye, int32_t z, double reach) { return eye - z > reach || z - eye > reach; }

}  // namespace

int32_t VisiblePlanes(const SegRecord& seg, const Sector& sector, const ViewProbe& probe) {
  const Vertex& a = visplane::VertexAt(probe.map->level, seg.start);
  const Vertex& b = visplane::VertexAt(probe.map->level, seg.end);
  return VisiblePlanesAlong(a.x, a.y, b.x, b.y, sector, probe);
}

int32_t VisiblePlanesAlong(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Sector& sector, const ViewProbe& probe,
                           int32_t wanted) {
  const SegPoints s = {x1, y1, x2, y2, x2 - x1, y2 - y1};
  if ((s.x1 - probe.view_x) * s.dy >= (s.y1 - probe.view_y) * s.dx) return 0;

  const int64_t depth = std::max(Depth(probe, s.x1, s.y1), Depth(probe, s.x2, s.y2));
  if (depth < 0) return 0;
  const double reach = static_cast<double>(depth) * probe.slope_scale;
  const int32_t eye = probe.eye_z;
  bool floor_out = OutOfVerticalView(eye, sector.floor_height, reach);
  bool ceiling_out = OutOfVerticalView(eye, sector.ceiling_height, reach);
  if (floor_out && ceiling_out) return 0;

  probe.work += probe.clip_lines.size();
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
  const ShadowCandidates walls = CandidatesOf(index.walls, b1, b2);
  const ShadowCandidates heights = CandidatesOf(index.heights, b1, b2);
  probe.work += (walls.end - walls.begin) + (heights.end - heights.begin);
  for (const ShadowEntry* entry = walls.begin; entry != walls.end; ++entry) {
    if (!InRange(entry->range, walls.other_bucket)) continue;
    const WallOccluder& o = probe.wall_occluders[entry->number];
    if (InShadow(o.wall_line, o.start_ray, o.end_ray, s)) {
      probe.shadows.recent_wall = entry->number;
      return 0;
    }
  }
  // The planes not asked about need no shadow to hide them.
  floor_out = floor_out || (wanted & 1) == 0;
  ceiling_out = ceiling_out || (wanted & 2) == 0;
  if (floor_out && ceiling_out) return 0;
  // The height shadows come nearest first: one that lies farther out on the
  // larger axis than either end of the seg cannot hold it, nor can any after it.
  const auto axis_distance = [&](int64_t x, int64_t y) {
    return std::max(x < probe.view_x ? probe.view_x - x : x - probe.view_x,
                    y < probe.view_y ? probe.view_y - y : y - probe.view_y);
  };
  const int64_t seg_nearest = std::min(axis_distance(s.x1, s.y1), axis_distance(s.x2, s.y2));
  const int32_t floor_z = sector.floor_height, ceiling_z = sector.ceiling_height;
  // With the floor below the eye and the ceiling above it (or out of the
  // question), a shadow too near the viewer for its edges' sight lines to
  // reach the plane at the seg's farther end cannot hide it; the entries
  // before the first that reaches either plane are passed over at once.
  // Short lists are tried as they stand.
  const BucketLists& lists = index.heights;
  const bool by_distance = lists.by_distance &&
                           static_cast<size_t>(heights.end - heights.begin) >= index.distance_list &&
                           (floor_out || floor_z < eye) && (ceiling_out || ceiling_z > eye);
  double floor_needs = 0, ceiling_needs = 0;
  const ShadowEntry* first_entry = heights.begin;
  if (by_distance) {
    const auto squared = [&](int64_t x, int64_t y) {
      return (x - probe.view_x) * (x - probe.view_x) + (y - probe.view_y) * (y - probe.view_y);
    };
    const double farther = std::sqrt(static_cast<double>(std::max(squared(s.x1, s.y1), squared(s.x2, s.y2))));
    floor_needs = floor_out ? 0 : farther / (eye - floor_z);
    ceiling_needs = ceiling_out ? 0 : farther / (ceiling_z - eye);
    const size_t base = static_cast<size_t>(heights.begin - lists.entries.data());
    const float* floor_reach = lists.floor_reach_up_to.data() + base;
    const float* ceiling_reach = lists.ceiling_reach_up_to.data() + base;
    // The reaches up to an entry never decrease along the list.
    size_t low = 0, high = static_cast<size_t>(heights.end - heights.begin);
    while (low < high) {
      const size_t middle = (low + high) / 2;
      const bool reaches = (!floor_out && floor_reach[middle] >= floor_needs) ||
                           (!ceiling_out && ceiling_reach[middle] >= ceiling_needs);
      if (reaches) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    first_entry += low;
  }
  for (const ShadowEntry* entry = first_entry; entry != heights.end; ++entry) {
    if (entry->nearest > seg_nearest) break;
    // A plane at a height the shadow cannot hide, or too far behind it, needs
    // no test against it.
    const bool may_hide_floor = !floor_out && (floor_z <= entry->hides_up_to || floor_z >= entry->hides_from) &&
                                (!by_distance || lists.floor_reach[entry->number] >= floor_needs);
    const bool may_hide_ceiling = !ceiling_out && (ceiling_z <= entry->hides_up_to || ceiling_z >= entry->hides_from) &&
                                  (!by_distance || lists.ceiling_reach[entry->number] >= ceiling_needs);
    if (!may_hide_floor && !may_hide_ceiling) continue;
    if (!InRange(entry->range, heights.other_bucket)) continue;
    const HeightOccluder& o = probe.height_occluders[entry->number];
    // Few of the shadows holding a seg hide either plane: the planes are
    // tried first, the shadow's lines only for one that would hide a plane.
    const bool hides_floor = may_hide_floor && !SeenPast(o, floor_z, s);
    const bool hides_ceiling = may_hide_ceiling && !SeenPast(o, ceiling_z, s);
    if (!hides_floor && !hides_ceiling) continue;
    if (!InShadow(o.wall_line, o.start_ray, o.end_ray, s)) continue;
    floor_out = floor_out || hides_floor;
    ceiling_out = ceiling_out || hides_ceiling;
    if (floor_out && ceiling_out) return 0;
  }
  return (floor_out ? 0 : 1) | (ceiling_out ? 0 : 2);
}
