// Tiny hand-made maps for the analysis tests: sectors, linedefs with their
// sidedefs, output segs and subsectors, set straight into the level tables.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "shell/shell.h"
#include "visplane/internal.h"

namespace test_map {

constexpr int16_t kNoSector = -1;  ///< AddLine: no left sidedef

/// Empties the level, the options, the envelopes and the probe.
inline void ResetMap() {
  level = LevelData{};
  options = Options{};
  envelopes.clear();
  view_probe = ViewProbe{};
}

/// Stores a name of up to 8 characters, zero-padded.
inline void SetName(char name[8], const char* text) {
  std::memset(name, 0, 8);
  std::memcpy(name, text, std::min<size_t>(std::strlen(text), 8));
}

/// A plain room: floor flat "FLOOR4_8", ceiling flat "CEIL3_5", light 160.
inline Sector Room(int16_t floor, int16_t ceiling, int16_t tag = 0) {
  Sector s = {};
  s.floor_height = floor;
  s.ceiling_height = ceiling;
  SetName(s.floor_flat, "FLOOR4_8");
  SetName(s.ceiling_flat, "CEIL3_5");
  s.light = 160;
  s.tag = tag;
  return s;
}

inline int16_t AddSector(const Sector& s) {
  level.sectors.push_back(s);
  return static_cast<int16_t>(level.sectors.size() - 1);
}

inline int16_t AddVertex(int16_t x, int16_t y) {
  level.vertices.push_back({x, y});
  return static_cast<int16_t>(level.vertices.size() - 1);
}

inline int16_t AddSidedef(int16_t sector) {
  Sidedef side = {};
  SetName(side.middle_texture, "-");
  side.sector = sector;
  level.sidedefs.push_back(side);
  return static_cast<int16_t>(level.sidedefs.size() - 1);
}

/// A linedef from (x1, y1) to (x2, y2) with a right sidedef in right_sector
/// and, unless left_sector is kNoSector, a left one (and the two-sided flag).
/// The sector numbers are stored as given, valid or not.
inline int16_t AddLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t right_sector,
                       int16_t left_sector = kNoSector, int16_t type = 0, int16_t tag = 0) {
  Linedef line = {};
  line.start_vertex = AddVertex(x1, y1);
  line.end_vertex = AddVertex(x2, y2);
  line.type = type;
  line.tag = tag;
  line.right_side = AddSidedef(right_sector);
  line.left_side = -1;
  if (left_sector != kNoSector) {
    line.left_side = AddSidedef(left_sector);
    line.flags = kTwoSidedFlag;
  }
  level.linedefs.push_back(line);
  return static_cast<int16_t>(level.linedefs.size() - 1);
}

/// The seg of a whole linedef on its right (flip 0) or left (flip 1) side.
inline SegRecord WholeSeg(int16_t linedef, int16_t flip = 0) {
  const Linedef& line = level.linedefs[linedef];
  SegRecord seg = {};
  seg.start = flip == 0 ? line.start_vertex : line.end_vertex;
  seg.end = flip == 0 ? line.end_vertex : line.start_vertex;
  const Vertex& a = level.vertices[seg.start];
  const Vertex& b = level.vertices[seg.end];
  seg.angle = LineAngle(b.x - a.x, b.y - a.y);
  seg.linedef = linedef;
  seg.flip = flip;
  return seg;
}

/// Appends the segs to the SEGS table as one subsector; returns its number.
inline uint16_t AddSubsector(std::initializer_list<SegRecord> segs) {
  SubsectorRecord sub = {static_cast<int16_t>(segs.size()), static_cast<int16_t>(level.segs.size())};
  level.segs.insert(level.segs.end(), segs);
  level.subsectors.push_back(sub);
  return static_cast<uint16_t>(level.subsectors.size() - 1);
}

/// Sizes and builds the sector envelopes.
inline void BuildEnvelopes() {
  envelopes.assign(level.sectors.size(), SectorEnvelope{});
  BuildSectorEnvelopes();
}

/// A leaf of a hand-made tree: a node's child box around everything.
inline void SetHugeBox(int16_t box[4]) {
  box[0] = 32767;
  box[1] = -32768;
  box[2] = -32768;
  box[3] = 32767;
}

}  // namespace test_map
