// Cleaning a map's vertices: zero-length linedefs are removed, unused
// vertices dropped, the rest renumbered in input order, with the report
// lines and the fatal errors of bad vertex references.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/fatal_capture.h"
#include "level/level.h"

namespace {

Linedef Line(uint16_t start, uint16_t end, int16_t tag = 0) { return Linedef{start, end, 1, 0, tag, 0, kNoSidedef}; }

LumpList MapWithVertices(const std::vector<Vertex>& vertices, size_t extra_bytes = 0) {
  LumpItem item;
  std::string("VERTEXES").copy(item.name, 8);
  std::vector<uint8_t> bytes = EncodeVertices(vertices);
  bytes.resize(bytes.size() + extra_bytes, 0xAB);
  item.data = std::move(bytes);
  return LumpList{std::move(item)};
}

std::vector<std::pair<int, int>> Ends(const std::vector<Linedef>& lines) {
  std::vector<std::pair<int, int>> ends;
  for (const Linedef& l : lines) ends.emplace_back(l.start_vertex, l.end_vertex);
  return ends;
}

std::vector<std::pair<int, int>> Points(const std::vector<Vertex>& vertices) {
  std::vector<std::pair<int, int>> points;
  for (const Vertex& v : vertices) points.emplace_back(v.x, v.y);
  return points;
}

// Each test cleans a map of its own.
class LoadVertexesTest : public testing::Test {
 protected:
  CapturedRun Clean(const std::vector<Vertex>& vertices, std::vector<Linedef> lines, size_t extra_bytes = 0) {
    LumpList map = MapWithVertices(vertices, extra_bytes);
    level.linedefs = std::move(lines);
    return RunCaptured([&] { LoadVertexesAndRemoveZeroLengthLines(level, console, map); });
  }

  LevelData level;
  Console console;
};

TEST_F(LoadVertexesTest, NothingToCleanPrintsTheCountAndAnEmptyLine) {
  CapturedRun run = Clean({{0, 0}, {64, 0}, {64, 64}}, {Line(0, 1), Line(1, 2), Line(2, 0)}, 2);
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.out, "Loaded 3 vertices.\n\n");
  EXPECT_EQ(Points(level.vertices), (std::vector<std::pair<int, int>>{{0, 0}, {64, 0}, {64, 64}}));
  EXPECT_EQ(Ends(level.linedefs), (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 0}}));
}

TEST_F(LoadVertexesTest, ZeroLengthMeansCoincidentPointsNotEqualIndices) {
  // Vertex 3 lies on vertex 1: the line between them goes, both stay used.
  CapturedRun run = Clean({{0, 0}, {10, 0}, {10, 10}, {10, 0}}, {Line(0, 1), Line(1, 3), Line(3, 2)});
  EXPECT_EQ(run.out, "Loaded 4 vertices.\n1 zero-length lines were removed.\n");
  EXPECT_EQ(level.vertices.size(), 4u);
  EXPECT_EQ(Ends(level.linedefs), (std::vector<std::pair<int, int>>{{0, 1}, {3, 2}}));
}

TEST_F(LoadVertexesTest, DropsUnusedVerticesAndRenumbersInInputOrder) {
  // Ten vertices; 0, 4 and 9 are unused, 7 is used only by a removed
  // linedef (start and end the same index). Kept lines keep their order.
  std::vector<Vertex> vertices;
  for (int16_t i = 0; i < 10; ++i) vertices.push_back({static_cast<int16_t>(i * 10), static_cast<int16_t>(-i)});
  CapturedRun run = Clean(vertices, {Line(1, 2, 11), Line(7, 7, 12), Line(8, 3, 13), Line(5, 6, 14), Line(2, 8, 15)});
  EXPECT_EQ(run.out,
            "Loaded 10 vertices, but 4 were unused\n"
            "(this is normal if the nodes were built before).\n"
            "1 zero-length lines were removed.\n");
  EXPECT_EQ(Points(level.vertices),
            (std::vector<std::pair<int, int>>{{10, -1}, {20, -2}, {30, -3}, {50, -5}, {60, -6}, {80, -8}}));
  EXPECT_EQ(Ends(level.linedefs), (std::vector<std::pair<int, int>>{{0, 1}, {5, 2}, {3, 4}, {1, 5}}));
  std::vector<int> tags;
  for (const Linedef& l : level.linedefs) tags.push_back(l.tag);
  EXPECT_EQ(tags, (std::vector<int>{11, 13, 14, 15}));
}

TEST_F(LoadVertexesTest, UnusedVerticesWithoutRemovedLinesEndWithAnEmptyLine) {
  CapturedRun run = Clean({{0, 0}, {5, 5}, {9, 9}}, {Line(0, 2)});
  EXPECT_EQ(run.out,
            "Loaded 3 vertices, but 1 were unused\n"
            "(this is normal if the nodes were built before).\n"
            "\n");
}

TEST_F(LoadVertexesTest, BadVertexReferenceEndsTheRunBeforeAnythingIsPrinted) {
  const Linedef bad_lines[] = {Line(3, 0), Line(0, 3), Line(-1, 0), Line(static_cast<int16_t>(32768), 0)};
  for (size_t i = 0; i < std::size(bad_lines); ++i) {
    // The index counts the removed zero-length linedef before the bad one.
    CapturedRun run = Clean({{0, 0}, {1, 1}, {2, 2}}, {Line(0, 1), Line(2, 2), bad_lines[i], Line(1, 2)});
    EXPECT_EQ(run.status, 5) << i;
    EXPECT_EQ(run.err, "\nProgram Error: *** Linedef 2 has vertex out of range\n ***\n") << i;
    EXPECT_EQ(run.out, "") << i;
  }
}

TEST_F(LoadVertexesTest, MissingOrTooShortLumpAndNoUsedVertexAreFatal) {
  LumpList none;
  level.linedefs = {Line(0, 1)};
  CapturedRun missing = RunCaptured([&] { LoadVertexesAndRemoveZeroLengthLines(level, console, none); });
  EXPECT_EQ(missing.status, 5);
  EXPECT_EQ(missing.err, "\nProgram Error: *** Couldn't find any Vertices ***\n");

  CapturedRun too_short = Clean({}, {Line(0, 1)}, 3);
  EXPECT_EQ(too_short.status, 5);
  EXPECT_EQ(too_short.err, "\nProgram Error: *** Couldn't find any Vertices ***\n");

  // Every linedef has zero length: the report comes first, then the error.
  CapturedRun all_removed = Clean({{4, 4}, {4, 4}}, {Line(0, 1), Line(1, 1)});
  EXPECT_EQ(all_removed.status, 5);
  EXPECT_EQ(all_removed.out,
            "Loaded 2 vertices, but 2 were unused\n"
            "(this is normal if the nodes were built before).\n"
            "2 zero-length lines were removed.\n");
  EXPECT_EQ(all_removed.err, "\nProgram Error: *** Couldn't find any used Vertices ***\n");
}

}  // namespace
