// The node builder's test fixture: each test builds into a context of its
// own (the level tables, a console without spinner, the tree build's
// settings), hand-made maps built into those tables (common/map_builder.h),
// and the text of a fatal error.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/base.h"
#include "common/map_builder.h"
#include "level/level.h"
#include "nodes/nodes.h"

class NodeMapTest : public testing::Test {
 protected:
  NodeMapTest() { Reset(); }

  /// Starts an empty map: no tables, the default factor, no spinner.
  void Reset() {
    level = LevelData{};
    std::strcpy(level.map_name, "MAP01");
    console = Console{};
    console.spinner = false;
    build.factor = 17;
    build.sector_marks.clear();
  }

  LevelData level;
  Console console;
  NodeBuild build{level, console, 17, PickPartition, {}, nullptr};

  // The names split_test.cc builds its maps with, kept until it moves over
  // to common/map_builder.h as the other tests have.
  int16_t Vertex(int16_t x, int16_t y) { return AddVertex(level, x, y); }
  int16_t Sector() { return AddSector(level); }
  int16_t Wall(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t sector, int16_t tag = 0) {
    return AddLine(level, x1, y1, x2, y2, sector, kNoSector, 0, tag);
  }
  int16_t TwoSided(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t right_sector, int16_t left_sector) {
    return AddLine(level, x1, y1, x2, y2, right_sector, left_sector);
  }
  void Room(const std::vector<::Vertex>& corners, int16_t sector) { AddRoom(level, corners, sector); }
  /// The segs of the level, made without their console line.
  SegList Segs() {
    testing::internal::CaptureStdout();
    SegList segs = MakeSegs(level, console);
    testing::internal::GetCapturedStdout();
    return segs;
  }
  /// The text of the fatal error that the call ends with, or "" when it returns.
  template <typename Call>
  std::string FatalText(Call call) {
    try {
      call();
    } catch (const FatalFailure& failure) {
      return failure.text;
    }
    return "";
  }
};

/// The frame FatalError puts around a message.
inline std::string Fatal(const std::string& message) { return "\nProgram Error: *** " + message + " ***\n"; }

/// A seg with only its cached geometry, for the line tests that need no map.
inline Seg GeometrySeg(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t linedef = 0) {
  Seg seg{};
  seg.x1 = x1;
  seg.y1 = y1;
  seg.x2 = x2;
  seg.y2 = y2;
  seg.dx = x2 - x1;
  seg.dy = y2 - y1;
  seg.cross = static_cast<int64_t>(y1) * seg.dx - static_cast<int64_t>(x1) * seg.dy;
  seg.length =
      static_cast<int32_t>(std::sqrt(static_cast<double>(seg.dx) * seg.dx + static_cast<double>(seg.dy) * seg.dy));
  seg.linedef = linedef;
  return seg;
}
