// Walls: the clip list of solid columns, and each visible piece of a wall as
// the engine stores it: the wall's scale across its columns, the plane marks
// of every column, the per-column clip limits it leaves for walls behind it,
// and the opening entries it keeps for sprites.
#include "model.h"

namespace {

constexpr int kHeightBits = 12;
constexpr int32_t kHeightUnit = 1 << kHeightBits;

// The wall's scale at a view angle, from its normal and its distance, held
// between 1/256 and 64 as the engine holds it.
int32_t ScaleAt(const FrameState& frame, uint32_t angle, uint32_t normal, int32_t distance) {
  const Projection& p = *frame.window;
  int32_t sine_a = FineSine(FineIndex(kAng90 + (angle - frame.view_angle)));
  int32_t sine_b = FineSine(FineIndex(kAng90 + (angle - normal)));
  int32_t num = WrapShiftLeft(FixedMul(p.projection, sine_b), p.detail_shift);
  int32_t den = FixedMul(distance, sine_a);
  if (den > num >> kFracBits) {
    int32_t scale = FixedDiv(num, den);
    if (scale > 64 * kFracUnit) return 64 * kFracUnit;
    if (scale < 256) return 256;
    return scale;
  }
  return 64 * kFracUnit;
}

void MarkColumn(Plane& plane, int x) { plane.marked[x >> 6] |= 1ull << (x & 63); }

// What a wall piece does to its columns, with the edges stepping across them.
struct WallPiece {
  bool mark_floor = false, mark_ceiling = false;
  bool middle = false, upper = false, lower = false;
  int32_t top_frac = 0, top_step = 0, bottom_frac = 0, bottom_step = 0;
  int32_t high = 0, high_step = 0, low = 0, low_step = 0;
};

// The wall's scale at its first column and its step per column.
struct WallScale {
  int32_t scale = 0, step = 0;
};

// The heights of the front sector's ceiling and floor (top, bottom) and the
// back sector's (high, low) over the eye.
struct WallHeights {
  int32_t top = 0, bottom = 0, high = 0, low = 0;
};

// The distance to the wall's line, from the eye's distance to its first
// vertex and the angle between them, and the scale at both ends of the piece.
WallScale ComputeWallScale(const FrameState& frame, int first, int last) {
  const ModelSeg& seg = *frame.seg;
  const Projection& p = *frame.window;
  uint32_t normal = seg.angle + kAng90;
  uint32_t offset = static_cast<uint32_t>(WrapAbs(static_cast<int32_t>(normal - frame.seg_angle1)));
  if (offset > kAng90) offset = kAng90;
  int32_t hyp = PointToDistance(frame.view_x, frame.view_y, seg.x1, seg.y1);
  int32_t distance = FixedMul(hyp, FineSine(FineIndex(kAng90 - offset)));
  WallScale scale;
  scale.scale = ScaleAt(frame, frame.view_angle + p.x_to_angle[first], normal, distance);
  if (last > first) {
    int32_t scale2 = ScaleAt(frame, frame.view_angle + p.x_to_angle[last], normal, distance);
    scale.step = (scale2 - scale.scale) / (last - first);
  }
  return scale;
}

// A piece with a sector behind it: which planes it marks, which of its upper
// and lower walls show, and the opening entries it keeps for sprites.
void SetUpTwoSidedPiece(FrameState& frame, const ModelSector& front, const ModelSector& back, int width, WallHeights& h,
                        WallPiece& w) {
  const ModelSeg& seg = *frame.seg;
  const int32_t view_z = frame.view_z;
  const int32_t sky = frame.map->sky_flat;
  // Sprite clipping: a silhouette edge needs its clip row kept, unless the
  // back sector shuts that side altogether.
  bool silhouette_bottom = front.floor > back.floor || back.floor > view_z;
  bool silhouette_top = front.ceiling < back.ceiling || back.ceiling < view_z;
  bool bottom_shut = back.ceiling <= front.floor;
  bool top_shut = back.floor >= front.ceiling;
  h.high = WrapSub(back.ceiling, view_z);
  h.low = WrapSub(back.floor, view_z);
  // Two skies meet without an upper wall, whatever their heights.
  if (front.ceiling_flat == sky && back.ceiling_flat == sky) h.top = h.high;
  w.mark_floor = h.low != h.bottom || back.floor_flat != front.floor_flat || back.light != front.light;
  w.mark_ceiling = h.high != h.top || back.ceiling_flat != front.ceiling_flat || back.light != front.light;
  if (bottom_shut || top_shut) w.mark_floor = w.mark_ceiling = true;  // a closed door
  w.upper = h.high < h.top && seg.upper;
  w.lower = h.low > h.bottom && seg.lower;
  bool masked = seg.middle;
  if (masked) frame.counts.openings += width;
  if ((silhouette_top || masked) && !top_shut) frame.counts.openings += width;
  if ((silhouette_bottom || masked) && !bottom_shut) frame.counts.openings += width;
}

// The screen rows of the piece's edges at its first column, in 4.12 fixed
// point, and their steps per column; the upper and lower walls' edges only
// where those walls exist.
void StepPieceEdges(const Projection& p, const WallScale& scale, WallHeights h, bool two_sided, WallPiece& w) {
  int32_t center = p.center_y_frac >> 4;
  h.top >>= 4;
  h.bottom >>= 4;
  w.top_step = WrapSub(0, FixedMul(scale.step, h.top));
  w.top_frac = WrapSub(center, FixedMul(h.top, scale.scale));
  w.bottom_step = WrapSub(0, FixedMul(scale.step, h.bottom));
  w.bottom_frac = WrapSub(center, FixedMul(h.bottom, scale.scale));
  if (!two_sided) return;
  h.high >>= 4;
  h.low >>= 4;
  if (h.high < h.top) {
    w.high = WrapSub(center, FixedMul(h.high, scale.scale));
    w.high_step = WrapSub(0, FixedMul(scale.step, h.high));
  }
  if (h.low > h.bottom) {
    w.low = WrapSub(center, FixedMul(h.low, scale.scale));
    w.low_step = WrapSub(0, FixedMul(scale.step, h.low));
  }
}

// The clip rows the piece leaves in column x for the walls behind it, given
// the rows yl..yh its front edges span there: a middle wall closes the
// column, an upper or lower wall clips at its own edge, a marked plane at the
// piece's. The clip arrays are 16-bit in the engine, and so are these.
void ClipColumn(FrameState& frame, WallPiece& w, int x, int yl, int yh) {
  int16_t* ceiling_clip = frame.ceiling_clip;
  int16_t* floor_clip = frame.floor_clip;
  const int fc = floor_clip[x];
  if (w.middle) {
    ceiling_clip[x] = static_cast<int16_t>(frame.window->view_height);
    floor_clip[x] = -1;
    return;
  }
  if (w.upper) {
    int mid = w.high >> kHeightBits;
    w.high = WrapAdd(w.high, w.high_step);
    if (mid >= fc) mid = fc - 1;
    ceiling_clip[x] = static_cast<int16_t>(mid >= yl ? mid : yl - 1);
  } else if (w.mark_ceiling) {
    ceiling_clip[x] = static_cast<int16_t>(yl - 1);
  }
  if (w.lower) {
    int mid = WrapAdd(w.low, kHeightUnit - 1) >> kHeightBits;
    w.low = WrapAdd(w.low, w.low_step);
    if (mid <= ceiling_clip[x]) mid = ceiling_clip[x] + 1;
    floor_clip[x] = static_cast<int16_t>(mid <= yh ? mid : yh + 1);
  } else if (w.mark_floor) {
    floor_clip[x] = static_cast<int16_t>(yh + 1);
  }
}

// Column by column: the rows the front edges span within what is still
// open, the plane marks above and below them, and the clip rows left.
void WalkColumns(FrameState& frame, WallPiece& w, int first, int last) {
  Plane* ceiling = w.mark_ceiling ? &frame.planes[frame.ceiling_plane] : nullptr;
  Plane* floor = w.mark_floor ? &frame.planes[frame.floor_plane] : nullptr;
  for (int x = first; x <= last; ++x) {
    const int cc = frame.ceiling_clip[x], fc = frame.floor_clip[x];
    int yl = WrapAdd(w.top_frac, kHeightUnit - 1) >> kHeightBits;
    if (yl < cc + 1) yl = cc + 1;
    if (ceiling) {
      int bottom = yl - 1;
      if (bottom >= fc) bottom = fc - 1;
      if (cc + 1 <= bottom) MarkColumn(*ceiling, x);
    }
    int yh = w.bottom_frac >> kHeightBits;
    if (yh >= fc) yh = fc - 1;
    if (floor) {
      int top = yh + 1;
      if (top <= cc) top = cc + 1;
      if (top <= fc - 1) MarkColumn(*floor, x);
    }
    ClipColumn(frame, w, x, yl, yh);
    w.top_frac = WrapAdd(w.top_frac, w.top_step);
    w.bottom_frac = WrapAdd(w.bottom_frac, w.bottom_step);
  }
}

}  // namespace

