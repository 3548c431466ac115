// The REJECT table of a map: one bit per ordered pair of sectors. The builder
// writes an all-zero table, which rejects nothing, unless the map keeps the
// table it came with.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "level/level.h"
#include "wad/wad.h"

/// The bytes of a REJECT table for the level's sectors.
uint64_t RejectSize(const LevelData& level);

/// Gives the map an all-zero REJECT unless it holds a kept, non-empty one.
void AddReject(const LevelData& level, LumpList& map);

/// Warns when the map's REJECT (a kept one) does not fit its sectors; the
/// table stays as it is.
void WarnMisfittingReject(const LevelData& level, Console& console, LumpList& map);
