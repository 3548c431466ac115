// Maps past every limit of the original node format within its linedef
// limit: one square hall whose floor is a grid of cells, each holding a small
// triangle of two-sided lines, turned at random, with the hall on both sides
// of every line. A two-sided line faces both ways and no convex subsector
// holds both of its faces, so each triangle's inside is a subsector of its
// own, and its three outer faces, looking three ways apart, need at least two
// more; with the random turns, partitions run on across the grid and cut
// the triangles they meet, which adds subsectors, segs and split vertices.
// A triangle has three vertices of its own and six faces before any cut, so
// 60,000 linedefs give more than 65,536 vertices and segs, more than 32,767
// subsectors and more than 32,768 nodes.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapgen.h"
#include "tables.h"

namespace {

constexpr int32_t kCell = 64;      // side of one cell
constexpr int32_t kSmallest = 12;  // the triangle's corners lie this far from the cell's centre,
constexpr int32_t kLargest = 24;   // up to this far: 8 units from the cell's edge at least
constexpr int32_t kWalkway = 128;  // plain floor round the grid, where the player starts
constexpr double kTurn = 6.28318530717958647692;

}  // namespace

GeneratedTables GenerateTriangles(const MapRequest& request) {
  Rng rng{request.seed};
  TableBuilder tables;
  const int32_t hall = tables.AddSector(SectorLook{});
  // The four outer walls are linedefs too; the triangles take the rest.
  const int32_t triangles = request.lines > 7 ? (request.lines - 4) / 3 : 1;
  int32_t n = 1;
  while (n * n < triangles) ++n;
  const int32_t side = 2 * kWalkway + n * kCell;
  const int32_t west = -side / 2, south = -side / 2, east = west + side, north = south + side;
  // Clockwise, so that the right sides face the hall.
  const int32_t sw = tables.AddVertex(west, south), nw = tables.AddVertex(west, north);
  const int32_t ne = tables.AddVertex(east, north), se = tables.AddVertex(east, south);
  tables.AddWall(sw, nw, hall);
  tables.AddWall(nw, ne, hall);
  tables.AddWall(ne, se, hall);
  tables.AddWall(se, sw, hall);

  const PassLook look;
  for (int32_t k = 0; k < triangles; ++k) {
    const double cx = west + kWalkway + (k % n) * kCell + kCell / 2.0;
    const double cy = south + kWalkway + (k / n) * kCell + kCell / 2.0;
    // Corners a third of a turn apart, each moved by up to a eighteenth of
    // a turn: the triangle keeps an angle of 80 degrees or more at each.
    const double base = rng.Real(0, kTurn);
    int32_t corner[3];
    for (int32_t c = 0; c < 3; ++c) {
      const double angle = base + c * kTurn / 3 + rng.Real(-kTurn / 18, kTurn / 18);
      const double radius = rng.Range(kSmallest, kLargest);
      corner[c] = tables.AddVertex(cx + radius * Cosine(angle), cy + radius * Sine(angle));
    }
    for (int32_t c = 0; c < 3; ++c) tables.AddPass(corner[c], corner[(c + 1) % 3], hall, hall, look);
  }

  // The first player starts in the walkway's south-west corner, looking
  // across the grid.
  tables.tables.things.push_back(
      {static_cast<int16_t>(west + kWalkway / 2), static_cast<int16_t>(south + kWalkway / 2), 45, 1, 7});

  ExitIfLinedefsCross(tables.tables, tables.segments, request.seed);
  tables.PackSidedefs();
  return tables.tables;
}