void StoreWallRange(FrameState& frame, int first, int last) {
  // Past the engine's 256 wall ranges a wall is silently left out: no
  // marks, no plane checks, no openings.
  if (++frame.counts.drawsegs > kMaxDrawsegs) return;
  const ModelSeg& seg = *frame.seg;
  const ModelSector& front = frame.map->sectors[frame.front];
  const WallScale scale = ComputeWallScale(frame, first, last);
  WallPiece w;
  WallHeights h;
  h.top = WrapSub(front.ceiling, frame.view_z);
  h.bottom = WrapSub(front.floor, frame.view_z);
  if (seg.back < 0) {
    w.middle = seg.middle;
    w.mark_floor = w.mark_ceiling = true;
  } else {
    SetUpTwoSidedPiece(frame, front, frame.map->sectors[seg.back], last - first + 1, h, w);
  }
  // A plane on the far side of the eye's level cannot show.
  if (front.floor >= frame.view_z) w.mark_floor = false;
  if (front.ceiling <= frame.view_z && front.ceiling_flat != frame.map->sky_flat) w.mark_ceiling = false;
  StepPieceEdges(*frame.window, scale, h, seg.back >= 0, w);
  if (w.mark_ceiling) frame.ceiling_plane = CheckPlane(frame, frame.ceiling_plane, first, last);
  if (w.mark_floor) frame.floor_plane = CheckPlane(frame, frame.floor_plane, first, last);
  WalkColumns(frame, w, first, last);
}

