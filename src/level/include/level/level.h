// The map being built: its level tables, and the loaders that read them from
// the map's lumps and clean the map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/console.h"
#include "records/records.h"
#include "wad/wad.h"

/// The tables of one map's build, owned by that build. A table's size is its
/// record count.
struct LevelData {
  char map_name[9] = {};  ///< the marker's name, zero-terminated, for messages
  std::vector<Thing> things;
  std::vector<Linedef> linedefs;
  std::vector<Sidedef> sidedefs;
  std::vector<Vertex> vertices;  ///< cleaned as they are loaded, grown by seg splitting
  size_t num_map_vertices = 0;   ///< the cleaned vertices; the split ones follow them
  std::vector<Sector> sectors;
  std::vector<SegRecord> segs;              ///< the output SEGS table
  std::vector<SubsectorRecord> subsectors;  ///< the output SSECTORS table
  int32_t num_nodes = 0;                    ///< nodes created by the tree builder
};

/// Whether a sector index names a sector of the level.
inline bool IsValidSector(const LevelData& level, int32_t s) {
  return s >= 0 && s < static_cast<int32_t>(level.sectors.size());
}

// The loaders read the map's lump list; each ends the run through FatalError
// when its lump is missing or holds no whole record.
void LoadThings(LevelData& level, LumpList& map);
void LoadLinedefs(LevelData& level, LumpList& map);
/// Loads the vertices, removes zero-length linedefs, drops unused vertices and
/// renumbers the rest; prints the vertex lines. Call after LoadLinedefs.
void LoadVertexesAndRemoveZeroLengthLines(LevelData& level, Console& console, LumpList& map);
void LoadSidedefs(LevelData& level, LumpList& map);
void LoadSectors(LevelData& level, LumpList& map);
