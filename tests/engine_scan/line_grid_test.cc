// The lines near a box, as both the scan's player box and the checker's rays
// take them: each once, at the first cell of the box's (row by row) that the
// line's box meets, the long lines kept apart from the cells included.
#include <gtest/gtest.h>

#include <vector>

#include "engine_scan/engine_scan.h"

namespace {

TEST(FindNearLines, EachLineOnceAtItsFirstCellOfTheBoxRowByRow) {
  // Line 0 lies in cell (0, 0); line 1 across columns 0 and 1 of row 1; line
  // 2 runs from corner to corner, its box 11 by 11 cells: a wide line.
  VanillaMapRecords records;
  records.vertex_x = {0, 10, 60, 70, 640};
  records.vertex_y = {0, 10, 100, 100, 640};
  records.lines = {{0, 1, 1, -1, -1}, {2, 3, 1, -1, -1}, {0, 4, 1, -1, -1}};
  const LineGrid grid = BuildLineGrid(records);
  ASSERT_EQ(grid.columns, 11);
  ASSERT_EQ(grid.wide.size(), 1u);

  struct Case {
    double left, bottom, right, top;
    std::vector<NearLine> lines;  ///< row, column, linedef
  };
  const Case cases[] = {
      {0, 0, 100, 100, {{0, 0, 0}, {0, 0, 2}, {1, 0, 1}}},
      {65, 65, 200, 200, {{1, 1, 1}, {1, 1, 2}}},
      {300, 0, 400, 50, {{0, 4, 2}}},
      {-500, -500, -100, -100, {}},
  };
  std::vector<NearLine> lines = {{9, 9, 9}};  // stale entries go
  for (const Case& c : cases) {
    FindNearLines(records, grid, FindBoxCells(grid, c.left, c.bottom, c.right, c.top), lines);
    EXPECT_EQ(lines, c.lines) << c.left << "," << c.bottom;
  }
}

}  // namespace
