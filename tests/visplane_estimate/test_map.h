// What the analysis tests add to the hand-made maps of common/map_builder.h:
// a map of the test's own with its envelopes and a probe on it, output segs
// and subsectors, and huge boxes for hand-made trees.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "common/map_builder.h"
#include "internal.h"

namespace test_map {

/// A map of a test: its tables, its sector envelopes and a probe on it.
struct EstimateMap {
  LevelData level;
  AnalysisMap map{level, {}};
  std::vector<SectorEnvelope>& envelopes = map.envelopes;
  ViewProbe probe;

  EstimateMap() { probe.map = &map; }
  EstimateMap(const EstimateMap&) = delete;
  EstimateMap& operator=(const EstimateMap&) = delete;

  /// Empties the tables, the envelopes and the probe.
  void ResetMap() {
    level = LevelData{};
    envelopes.clear();
    probe = ViewProbe{};
    probe.map = &map;
  }

  /// The seg of a whole linedef on its right (flip 0) or left (flip 1) side.
  SegRecord WholeSeg(int16_t linedef, int16_t flip = 0) const {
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
  uint16_t AddSubsector(std::initializer_list<SegRecord> segs) {
    SubsectorRecord sub = {static_cast<uint32_t>(segs.size()), static_cast<uint32_t>(level.segs.size())};
    level.segs.insert(level.segs.end(), segs);
    level.subsectors.push_back(sub);
    return static_cast<uint16_t>(level.subsectors.size() - 1);
  }

  /// Sizes and builds the sector envelopes.
  void BuildEnvelopes() {
    envelopes.assign(level.sectors.size(), SectorEnvelope{});
    BuildSectorEnvelopes(map);
  }
};

/// A test whose map is its own.
class EstimateMapTest : public testing::Test, public EstimateMap {};

/// A leaf of a hand-made tree: a node's child box around everything.
inline void SetHugeBox(int16_t box[4]) {
  box[0] = 32767;
  box[1] = -32768;
  box[2] = -32768;
  box[3] = 32767;
}

}  // namespace test_map
