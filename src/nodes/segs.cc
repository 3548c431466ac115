// Segs: one directed seg per sidedef of every linedef, with its cached
// geometry, angle and sector, and the bounding box of a seg list.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/base.h"
#include "seg_geometry.h"

namespace {

// 65536 / (2 pi) and 65536 / 360, as the doubles the angles are computed with.
constexpr double kAngleUnitsPerRadian = 10430.378350470453;
constexpr double kAngleUnitsPerDegree = 182.04444444444445;

// Tag 999 turns a seg by its sidedef's x offset, read as degrees; the engine's
// room-over-room extension uses it to orient walls seen through a portal.
constexpr int16_t kRotateTag = 999;

Seg MakeSeg(const LevelData& level, Console& console, int32_t linedef_index, uint32_t start, uint32_t end,
            uint16_t sidedef_index) {
  const Linedef& linedef = level.linedefs[linedef_index];
  const Sidedef& sidedef = level.sidedefs[sidedef_index];
  Seg seg{};
  SetSegEnds(level, seg, start, end);
  seg.sector = sidedef.sector;
  if (!IsValidSector(level, sidedef.sector)) {
    Print(console, "\nWarning: Bad sidedef in linedef %d (Z_CheckHeap error)\n", linedef_index);
    seg.sector = -1;
  }
  seg.angle = LineAngle(seg.dx, seg.dy);
  if (linedef.tag == kRotateTag) {
    const int32_t turn = static_cast<int32_t>(sidedef.x_offset * kAngleUnitsPerDegree);
    seg.angle = static_cast<uint16_t>(seg.angle + turn);
  }
  seg.linedef = static_cast<uint16_t>(linedef_index);
  seg.offset = 0;
  return seg;
}

// A side of 0xFFFF (-1) is none; anything else must name a sidedef of the table.
void CheckSidedef(const LevelData& level, int32_t linedef_index, uint16_t side) {
  if (side >= level.sidedefs.size()) {
    FatalError("Linedef %d has sidedef out of range", linedef_index);
  }
}

}  // namespace

void SetSegEnds(const LevelData& level, Seg& seg, uint32_t start, uint32_t end) {
  SetSegEnds(seg, start, end, VertexAt(level, start), VertexAt(level, end));
}

void SetSegEnds(Seg& seg, uint32_t start, uint32_t end, Vertex from, Vertex to) {
  seg.start = start;
  seg.end = end;
  seg.x1 = from.x;
  seg.y1 = from.y;
  seg.x2 = to.x;
  seg.y2 = to.y;
  seg.dx = seg.x2 - seg.x1;
  seg.dy = seg.y2 - seg.y1;
  seg.cross = static_cast<int64_t>(seg.y1) * seg.dx - static_cast<int64_t>(seg.x1) * seg.dy;
  const double dx = seg.dx;
  const double dy = seg.dy;
  seg.length = static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
}

SegList MakeSegs(const LevelData& level, Console& console) {
  Print(console, "Creating Segs ..........\n");
  // Seg records hold the linedef number in 16 bits.
  if (level.linedefs.size() > 65536) {
    FatalError("Map %s has more linedefs than the map format can hold", level.map_name);
  }
  SegList segs;
  segs.reserve(2 * level.linedefs.size());
  const int32_t num_linedefs = static_cast<int32_t>(level.linedefs.size());
  for (int32_t i = 0; i < num_linedefs; ++i) {
    const Linedef& linedef = level.linedefs[i];
    if (linedef.right_side != kNoSidedef) {
      CheckSidedef(level, i, linedef.right_side);
      segs.push_back(MakeSeg(level, console, i, linedef.start_vertex, linedef.end_vertex, linedef.right_side));
      segs.back().flip = 0;
    } else {
      Print(console, "\nWarning: Linedef %d has no right sidedef\n", i);
    }
    if (linedef.left_side != kNoSidedef) {
      CheckSidedef(level, i, linedef.left_side);
      segs.push_back(MakeSeg(level, console, i, linedef.end_vertex, linedef.start_vertex, linedef.left_side));
      segs.back().flip = 1;
    } else if ((linedef.flags & kTwoSidedFlag) != 0) {
      Print(console, "\nWarning: Linedef %d is 2s but has no left sidedef\n", i);
    }
  }
  return segs;
}

uint16_t LineAngle(int32_t dx, int32_t dy) {
  double r = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * kAngleUnitsPerRadian;
  if (r < 0) r += 65536;
  return static_cast<uint16_t>(static_cast<int32_t>(r));
}

SegExtents FindExtents(const SegList& list) {
  // A seg's cached ends are its vertices' coordinates.
  SegExtents box = {INT16_MAX, INT16_MIN, INT16_MAX, INT16_MIN};
  for (const Seg& seg : list) {
    box.min_x = std::min({box.min_x, seg.x1, seg.x2});
    box.max_x = std::max({box.max_x, seg.x1, seg.x2});
    box.min_y = std::min({box.min_y, seg.y1, seg.y2});
    box.max_y = std::max({box.max_y, seg.y1, seg.y2});
  }
  return box;
}
