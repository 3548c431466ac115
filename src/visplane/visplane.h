// The visplane overflow analysis: samples views along every seg of a finished
// map, counts the distinct floor and ceiling planes each view shows, warns
// where a count passes the threshold and, under -vpmark, marks those places.
// The interior (the probe, the per-map tables, the passes) is in internal.h.
#pragma once

#include "nodes/nodes.h"

/// Runs the analysis of the current map on its finished tree, before the
/// tree is stored as NODES: prints the report; under -vpmark appends marker
/// things to level.things.
void FindVisplaneOverflows(const Node& root);
