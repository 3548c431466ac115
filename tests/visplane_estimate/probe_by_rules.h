// A second evaluation of a seg's sample views, written from the rules of the
// analysis in plain geometry: points, directed edges and the turn of three
// points, every occluder kept in a list and tried in turn, the tree walked
// from its Node records. It shares no code with the analysis beyond the map
// tables, the sector envelopes and the seg-angle routine, so the tests can
// hold the tuned analysis to it.
#pragma once

#include <cstdint>

#include "internal.h"
#include "level/level.h"
#include "nodes/nodes.h"

/// The plane counts of one seg's three views, INT32_MIN for a view that
/// cannot be set up, and the largest of them (INT32_MIN when there is none).
struct RuleCounts {
  int32_t per_view[3];
  int32_t best;
};

/// Counts the planes of the seg's views by the rules, on the map with its
/// envelopes built and the tree below root.
RuleCounts CountPlanesByRules(const AnalysisMap& map, const Node& root, const SegRecord& seg);
