// Helpers shared by the files of the analysis: checked access to the sides
// and sectors of linedefs and segs (a map may name a missing sidedef or a
// sector out of range; these never index a table with such a value), and the
// clip-line test.
#pragma once

#include <cstdint>

#include "level/level.h"
#include "visplane/visplane.h"

namespace visplane {

/// The sector of sidedef `side`, or -1 when there is no such sidedef. The
/// sector itself is returned as recorded and may be out of range.
inline int32_t SidedefSector(int32_t side) {
  if (side < 0 || side >= static_cast<int32_t>(level.sidedefs.size())) return -1;
  return level.sidedefs[side].sector;
}

/// The sector on the side of the linedef that seg lies on, as recorded.
inline int32_t SegSector(const SegRecord& seg) {
  const Linedef& line = level.linedefs[static_cast<uint16_t>(seg.linedef)];
  return SidedefSector(seg.flip == 0 ? line.right_side : line.left_side);
}

/// The two sectors of a linedef that has both sidedefs with valid sectors;
/// false for any other linedef, which then joins no two sectors.
inline bool LineSectors(const Linedef& line, int32_t& right, int32_t& left) {
  if (line.left_side == -1) return false;
  right = SidedefSector(line.right_side);
  left = SidedefSector(line.left_side);
  return IsValidSector(right) && IsValidSector(left);
}

// Vertex, linedef and seg numbers are 16-bit fields of up to 65536 entries,
// so they are read as unsigned.
inline const Vertex& VertexAt(int16_t index) { return level.vertices[static_cast<uint16_t>(index)]; }
inline uint16_t LinedefIndex(const SegRecord& seg) { return static_cast<uint16_t>(seg.linedef); }

/// A clip line hides a point strictly on its left.
inline bool Hides(const ClipLine& line, int64_t x, int64_t y) { return line.dx * y - line.dy * x > line.cross; }

}  // namespace visplane
