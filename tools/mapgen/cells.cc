// Maps made to pass the original renderer's limits: one hall whose middle is
// a grid of small square cells, each with a floor height and a light level of
// its own. A view across the grid needs a floor and a ceiling plane for almost
// every cell it sees, so from the hall's corners and from inside the grid the
// frame runs out of visplanes, while views towards the outer walls stay well
// below the limit. Some cells are sky, some are shut like closed doors and
// some hold a pillar, so the grid also breaks the screen into many solid
// ranges.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mapgen.h"
#include "tables.h"

namespace {

constexpr int32_t kCell = 64;        // side of one cell
constexpr int32_t kWalkway = 192;    // width of the plain floor round the grid
constexpr int32_t kPillar = 16;      // side of a pillar in a cell's middle
constexpr int32_t kMostCells = 80;   // cells along one side: keeps the sidedefs within 16 bits
constexpr int32_t kHallCeiling = 128;

const char* const kCellFloors[] = {"FLOOR4_8", "FLOOR5_1", "FLAT1", "FLAT5_4", "FLAT14"};
const char* const kCellWalls[] = {"STARTAN3", "BROWN1", "GRAY1", "STONE2", "METAL1"};


SectorLook HallLook() {
  SectorLook look;
  look.floor = 0;
  look.ceiling = kHallCeiling;
  look.floor_flat = "FLOOR4_8";
  look.ceiling_flat = "CEIL3_5";
  look.light = 160;
  return look;
}

/// What sets one cells map apart from the next: how many light levels its
/// cells share out and how often a cell holds a pillar. Few lights and many
/// pillars give views that run out of solid ranges before they run out of
/// planes.
struct Mood {
  int32_t lights;
  int32_t pillar_chance;
};

SectorLook CellLook(Rng& rng, const SectorLook& hall, const Mood& mood) {
  // One cell in six looks like the hall, so that some views share planes
  // and the counts spread out below the limit as well as above it.
  if (rng.Chance(16)) return hall;
  SectorLook look;
  look.floor = rng.Range(0, 3) * 8;
  look.ceiling = kHallCeiling + rng.Range(0, 1) * 16;
  look.floor_flat = rng.Pick(kCellFloors);
  look.ceiling_flat = rng.Chance(10) ? "F_SKY1" : "CEIL3_5";
  look.light = 80 + rng.Range(0, mood.lights - 1) * 4;
  look.wall = rng.Pick(kCellWalls);
  if (rng.Chance(5)) look.ceiling = look.floor;  // shut, as a closed door
  return look;
}

/// Cells along one side: as many as the linedef budget allows. A grid of n x n
/// cells takes 2n(n+1) linedefs, and four more for each pillar.
int32_t CellsPerSide(int32_t lines, const Mood& mood) {
  auto Needed = [&](int64_t n) { return 2 * n * (n + 1) + 4 * n * n * mood.pillar_chance / 100 + 4; };
  int32_t n = 1;
  while (n < kMostCells && Needed(n + 1) <= lines) ++n;
  return n;
}

void AddPillar(TableBuilder& tables, int32_t x, int32_t y, int32_t sector) {
  // Counter-clockwise, so that every wall's right side faces the cell.
  const int32_t lo = (kCell - kPillar) / 2, hi = lo + kPillar;
  const int32_t a = tables.AddVertex(x + lo, y + lo), b = tables.AddVertex(x + hi, y + lo);
  const int32_t c = tables.AddVertex(x + hi, y + hi), d = tables.AddVertex(x + lo, y + hi);
  tables.AddWall(a, b, sector);
  tables.AddWall(b, c, sector);
  tables.AddWall(c, d, sector);
  tables.AddWall(d, a, sector);
}

}  // namespace

MapTables GenerateCells(const MapRequest& request) {
  Rng rng{request.seed};
  TableBuilder tables;
  Mood mood;
  mood.lights = rng.Chance(25) ? rng.Range(1, 4) : rng.Range(8, 44);
  mood.pillar_chance = rng.Chance(25) ? rng.Range(40, 70) : rng.Range(5, 20);
  const int32_t n = CellsPerSide(request.lines, mood);
  const int32_t side = 2 * kWalkway + n * kCell;
  // Centred on the origin, so that even the largest grid keeps to 16 bits.
  const int32_t origin = -side / 2;
  const SectorLook hall_look = HallLook();
  const int32_t hall = tables.AddSector(hall_look);

  // The outer walls, clockwise: their right sides face the hall.
  const int32_t o1 = tables.AddVertex(origin, origin), o2 = tables.AddVertex(origin, origin + side);
  const int32_t o3 = tables.AddVertex(origin + side, origin + side), o4 = tables.AddVertex(origin + side, origin);
  tables.AddWall(o1, o2, hall);
  tables.AddWall(o2, o3, hall);
  tables.AddWall(o3, o4, hall);
  tables.AddWall(o4, o1, hall);

  const int32_t grid = origin + kWalkway;
  std::vector<int32_t> corner((n + 1) * (n + 1));
  for (int32_t j = 0; j <= n; ++j) {
    for (int32_t i = 0; i <= n; ++i) corner[j * (n + 1) + i] = tables.AddVertex(grid + i * kCell, grid + j * kCell);
  }
  std::vector<int32_t> cell(n * n);
  for (int32_t& c : cell) c = tables.AddSector(CellLook(rng, hall_look, mood));
  auto At = [&](int32_t i, int32_t j) { return (i < 0 || j < 0 || i >= n || j >= n) ? hall : cell[j * n + i]; };
  auto Corner = [&](int32_t i, int32_t j) { return corner[j * (n + 1) + i]; };

  // Edges running east have the cell below on their right; edges running
  // north have the cell to the east on their right.
  PassLook look;
  for (int32_t j = 0; j <= n; ++j) {
    for (int32_t i = 0; i < n; ++i) tables.AddPass(Corner(i, j), Corner(i + 1, j), At(i, j - 1), At(i, j), look);
  }
  for (int32_t i = 0; i <= n; ++i) {
    for (int32_t j = 0; j < n; ++j) tables.AddPass(Corner(i, j), Corner(i, j + 1), At(i, j), At(i - 1, j), look);
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      const Sector& s = tables.tables.sectors[At(i, j)];
      if (At(i, j) != hall && s.ceiling_height > s.floor_height && rng.Chance(mood.pillar_chance)) {
        AddPillar(tables, grid + i * kCell, grid + j * kCell, At(i, j));
      }
    }
  }

  // The first player starts in the walkway's south-west corner, looking
  // across the grid.
  tables.tables.things.push_back({static_cast<int16_t>(origin + kWalkway / 2),
                                  static_cast<int16_t>(origin + kWalkway / 2), 45, 1, 7});

  const std::string crossing = FindCrossing(tables.tables, tables.segments);
  if (!crossing.empty()) {
    std::fprintf(stderr, "kelnor-mapgen: internal error: linedefs %s meet (seed %" PRIu64 ")\n", crossing.c_str(),
                 request.seed);
    std::exit(3);
  }
  if (tables.tables.sidedefs.size() > 32767) tables.PackSidedefs();
  return tables.tables;
}
