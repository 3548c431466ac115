// A short ray cast through the scan's grid of the map's own linedefs: the
// point test uses it to keep its points inside thin sectors and to notice
// where the map's own lines disagree on what sector lies between them.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "check.h"

namespace {

constexpr int kCellSize = 64;

int CellOf(double coordinate, int64_t origin) {
  return static_cast<int>(std::floor((coordinate - static_cast<double>(origin)) / kCellSize));
}

}  // namespace

RayHit CastRay(const MapData& map, const VanillaMapRecords& records, const LineGrid& grid, double x, double y,
               double ux, double uy, double length, int skip) {
  RayHit best;
  double end_x = x + ux * length, end_y = y + uy * length;
  int first_column = std::max(0, CellOf(std::min(x, end_x), grid.origin_x));
  int last_column = std::min(grid.columns - 1, CellOf(std::max(x, end_x), grid.origin_x));
  int first_row = std::max(0, CellOf(std::min(y, end_y), grid.origin_y));
  int last_row = std::min(grid.rows - 1, CellOf(std::max(y, end_y), grid.origin_y));
  // Of the lines met at the same distance, the first in the order of the
  // cells (row by row) and then of the linedefs wins: each line counts as met
  // in the first cell of the ray's that its box meets, wide lines included.
  int best_row = 0, best_column = 0;
  auto consider = [&](int i, const WideLine& cells) {
    if (i == skip) return;
    const Linedef& line = map.linedefs[i];
    const Vertex& a = map.vertices[Index(line.start_vertex)];
    const Vertex& b = map.vertices[Index(line.end_vertex)];
    double lx = b.x - a.x, ly = b.y - a.y;
    double denominator = ux * ly - uy * lx;
    if (denominator == 0) return;  // parallel: never crossed
    // Ray x + t u meets a + s l: t along the ray, s along the linedef.
    double t = ((a.x - x) * ly - (a.y - y) * lx) / denominator;
    double s = ((a.x - x) * uy - (a.y - y) * ux) / denominator;
    if (t < 0 || t > length || s < 0 || s > 1) return;
    const int row = std::max(first_row, cells.first_row), column = std::max(first_column, cells.first_column);
    if (best.hit && (t > best.distance || (t == best.distance && std::tie(row, column, i) >=
                                                                     std::tie(best_row, best_column, best.linedef)))) {
      return;
    }
    double side = (x - a.x) * ly - (y - a.y) * lx;  // > 0: the ray starts on the line's right
    best = {true, t, i, SideIndex(side > 0 ? line.right_side : line.left_side)};
    best_row = row;
    best_column = column;
  };
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = first_column; column <= last_column; ++column) {
      for (int i : grid.cells[static_cast<size_t>(row) * grid.columns + column])
        consider(i, LineCells(records, grid, i));
    }
  }
  for (const WideLine& line : grid.wide) {
    if (line.last_column < first_column || line.first_column > last_column || line.last_row < first_row ||
        line.first_row > last_row) {
      continue;
    }
    consider(line.linedef, line);
  }
  return best;
}
