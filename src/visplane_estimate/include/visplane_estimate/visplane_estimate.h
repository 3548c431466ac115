// The visplane overflow analysis: samples views along every seg of a finished
// map, counts the distinct floor and ceiling planes each view shows, warns
// where a count passes the threshold and, under -vpmark, marks those places.
// The interior (the probe, the per-map tables, the passes) is in internal.h.
#pragma once

#include "base/base.h"
#include "base/thread_pool.h"
#include "console/console.h"
#include "nodes/nodes.h"

/// The steps (children entered, clip lines, occluders and segs tested) that
/// the analysis may take for each seg of a map, on average. A view's cost
/// grows with what it sees, so the analysis of a map costs about its segs
/// times its open area; the most any of the 100 freedoom and freedm maps
/// takes is about 89,000 per seg (freedoom2 MAP12), and generated maps of
/// 32,000 lines take at most 80,000. A bound twelve times that keeps the
/// time of any map linear in its segs.
constexpr uint64_t kAnalysisStepsPerSeg = uint64_t{1} << 20;

/// Runs the analysis of a map on its finished tree, before the tree is
/// stored as NODES: prints the report, counting the views above thold as
/// overflows; with mark, appends marker things to level.things. The views are
/// spread over the pool (none: all here). When the segs probed so far have
/// taken more than steps_per_seg times the map's segs, the analysis stops
/// with a warning saying so and reports what it found up to there.
void FindVisplaneOverflows(LevelData& level, Console& console, ThreadPool* pool, const Node& root, int32_t thold,
                           bool mark, uint64_t steps_per_seg = kAnalysisStepsPerSeg);
