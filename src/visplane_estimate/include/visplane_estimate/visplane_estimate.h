// The visplane overflow analysis: samples views along every seg of a finished
// map, counts the distinct floor and ceiling planes each view shows, warns
// where a count passes the threshold and, under -vpmark, marks those places.
// The interior (the probe, the per-map tables, the passes) is in internal.h.
#pragma once

#include "base/base.h"
#include "base/thread_pool.h"
#include "console/console.h"
#include "nodes/nodes.h"

/// Runs the analysis of a map on its finished tree, before the tree is
/// stored as NODES: prints the report, counting the views above thold as
/// overflows; with mark, appends marker things to level.things. The views are
/// spread over the pool (none: all here).
void FindVisplaneOverflows(LevelData& level, Console& console, ThreadPool* pool, const Node& root, int32_t thold,
                           bool mark);
