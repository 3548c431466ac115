// The tables of the map being generated, and the calls that add records.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "mapgen.h"

constexpr int32_t kImpassable = 1;

/// How a new sector looks.
struct SectorLook {
  int32_t floor = 0, ceiling = 128;
  const char* floor_flat = "FLOOR4_8";
  const char* ceiling_flat = "CEIL3_5";
  int32_t light = 160;
  int32_t special = 0;
  int32_t tag = 0;
  const char* wall = "STARTAN3";  ///< texture of the walls that face the sector
};

/// How a new two-sided linedef looks and acts.
struct PassLook {
  const char* middle = "-";
  const char* upper = nullptr;  ///< right side's upper texture; the left sector's wall by default
  int32_t flags = 0;            ///< added to the two-sided flag
  int32_t type = 0;
  int32_t tag = 0;
  int32_t x_offset = 0;
};

/// Table sizes at a save point.
struct TableMark {
  size_t vertices, linedefs, sidedefs, sectors;
  int32_t next_tag;
};

struct TableBuilder {
  GeneratedTables tables;
  std::vector<Segment> segments;                        ///< every linedef's vertices, 32-bit
  std::vector<std::pair<int32_t, int32_t>> line_sides;  ///< every linedef's sidedefs, 32-bit
  std::vector<const char*> sector_walls;                ///< per sector: its wall texture
  int32_t next_tag = 1;

  TableMark Save() const;
  /// Drops everything added since the save point.
  void Restore(const TableMark& mark);
  /// A vertex at the point rounded to whole units (clamped to 16 bits).
  int32_t AddVertex(double x, double y);
  int32_t AddSector(const SectorLook& look);
  int32_t AddSide(int32_t sector, const char* upper, const char* lower, const char* middle, int32_t x_offset = 0);
  int32_t AddLine(int32_t v1, int32_t v2, int32_t right, int32_t left, int32_t flags, int32_t type, int32_t tag);
  /// A one-sided linedef; its right side faces the sector.
  int32_t AddWall(int32_t v1, int32_t v2, int32_t sector, int32_t type = 0, int32_t tag = 0);
  /// A two-sided linedef between the right and the left sector.
  int32_t AddPass(int32_t v1, int32_t v2, int32_t right, int32_t left, const PassLook& look);
  /// A fresh sector tag, never one of the room-over-room tags 900..999.
  int32_t NewTag();
  /// Shares identical sidedefs and renumbers the linedefs' sides.
  void PackSidedefs();
};
