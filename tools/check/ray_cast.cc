// A short ray cast through the scan's grid of the map's own linedefs: the
// point test uses it to keep its points inside thin sectors and to notice
// where the map's own lines disagree on what sector lies between them.
#include <algorithm>

#include "check.h"

RayHit CastRay(const MapData& map, const VanillaMapRecords& records, const LineGrid& grid, double x, double y,
               double ux, double uy, double length, int skip) {
  RayHit best;
  const double end_x = x + ux * length, end_y = y + uy * length;
  const CellRange range =
      FindBoxCells(grid, std::min(x, end_x), std::min(y, end_y), std::max(x, end_x), std::max(y, end_y));
  std::vector<NearLine> near;
  FindNearLines(records, grid, range, near);
  // The gathering goes through every wide line and every entry of the cells.
  best.lines_tested = static_cast<int64_t>(grid.wide.size());
  for (int row = range.first_row; row <= range.last_row; ++row) {
    for (int column = range.first_column; column <= range.last_column; ++column) {
      best.lines_tested += static_cast<int64_t>(grid.cells[static_cast<size_t>(row) * grid.columns + column].size());
    }
  }
  // Of the lines met at the same distance, the first in the order of the
  // cells (row by row) and then of the linedefs wins: each line counts as met
  // in the first cell of the ray's that its box meets, wide lines included.
  for (const NearLine& near_line : near) {
    const int i = near_line.linedef;
    if (i == skip) continue;
    const Linedef& line = map.linedefs[i];
    const Vertex& a = map.vertices[Index(line.start_vertex)];
    const Vertex& b = map.vertices[Index(line.end_vertex)];
    double lx = b.x - a.x, ly = b.y - a.y;
    double denominator = ux * ly - uy * lx;
    if (denominator == 0) continue;  // parallel: never crossed
    // Ray x + t u meets a + s l: t along the ray, s along the linedef.
    double t = ((a.x - x) * ly - (a.y - y) * lx) / denominator;
    double s = ((a.x - x) * uy - (a.y - y) * ux) / denominator;
    if (t < 0 || t > length || s < 0 || s > 1) continue;
    if (best.hit && t >= best.distance) continue;
    double side = (x - a.x) * ly - (y - a.y) * lx;  // > 0: the ray starts on the line's right
    best.hit = true;
    best.distance = t;
    best.linedef = i;
    best.facing_side = SideIndex(side > 0 ? line.right_side : line.left_side);
  }
  return best;
}
