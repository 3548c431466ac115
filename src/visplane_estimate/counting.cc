// Plane counting within one view. The back-to-front walk looks at the
// two-sided lines the viewer faces; where the two sectors of a line present
// different floor or ceiling planes that can be seen along it, each plane not
// yet counted for both sectors adds one.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "internal.h"

namespace {

constexpr uint8_t kFloorBit = 1;
constexpr uint8_t kCeilingBit = 2;

// Flat names are up to 8 characters, ending early at a zero byte.
inline bool SameFlat(const char a[8], const char b[8]) { return std::strncmp(a, b, 8) == 0; }
// Sky planes merge whatever their heights; the name must end right after "F_SKY1".
inline bool IsSky(const char flat[8]) { return std::strncmp(flat, "F_SKY1", 8) == 0; }

// Moving planes merge with a plane of the same height and flat only within
// one tag, since they move together.
bool SamePlane(const char* flat_a, const char* flat_b, int16_t height_a, int16_t height_b, int16_t tag_a, int16_t tag_b,
               int16_t motion_a, int16_t motion_b) {
  if (!SameFlat(flat_a, flat_b)) return false;
  if (IsSky(flat_a)) return true;
  if (height_a != height_b) return false;
  if (tag_a == tag_b) return true;
  return motion_a == 0 && motion_b == 0;
}

// The orientation pre-selection: the seg's direction lies in the half turn
// clockwise of view_angle, so the viewer may face it.
inline bool MayFaceViewer(uint16_t seg_angle, uint32_t view_angle) {
  return (static_cast<uint16_t>(seg_angle - view_angle) & 0x8000) != 0;
}

// The plane kinds in which the two sectors of a line differ. Sectors that
// light differently always present different planes.
uint8_t DifferingPlanes(const AnalysisMap& map, int32_t right, int32_t left) {
  uint8_t planes = kFloorBit | kCeilingBit;
  if (SameLighting(map.level, right, left)) {
    if (SameFloor(map, right, left)) planes &= ~kFloorBit;
    if (SameCeiling(map, right, left)) planes &= ~kCeilingBit;
  }
  return planes;
}

void EnclosePoint(int16_t x, int16_t y, CountedBox& box) {
  box.left = std::min(box.left, x);
  box.right = std::max(box.right, x);
  box.bottom = std::min(box.bottom, y);
  box.top = std::max(box.top, y);
}

}  // namespace

bool IsLightSpecial(int16_t special) {
  return (special >= 1 && special <= 4) || special == 8 || special == 12 || special == 13 || special == 17;
}

bool SameLighting(const LevelData& level, int32_t a, int32_t b) {
  if (a == b) return true;
  const Sector& sa = level.sectors[a];
  const Sector& sb = level.sectors[b];
  if (sa.light != sb.light || sa.tag != sb.tag) return false;
  // Two lights blinking in step (the synchronised specials) still look alike.
  if (sa.special == sb.special && (sa.special == 12 || sa.special == 13)) return true;
  return !IsLightSpecial(sa.special) && !IsLightSpecial(sb.special);
}

bool SameFloor(const AnalysisMap& map, int32_t a, int32_t b) {
  if (a == b) return true;
  const Sector& sa = map.level.sectors[a];
  const Sector& sb = map.level.sectors[b];
  return SamePlane(sa.floor_flat, sb.floor_flat, sa.floor_height, sb.floor_height, sa.tag, sb.tag,
                   map.envelopes[a].floor_motion, map.envelopes[b].floor_motion);
}

bool SameCeiling(const AnalysisMap& map, int32_t a, int32_t b) {
  if (a == b) return true;
  const Sector& sa = map.level.sectors[a];
  const Sector& sb = map.level.sectors[b];
  return SamePlane(sa.ceiling_flat, sb.ceiling_flat, sa.ceiling_height, sb.ceiling_height, sa.tag, sb.tag,
                   map.envelopes[a].ceiling_motion, map.envelopes[b].ceiling_motion);
}

