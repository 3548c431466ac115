// A bucket grid of the map's own linedefs, built here rather than trusted
// from the BLOCKMAP: the scan finds the lines that a player's box at a spot
// touches through it, and the checker casts its short rays through it; both
// take the lines near them in the one order given here.
#include <algorithm>
#include <cmath>

#include "engine_scan/engine_scan.h"

namespace {

constexpr int kCellSize = 64;

// Floor rather than a plain cast, which rounds toward zero: with the origin at 0, a coordinate of
// -10 gives cell -1, not 0, so a place left of or below the grid stays outside it.
int CellOf(double coordinate, int64_t origin) {
  return static_cast<int>(std::floor((coordinate - static_cast<double>(origin)) / kCellSize));
}

}  // namespace

bool LineUsable(const VanillaMapRecords& records, int line) {
  const VanillaLine& l = records.lines[line];
  const int num_vertices = static_cast<int>(records.vertex_x.size());
  const int num_sides = static_cast<int>(records.sides.size());
  if (l.v1 < 0 || l.v2 < 0 || l.v1 >= num_vertices || l.v2 >= num_vertices) return false;
  if (records.vertex_x[l.v1] == records.vertex_x[l.v2] && records.vertex_y[l.v1] == records.vertex_y[l.v2]) {
    return false;
  }
  // Only the upper bound is tested, so a negative number, such as the -1 for no sidedef, passes.
  return l.right_side < num_sides && l.left_side < num_sides;
}

// Reads both vertices unchecked, so the line must have passed LineUsable first.
WideLine LineCells(const VanillaMapRecords& records, const LineGrid& grid, int line) {
  const VanillaLine& l = records.lines[line];
  const int ax = records.vertex_x[l.v1], ay = records.vertex_y[l.v1];
  const int bx = records.vertex_x[l.v2], by = records.vertex_y[l.v2];
  return {line, CellOf(std::min(ax, bx), grid.origin_x), CellOf(std::max(ax, bx), grid.origin_x),
          CellOf(std::min(ay, by), grid.origin_y), CellOf(std::max(ay, by), grid.origin_y)};
}

LineGrid BuildLineGrid(const VanillaMapRecords& records) {
  LineGrid grid;
  // Without vertices the grid keeps zero columns and rows, and FindBoxCells then gives only empty
  // ranges.
  if (records.vertex_x.empty()) return grid;
  int min_x = 32767, min_y = 32767, max_x = -32768, max_y = -32768;
  for (size_t v = 0; v < records.vertex_x.size(); ++v) {
    min_x = std::min<int>(min_x, records.vertex_x[v]), max_x = std::max<int>(max_x, records.vertex_x[v]);
    min_y = std::min<int>(min_y, records.vertex_y[v]), max_y = std::max<int>(max_y, records.vertex_y[v]);
  }
  grid.origin_x = min_x;
  grid.origin_y = min_y;
  // The extra column holds vertices on the far edge: a width of 128 gives columns 0 to 2, and x =
  // 128 falls in column 2.
  grid.columns = (max_x - min_x) / kCellSize + 1;
  grid.rows = (max_y - min_y) / kCellSize + 1;
  grid.cells.assign(static_cast<size_t>(grid.columns) * grid.rows, {});
  for (size_t i = 0; i < records.lines.size(); ++i) {
    if (!LineUsable(records, static_cast<int>(i))) continue;
    const WideLine cells = LineCells(records, grid, static_cast<int>(i));
    const int64_t count = int64_t{cells.last_column - cells.first_column + 1} * (cells.last_row - cells.first_row + 1);
    // A box of 8 by 8 cells, 64 in all, is still bucketed; one of 9 by 8, 72, goes to the wide
    // list.
    if (count > kWideLineCells) {
      grid.wide.push_back(cells);
      continue;
    }
    for (int row = cells.first_row; row <= cells.last_row; ++row) {
      for (int column = cells.first_column; column <= cells.last_column; ++column) {
        grid.cells[static_cast<size_t>(row) * grid.columns + column].push_back(static_cast<int>(i));
      }
    }
  }
  return grid;
}

// A box wholly off the grid comes back with a last cell below its first, which FindNearLines takes
// as empty: a right edge in cell -1 gives columns 0 to -1.
CellRange FindBoxCells(const LineGrid& grid, double left, double bottom, double right, double top) {
  CellRange range;
  range.first_column = std::max(0, CellOf(left, grid.origin_x));
  range.last_column = std::min(grid.columns - 1, CellOf(right, grid.origin_x));
  range.first_row = std::max(0, CellOf(bottom, grid.origin_y));
  range.last_row = std::min(grid.rows - 1, CellOf(top, grid.origin_y));
  return range;
}

void FindNearLines(const VanillaMapRecords& records, const LineGrid& grid, const CellRange& range,
                   std::vector<NearLine>& lines) {
  lines.clear();
  // A line is listed in every cell its box meets; it counts at the first
  // of them inside the range.
  auto add = [&](const WideLine& cells) {
    // The first cell is worked out from the line's whole box, not from the cell it was found in. A
    // line over columns 2 to 5, in a range of 4 to 6, is entered at column 4 both times it is met,
    // so its entries are equal.
    lines.push_back(
        {std::max(range.first_row, cells.first_row), std::max(range.first_column, cells.first_column), cells.linedef});
  };
  for (int row = range.first_row; row <= range.last_row; ++row) {
    for (int column = range.first_column; column <= range.last_column; ++column) {
      for (int i : grid.cells[static_cast<size_t>(row) * grid.columns + column]) {
        add(LineCells(records, grid, i));
      }
    }
  }
  for (const WideLine& line : grid.wide) {
    if (line.last_column < range.first_column || line.first_column > range.last_column ||
        line.last_row < range.first_row || line.first_row > range.last_row) {
      continue;
    }
    add(line);
  }
  // Sorting sets the promised order and also brings equal entries together, as unique drops only
  // neighbouring repeats.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}
