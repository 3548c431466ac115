// Maps that open wide in every direction: a square of small square sectors,
// eight units a side, each with a floor height and a light level of its own
// and no wall inside. Every line between two sectors is a step of one kind or
// the other and no light matches its neighbour's, so from anywhere a view
// sees almost every sector of the square ahead, each with a floor and a
// ceiling plane of its own, behind hundreds of steps. The cost of judging
// such a view grows with the square's area, and the views with its area too.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "mapgen.h"
#include "tables.h"

namespace {

constexpr int32_t kCell = 8;

// The floors repeat every 24 units across the cells, the lights every ten
// cells along the diagonals, so no two neighbours share either.
SectorLook CellLook(int32_t i, int32_t j) {
  SectorLook look;
  look.floor = (i * 7 + j * 3) % 24;
  look.ceiling = 128;
  look.light = 96 + ((i + j) % 10) * 16;
  return look;
}

}  // namespace

GeneratedTables GenerateGrid(const MapRequest& request) {
  // A square of n by n cells has 2n(n + 1) linedefs.
  const int32_t n = std::max(1, static_cast<int32_t>(std::sqrt(request.lines / 2.0)));
  TableBuilder tables;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) tables.AddSector(CellLook(i, j));
  }
  const auto cell = [&](int32_t i, int32_t j) { return i * n + j; };
  // The vertices in the order the lines first use them.
  std::map<std::pair<int32_t, int32_t>, int32_t> vertices;
  const auto vertex = [&](int32_t i, int32_t j) {
    const auto found = vertices.find({i, j});
    if (found != vertices.end()) return found->second;
    const int32_t v = tables.AddVertex(i * kCell, j * kCell);
    vertices[{i, j}] = v;
    return v;
  };
  // The lines along x, each cell's south edge: running east, the cell below
  // is on the right. On the square's edges the line runs so that its one
  // side faces the square.
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j <= n; ++j) {
      const int32_t west = vertex(i, j), east = vertex(i + 1, j);
      if (j == 0) {
        tables.AddWall(east, west, cell(i, j));
      } else if (j == n) {
        tables.AddWall(west, east, cell(i, j - 1));
      } else {
        tables.AddPass(west, east, cell(i, j - 1), cell(i, j), PassLook{});
      }
    }
  }
  // The lines along y, each cell's west edge: running north, the cell to the
  // east is on the right.
  for (int32_t i = 0; i <= n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const int32_t south = vertex(i, j), north = vertex(i, j + 1);
      if (i == 0) {
        tables.AddWall(south, north, cell(i, j));
      } else if (i == n) {
        tables.AddWall(north, south, cell(i - 1, j));
      } else {
        tables.AddPass(south, north, cell(i, j), cell(i - 1, j), PassLook{});
      }
    }
  }
  // The first player starts in the south-west cell.
  tables.tables.things.push_back({kCell / 2, kCell / 2, 0, 1, 7});
  ExitIfLinedefsCross(tables.tables, tables.segments, request.seed);
  tables.PackSidedefs();
  return tables.tables;
}