void BuildCountedSegs(const AnalysisMap& map, MapTables& tables) {
  const LevelData& level = map.level;
  const size_t subsectors = level.subsectors.size();
  tables.counted.clear();
  tables.first_counted.assign(subsectors + 1, 0);
  tables.subsector_sector.assign(subsectors, -1);
  tables.counted_boxes.assign(subsectors, CountedBox{});
  for (size_t n = 0; n < subsectors; ++n) {
    tables.first_counted[n] = static_cast<uint32_t>(tables.counted.size());
    const SubsectorRecord& sub = level.subsectors[n];
    const uint32_t first = sub.first_seg;
    const uint32_t count = sub.num_segs;
    if (count == 0) continue;
    // The first seg's sector stands for the whole subsector.
    const int32_t sector = visplane::SegSector(level, level.segs[first]);
    if (!IsValidSector(level, sector)) continue;
    tables.subsector_sector[n] = sector;
    for (uint32_t i = first; i < first + count; ++i) {
      const SegRecord& seg = level.segs[i];
      const Linedef& line = level.linedefs[visplane::LinedefIndex(seg)];
      if ((line.flags & kTwoSidedFlag) == 0) continue;
      int32_t right, left;
      if (!visplane::LineSectors(level, line, right, left) || right == left) continue;
      const uint8_t planes = DifferingPlanes(map, right, left);
      if (planes == 0) continue;
      const Vertex& a = visplane::VertexAt(level, seg.start);
      const Vertex& b = visplane::VertexAt(level, seg.end);
      tables.counted.push_back({i, right, left, seg.angle, planes, a.x, a.y, b.x, b.y});
      for (const uint32_t v : {seg.start, seg.end}) {
        EnclosePoint(visplane::VertexAt(level, v).x, visplane::VertexAt(level, v).y, tables.counted_boxes[n]);
      }
    }
  }
  tables.first_counted[subsectors] = static_cast<uint32_t>(tables.counted.size());
}

void CountPlanes(int32_t subsector, ViewProbe& probe) {
  // Sectors, flats, lights and envelopes stay as they were when the analysis
  // began, so which segs of the subsector can count, and for which planes,
  // was settled then; only the facing, the marks and the visibility change.
  const MapTables& tables = probe.tables;
  const int32_t sector = tables.subsector_sector[subsector];
  if (sector < 0) return;
  const Sector& seen_sector = probe.map->level.sectors[sector];
  const uint32_t end = tables.first_counted[subsector + 1];
  const int64_t view_x = probe.view_x, view_y = probe.view_y;
  probe.work += 1 + end - tables.first_counted[subsector];
  for (uint32_t c = tables.first_counted[subsector]; c < end; ++c) {
    const CountedSeg& counted = tables.counted[c];
    if (!MayFaceViewer(counted.angle, probe.view_angle)) continue;
    // A seg the viewer is not strictly in front of shows nothing (the
    // visibility test's first answer), whatever the marks say.
    const int64_t dx = counted.x2 - counted.x1, dy = counted.y2 - counted.y1;
    if ((counted.x1 - view_x) * dy >= (counted.y1 - view_y) * dx) continue;
    // A plane kind is still wanted unless both sectors have been counted for it.
    int32_t wanted = counted.planes & ~(probe.marks[counted.right] & probe.marks[counted.left]);
    if (wanted == 0) continue;
    wanted &= VisiblePlanesAlong(counted.x1, counted.y1, counted.x2, counted.y2, seen_sector, probe, wanted);
    probe.marks[counted.right] |= static_cast<uint8_t>(wanted);
    probe.marks[counted.left] |= static_cast<uint8_t>(wanted);
    probe.plane_count += (wanted & kFloorBit ? 1 : 0) + (wanted & kCeilingBit ? 1 : 0);
  }
}
