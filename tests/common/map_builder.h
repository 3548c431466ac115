// Small maps made by hand for the tests: vertices, sectors, sidedefs and
// linedefs added to the tables of a LevelData. A test builds either the
// LevelData of the build under test, or one that it writes out as lumps, as
// an editor writes them. Every Add returns the new record's number. Inline,
// so that test programs that never build a map need not link the map records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/wad_builder.h"
#include "level/level.h"

/// AddLine's left sector for a line without a left sidedef.
inline constexpr int16_t kNoSector = -1;

/// Stores a name of up to 8 characters, zero-padded.
inline void SetName(char name[8], const char* text) {
  std::memset(name, 0, 8);
  std::memcpy(name, text, std::min<size_t>(std::strlen(text), 8));
}

/// A plain sector: floor flat "FLOOR4_8", ceiling flat "CEIL3_5", light 160.
inline Sector PlainSector(int16_t floor = 0, int16_t ceiling = 128, int16_t tag = 0) {
  Sector sector = {};
  sector.floor_height = floor;
  sector.ceiling_height = ceiling;
  SetName(sector.floor_flat, "FLOOR4_8");
  SetName(sector.ceiling_flat, "CEIL3_5");
  sector.light = 160;
  sector.tag = tag;
  return sector;
}

/// A map with nothing in it but the first player's start at (64, 64).
inline LevelData EditorMap() {
  LevelData map;
  map.things.push_back({64, 64, 90, 1, 7});
  return map;
}

inline int16_t AddVertex(LevelData& map, int16_t x, int16_t y) {
  map.vertices.push_back({x, y});
  return static_cast<int16_t>(map.vertices.size() - 1);
}

/// The vertex at (x, y): an existing one of that place, else a new one.
inline int16_t AddSharedVertex(LevelData& map, int16_t x, int16_t y) {
  for (size_t i = 0; i < map.vertices.size(); ++i) {
    if (map.vertices[i].x == x && map.vertices[i].y == y) return static_cast<int16_t>(i);
  }
  return AddVertex(map, x, y);
}

inline int16_t AddSector(LevelData& map, const Sector& sector = PlainSector()) {
  map.sectors.push_back(sector);
  return static_cast<int16_t>(map.sectors.size() - 1);
}

/// A sidedef facing `sector`, recorded as given, valid or not; no upper or
/// lower texture.
inline int16_t AddSide(LevelData& map, int16_t sector, const char* middle = "-", int16_t x_offset = 0) {
  Sidedef side = {};
  side.x_offset = x_offset;
  SetName(side.upper_texture, "-");
  SetName(side.lower_texture, "-");
  SetName(side.middle_texture, middle);
  side.sector = sector;
  map.sidedefs.push_back(side);
  return static_cast<int16_t>(map.sidedefs.size() - 1);
}

/// A linedef between two existing vertices with the given sidedefs (-1: none).
/// Flags: two-sided when it has a left sidedef, else impassable.
inline int16_t AddLinedef(LevelData& map, int16_t from, int16_t to, int16_t right_side, int16_t left_side = -1,
                          int16_t type = 0, int16_t tag = 0) {
  constexpr int16_t kImpassable = 1;
  const int16_t flags = left_side == -1 ? kImpassable : kTwoSidedFlag;
  // -1 for no side is 0xFFFF in the unsigned field.
  map.linedefs.push_back({static_cast<uint16_t>(from), static_cast<uint16_t>(to), flags, type, tag,
                          static_cast<uint16_t>(right_side), static_cast<uint16_t>(left_side)});
  return static_cast<int16_t>(map.linedefs.size() - 1);
}

/// A linedef from (x1, y1) to (x2, y2) on two new vertices, with a new right
/// sidedef in right_sector and, unless left_sector is kNoSector, a new left
/// one. The middle texture of its sidedefs is `middle`, by default "STARTAN3"
/// on a one-sided line and none ("-") on a two-sided one.
inline int16_t AddLine(LevelData& map, int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t right_sector,
                       int16_t left_sector = kNoSector, int16_t type = 0, int16_t tag = 0,
                       const char* middle = nullptr) {
  const bool two_sided = left_sector != kNoSector;
  if (middle == nullptr) middle = two_sided ? "-" : "STARTAN3";
  const int16_t from = AddVertex(map, x1, y1);
  const int16_t to = AddVertex(map, x2, y2);
  const int16_t right = AddSide(map, right_sector, middle);
  const int16_t left = two_sided ? AddSide(map, left_sector, middle) : int16_t{-1};
  return AddLinedef(map, from, to, right, left, type, tag);
}

/// A closed room of one-sided walls through the corners, given clockwise so
/// that each wall faces inwards: the corners' vertices first, then each wall
/// with its sidedef, in corner order.
inline void AddRoom(LevelData& map, const std::vector<Vertex>& corners, int16_t sector) {
  const int16_t first = static_cast<int16_t>(map.vertices.size());
  for (const Vertex& corner : corners) AddVertex(map, corner.x, corner.y);
  const int16_t n = static_cast<int16_t>(corners.size());
  for (int16_t i = 0; i < n; ++i) {
    AddLinedef(map, static_cast<int16_t>(first + i), static_cast<int16_t>(first + (i + 1) % n),
               AddSide(map, sector, "STARTAN3"));
  }
}

/// Two-sided lines round the corners (clockwise) of a platform inside sector
/// `outer`: each line runs counter-clockwise, outer on its right and inner
/// on its left; its right sidedef comes before its left one.
inline void AddPlatform(LevelData& map, const std::vector<Vertex>& corners, int16_t outer, int16_t inner) {
  const int16_t first = static_cast<int16_t>(map.vertices.size());
  for (const Vertex& corner : corners) AddVertex(map, corner.x, corner.y);
  const int16_t n = static_cast<int16_t>(corners.size());
  for (int16_t i = 0; i < n; ++i) {
    const int16_t right = AddSide(map, outer);
    const int16_t left = AddSide(map, inner);
    AddLinedef(map, static_cast<int16_t>(first + (i + 1) % n), static_cast<int16_t>(first + i), right, left);
  }
}

/// A square room of 256 as an editor writes it, small enough to damage by hand.
inline LevelData SquareRoom() {
  LevelData map = EditorMap();
  AddRoom(map, {{0, 0}, {0, 256}, {256, 256}, {256, 0}}, AddSector(map));
  return map;
}

/// The map's marker and its THINGS, LINEDEFS, SIDEDEFS, VERTEXES and SECTORS.
inline std::vector<LumpSpec> MapLumps(const LevelData& map, const std::string& marker) {
  return {{marker, {}},
          {"THINGS", EncodeThings(map.things)},
          {"LINEDEFS", EncodeLinedefs(map.linedefs)},
          {"SIDEDEFS", EncodeSidedefs(map.sidedefs)},
          {"VERTEXES", EncodeVertices(map.vertices)},
          {"SECTORS", EncodeSectors(map.sectors)}};
}
