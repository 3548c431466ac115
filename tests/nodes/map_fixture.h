// Tiny maps built straight into the level tables, and a way to see a fatal
// error as an exception, for the node builder's tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "level/level.h"
#include "nodes/nodes.h"
#include "shell/shell.h"

/// Thrown by the test exit routine instead of ending the process.
struct FatalExit : std::runtime_error {
  FatalExit() : std::runtime_error("fatal error") {}
};

/// Resets the level and the options for each test; fatal errors throw.
class MapTest : public testing::Test {
 protected:
  void SetUp() override {
    level = LevelData{};
    std::strcpy(level.map_name, "MAP01");
    options = Options{};
    options.noprog = 1;
    exit_routine = [](int) { throw FatalExit(); };
    partition_chooser = PickPartition;
  }
  void TearDown() override {
    exit_routine = std::exit;
    partition_chooser = PickPartition;
    sector_marks.clear();
  }

  int16_t Vertex(int16_t x, int16_t y) {
    level.vertices.push_back({x, y});
    return static_cast<int16_t>(level.vertices.size() - 1);
  }
  int16_t Sector() {
    level.sectors.push_back(::Sector{0, 128, "FLOOR", "CEIL", 160, 0, 0});
    return static_cast<int16_t>(level.sectors.size() - 1);
  }
  int16_t Side(int16_t sector, const char* middle = "-", int16_t x_offset = 0) {
    Sidedef side{};
    side.x_offset = x_offset;
    for (size_t i = 0; i < 8 && middle[i] != '\0'; ++i) side.middle_texture[i] = middle[i];
    side.sector = sector;
    level.sidedefs.push_back(side);
    return static_cast<int16_t>(level.sidedefs.size() - 1);
  }
  int16_t Line(int16_t from, int16_t to, int16_t right, int16_t left = -1, int16_t tag = 0) {
    const int16_t flags = left == -1 ? 0 : kTwoSidedFlag;
    level.linedefs.push_back({from, to, flags, 0, tag, right, left});
    return static_cast<int16_t>(level.linedefs.size() - 1);
  }
  /// A one-sided wall from (x1, y1) to (x2, y2) facing the sector on its right.
  int16_t Wall(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t sector, int16_t tag = 0) {
    const int16_t from = Vertex(x1, y1);
    const int16_t to = Vertex(x2, y2);
    return Line(from, to, Side(sector), -1, tag);
  }
  /// A two-sided line from (x1, y1) to (x2, y2) between two sectors.
  int16_t TwoSided(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t right_sector, int16_t left_sector,
                   int16_t tag = 0, const char* right_middle = "-", const char* left_middle = "-") {
    const int16_t from = Vertex(x1, y1);
    const int16_t to = Vertex(x2, y2);
    const int16_t right = Side(right_sector, right_middle);
    const int16_t left = Side(left_sector, left_middle);
    return Line(from, to, right, left, tag);
  }
  /// A closed room of one-sided walls through the corners, which go clockwise
  /// so that each wall faces inwards.
  void Room(const std::vector<std::pair<int16_t, int16_t>>& corners, int16_t sector) {
    const int16_t first = static_cast<int16_t>(level.vertices.size());
    for (const auto& [x, y] : corners) Vertex(x, y);
    const int16_t n = static_cast<int16_t>(corners.size());
    for (int16_t i = 0; i < n; ++i) {
      Line(static_cast<int16_t>(first + i), static_cast<int16_t>(first + (i + 1) % n), Side(sector));
    }
  }
  /// The segs of the level, made without their console line.
  SegList Segs() {
    testing::internal::CaptureStdout();
    SegList segs = MakeSegs();
    testing::internal::GetCapturedStdout();
    return segs;
  }
  /// The text of the fatal error that the call ends with, or "" when it returns.
  template <typename Call>
  std::string FatalText(Call call) {
    testing::internal::CaptureStderr();
    try {
      call();
    } catch (const FatalExit&) {
      return testing::internal::GetCapturedStderr();
    }
    testing::internal::GetCapturedStderr();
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
  seg.length = static_cast<int32_t>(std::sqrt(static_cast<double>(seg.dx) * seg.dx + static_cast<double>(seg.dy) * seg.dy));
  seg.linedef = linedef;
  return seg;
}