void ClipSolidWall(FrameState& frame, int first, int last) {
  std::vector<ClipRange>& solid = frame.solid;
  size_t start = 0;
  while (solid[start].last < first - 1) {
    ++start;
  }
  if (first < solid[start].first) {
    if (last < solid[start].first - 1) {
      // Wholly visible before the range: a new range.
      StoreWallRange(frame, first, last);
      solid.insert(solid.begin() + start, {first, last});
      return;
    }
    StoreWallRange(frame, first, solid[start].first - 1);
    solid[start].first = first;
  }
  if (last <= solid[start].last) return;
  size_t next = start;
  while (last >= solid[next + 1].first - 1) {
    // The gap between two ranges.
    StoreWallRange(frame, solid[next].last + 1, solid[next + 1].first - 1);
    ++next;
    if (last <= solid[next].last) {
      solid[start].last = solid[next].last;
      solid.erase(solid.begin() + start + 1, solid.begin() + next + 1);
      ++frame.dead_ranges;
      return;
    }
  }
  StoreWallRange(frame, solid[next].last + 1, last);
  solid[start].last = last;
  // The ranges now covered by the grown one go.
  if (next != start) {
    solid.erase(solid.begin() + start + 1, solid.begin() + next + 1);
    ++frame.dead_ranges;
  }
}

void ClipPassWall(FrameState& frame, int first, int last) {
  const std::vector<ClipRange>& solid = frame.solid;
  size_t start = 0;
  while (solid[start].last < first - 1) {
    ++start;
  }
  if (first < solid[start].first) {
    if (last < solid[start].first - 1) return StoreWallRange(frame, first, last);
    StoreWallRange(frame, first, solid[start].first - 1);
  }
  if (last <= solid[start].last) return;
  while (last >= solid[start + 1].first - 1) {
    StoreWallRange(frame, solid[start].last + 1, solid[start + 1].first - 1);
    ++start;
    if (last <= solid[start].last) return;
  }
  StoreWallRange(frame, solid[start].last + 1, last);
}
