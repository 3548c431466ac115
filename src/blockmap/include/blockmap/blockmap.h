// The blockmap builder: a grid of 128-unit blocks over the map, each with the
// list of linedefs that touch it, joined into the BLOCKMAP lump.
#pragma once

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "level/level.h"

/// The four header words of the BLOCKMAP lump.
struct BlockmapHeader {
  int16_t origin_x;  ///< lower-left corner: the map's least x moved down to a multiple of 8
  int16_t origin_y;
  int16_t columns;  ///< blocks along x
  int16_t rows;     ///< blocks along y
};

/// The pieces of one map's blockmap.
struct Blockmap {
  BlockmapHeader header;
  std::vector<int16_t> offsets;  ///< per block, row-major: word position of its list in the lump
  std::vector<int16_t> lists;    ///< all block lists back to back: 0, linedefs..., -1
  bool too_large = false;        ///< some list offset is beyond the 16-bit words of the format
  bool shares_lists = false;     ///< identical lists are stored once, so that the offsets fit
};

/// Builds the blockmap of the level's linedefs over the map's extents taken
/// before the tree build. Ticks the spinner once per block. When some list offset
/// would pass 16 bits, identical lists are stored once; if even that does
/// not fit, the blockmap is too large.
Blockmap BuildBlockmap(const LevelData& level, Console& console, int16_t map_min_x, int16_t map_max_x,
                       int16_t map_min_y, int16_t map_max_y);
/// Whether some point of the linedef lies in the closed rectangle.
int LineTouchesBlock(const LevelData& level, int32_t linedef, int32_t left, int32_t bottom, int32_t right, int32_t top);
/// The BLOCKMAP lump: header, offsets, lists; empty (with a warning naming
/// the map) when the blockmap is too large for the format. Says so when the
/// lists are shared.
std::vector<uint8_t> JoinBlockmap(Console& console, const Blockmap& blockmap, const char* map_name);
