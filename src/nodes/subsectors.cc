// Subsectors: the test of whether a seg list may stay one subsector, and the
// emission of a subsector into the SEGS and SSECTORS tables.
#include "nodes/seg_geometry.h"
#include "shell/shell.h"

namespace {

bool HasBothSides(const Linedef& linedef) {
  return (linedef.flags & kTwoSidedFlag) != 0 && linedef.right_side != -1 && linedef.left_side != -1;
}

// A two-sided room-over-room line with one sector on both sides separates
// two rooms stacked in one sector, so its two sides never share a subsector.
bool IsStackedRoomLine(const Linedef& linedef) {
  return linedef.tag > 899 && HasBothSides(linedef) &&
         level.sidedefs[linedef.right_side].sector == level.sidedefs[linedef.left_side].sector;
}

bool SplitsStackedRooms(const SegList& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Seg& p = list[i];
    if (!IsStackedRoomLine(LinedefOf(p))) continue;
    for (size_t j = i + 1; j < list.size(); ++j) {
      if (list[j].linedef == p.linedef && list[j].flip != p.flip) return true;
    }
  }
  return false;
}

// The two sides of one two-sided line without middle textures may face each
// other inside one subsector.
bool IsOpenTwoSidedPair(const Seg& q, const Seg& p) {
  if (q.linedef != p.linedef) return false;
  const Linedef& linedef = LinedefOf(p);
  if (!HasBothSides(linedef)) return false;
  return level.sidedefs[linedef.right_side].middle_texture[0] == '-' &&
         level.sidedefs[linedef.left_side].middle_texture[0] == '-';
}

// Whether q may share a subsector with p as far as p's line is concerned.
// A seg may reach across the line by at most one unit: the part on the left
// is what would put a piece of another room into the subsector.
bool IsAcceptable(const Seg& q, const Seg& p) {
  const int64_t a = SideValue(p, q.x1, q.y1);
  const int64_t b = SideValue(p, q.x2, q.y2);
  if ((a < 0) != (b < 0)) {
    const int64_t left_part = a < 0 ? (static_cast<int64_t>(q.length) * a) / (a - b)
                                    : (static_cast<int64_t>(q.length) * b) / (b - a);
    return left_part <= 1;
  }
  if (a < 0) return false;  // wholly on the left
  if (a > 0 || b > 0) return true;
  return !PointsAgainst(q, p) || IsOpenTwoSidedPair(q, p);  // on the line
}

}  // namespace

bool IsConvex(const SegList& list) {
  if (SplitsStackedRooms(list)) return false;
  for (const Seg& p : list) {
    for (const Seg& q : list) {
      if (!IsAcceptable(q, p)) return false;
    }
  }
  return true;
}

int EmitSubsector(const SegList& list) {
  // Child numbers in NODES have 15 bits for a subsector.
  if (level.subsectors.size() > 32767) {
    FatalError("Map %s has more subsectors than the map format can hold", level.map_name);
  }
  if (level.segs.size() + list.size() > 65536) {
    FatalError("Map %s has more segs than the map format can hold", level.map_name);
  }
  level.subsectors.push_back({static_cast<int16_t>(list.size()), static_cast<int16_t>(level.segs.size())});
  for (const Seg& seg : list) {
    level.segs.push_back({seg.start, seg.end, seg.angle, seg.linedef, seg.flip, seg.offset});
  }
  return static_cast<int>(level.subsectors.size() - 1);
}
