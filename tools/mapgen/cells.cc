// Maps made to pass the original renderer's limits: one hall whose middle is
// a grid of small square cells, each with a floor height and a light level of
// its own. A view across the grid needs a floor and a ceiling plane for almost
// every cell it sees, so from the hall's corners and from inside the grid the
// frame runs out of visplanes, while views towards the outer walls stay well
// below the limit. Some cells are sky, some are shut like closed doors and
// some hold a pillar. Half the maps also have a yard north of the grid, closed
// by a fence of thin posts with gaps into a room beyond that holds a second
// grid, set off by a quarter cell. The posts' south faces lie on one line
// across the whole map that splits nothing and has about as much on either
// side, so the tree is cut there first, and looking into the yard the
// renderer meets every post before anything behind the gaps: the posts cut
// the screen into more solid ranges than it keeps, with hardly a plane in view.
// Some of the other maps have a terrace south of the hall instead: a wide
// flight of shallow strips whose floors all lie above the eye of a player in
// the hall. Every strip's edge then needs its own clip row for sprites across
// the whole screen, and the frame runs out of openings, while the strips'
// floors are never drawn and their ceilings are the hall's own plane.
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
constexpr int32_t kYard = 640;       // depth of the yard north of the grid
constexpr int32_t kPost = 8;         // width and depth of a post of the fence
constexpr int32_t kPostStep = 32;    // from one post to the next
constexpr int32_t kFencePosts = 96;  // posts in a fence
constexpr int32_t kFenceCells = 8;   // most cells along one side of a grid with a fence
constexpr int32_t kTerraceWidth = 4096;
constexpr int32_t kApron = 256;     // the hall's floor before the first strip
constexpr int32_t kStrip = 16;      // depth of one strip of the terrace
constexpr int32_t kMostCells = 80;  // cells along one side: keeps the sidedefs within 16 bits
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
  bool fence;
  bool terrace;
  int32_t strips;  ///< of the terrace: 64 strips across the screen fill the openings exactly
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
/// Linedefs of a grid of n x n cells: 2n(n+1) between the cells, four for
/// each pillar.
int64_t GridLines(int64_t n, const Mood& mood) { return 2 * n * (n + 1) + 4 * n * n * mood.pillar_chance / 100; }

/// Cells along one side: as many as the linedef budget allows. A map with a
/// fence keeps its grid small and takes fewer lines than asked: the lines of
/// a large grid, or a much longer fence, make the tree cut the fence into
/// strips, each drawn whole (posts and what lies behind them) before the
/// next, and then the solid ranges never pile up.
int32_t CellsPerSide(int32_t lines, const Mood& mood) {
  int32_t n = 1;
  while (n < (mood.fence ? kFenceCells : kMostCells) && GridLines(n + 1, mood) + 8 <= lines) ++n;
  return n;
}

/// A square solid column with its south-west corner at (x, y).
void AddPillar(TableBuilder& tables, int32_t x, int32_t y, int32_t size, int32_t sector) {
  // Counter-clockwise, so that every wall's right side faces the sector.
  const int32_t a = tables.AddVertex(x, y), b = tables.AddVertex(x + size, y);
  const int32_t c = tables.AddVertex(x + size, y + size), d = tables.AddVertex(x, y + size);
  tables.AddWall(a, b, sector);
  tables.AddWall(b, c, sector);
  tables.AddWall(c, d, sector);
  tables.AddWall(d, a, sector);
}

/// The hall's north side from its north-west corner nw at (west, y) to its
/// north-east corner ne at (east, y): posts kPost wide and deep, the first
/// against the west wall, with gaps between them into a room beyond that
/// looks like the hall, deep enough for a grid of n x n cells round its middle;
/// returns that room.
int32_t AddFence(TableBuilder& tables, int32_t hall, int32_t nw, int32_t ne, int32_t west, int32_t east, int32_t y,
                 int32_t n) {
  const int32_t beyond = tables.AddSector(HallLook());
  const int32_t top = y + kPost + 2 * kWalkway + n * kCell;
  // The room's outer walls, clockwise, from the first post's north-west
  // corner round to the hall's north-east corner.
  const int32_t first_top = tables.AddVertex(west, y + kPost);
  const int32_t room_nw = tables.AddVertex(west, top), room_ne = tables.AddVertex(east, top);
  tables.AddWall(first_top, room_nw, beyond);
  tables.AddWall(room_nw, room_ne, beyond);
  tables.AddWall(room_ne, ne, beyond);
  const PassLook gap;
  int32_t post_sw = nw;
  for (int32_t x = west; x < east; x += kPostStep) {
    const int32_t se = tables.AddVertex(x + kPost, y), ne_corner = tables.AddVertex(x + kPost, y + kPost);
    const int32_t nw_corner = x == west ? first_top : tables.AddVertex(x, y + kPost);
    tables.AddWall(post_sw, se, hall);                          // south face, towards the hall
    tables.AddWall(se, ne_corner, beyond);                      // east side, towards the gap
    tables.AddWall(ne_corner, nw_corner, beyond);               // north face
    if (x != west) tables.AddWall(nw_corner, post_sw, beyond);  // west side, towards the last gap
    const int32_t next = x + kPostStep >= east ? ne : tables.AddVertex(x + kPostStep, y);
    tables.AddPass(se, next, hall, beyond, gap);  // running east: the hall on the right
    post_sw = next;
  }
  return beyond;
}

/// The hall's south side from its south-east corner se to its south-west
/// corner sw, both at height y: an apron of the hall's floor, wider than the
/// hall, then the given number of strips running east to west, their floors above the eye
/// of a player on the hall's floor and stepping up and down by 8, ceilings,
/// flats and light the hall's.
void AddTerrace(TableBuilder& tables, int32_t hall, int32_t sw, int32_t se, int32_t y, int32_t strips) {
  const int32_t west = -kTerraceWidth / 2, east = kTerraceWidth / 2;
  // The apron's outline, clockwise from the hall's south-east corner.
  int32_t top_east = tables.AddVertex(east, y), top_west = tables.AddVertex(west, y);
  tables.AddWall(se, top_east, hall);
  int32_t edge = y - kApron;
  int32_t east_v = tables.AddVertex(east, edge), west_v = tables.AddVertex(west, edge);
  tables.AddWall(top_east, east_v, hall);
  tables.AddWall(west_v, top_west, hall);
  tables.AddWall(top_west, sw, hall);
  int32_t north = hall;
  const PassLook look;
  for (int32_t k = 0; k < strips; ++k) {
    SectorLook strip = HallLook();
    strip.floor = 48 + 8 * (k % 2);
    const int32_t sector = tables.AddSector(strip);
    // Running west, the sector to the north is on the right.
    tables.AddPass(east_v, west_v, north, sector, look);
    const int32_t next_east = tables.AddVertex(east, edge - kStrip), next_west = tables.AddVertex(west, edge - kStrip);
    tables.AddWall(east_v, next_east, sector);
    tables.AddWall(next_west, west_v, sector);
    east_v = next_east, west_v = next_west, edge -= kStrip, north = sector;
  }
  tables.AddWall(east_v, west_v, north);
}

/// A grid of n x n cells with its south-west corner at (x, y), in the middle
/// of the sector around.
void AddGrid(TableBuilder& tables, Rng& rng, const Mood& mood, int32_t around, int32_t x, int32_t y, int32_t n) {
  std::vector<int32_t> corner((n + 1) * (n + 1));
  for (int32_t j = 0; j <= n; ++j) {
    for (int32_t i = 0; i <= n; ++i) corner[j * (n + 1) + i] = tables.AddVertex(x + i * kCell, y + j * kCell);
  }
  std::vector<int32_t> cell(n * n);
  for (int32_t& c : cell) c = tables.AddSector(CellLook(rng, HallLook(), mood));
  auto At = [&](int32_t i, int32_t j) { return (i < 0 || j < 0 || i >= n || j >= n) ? around : cell[j * n + i]; };
  auto Corner = [&](int32_t i, int32_t j) { return corner[j * (n + 1) + i]; };

  // Edges running east have the cell below on their right; edges running
  // north have the cell to the east on their right.
  const PassLook look;
  for (int32_t j = 0; j <= n; ++j) {
    for (int32_t i = 0; i < n; ++i) tables.AddPass(Corner(i, j), Corner(i + 1, j), At(i, j - 1), At(i, j), look);
  }
  for (int32_t i = 0; i <= n; ++i) {
    for (int32_t j = 0; j < n; ++j) tables.AddPass(Corner(i, j), Corner(i, j + 1), At(i, j), At(i - 1, j), look);
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      const Sector& s = tables.tables.sectors[At(i, j)];
      if (s.ceiling_height > s.floor_height && rng.Chance(mood.pillar_chance)) {
        const int32_t inset = (kCell - kPillar) / 2;
        AddPillar(tables, x + i * kCell + inset, y + j * kCell + inset, kPillar, At(i, j));
      }
    }
  }
}

}  // namespace

GeneratedTables GenerateCells(const MapRequest& request) {
  Rng rng{request.seed};
  TableBuilder tables;
  Mood mood;
  mood.lights = rng.Chance(25) ? rng.Range(1, 4) : rng.Range(8, 44);
  mood.pillar_chance = rng.Chance(25) ? rng.Range(40, 70) : rng.Range(5, 20);
  mood.fence = rng.Chance(50);
  const bool terrace = rng.Chance(50);
  mood.strips = rng.Range(62, 70);
  const int32_t n = CellsPerSide(request.lines, mood);
  const int32_t side = 2 * kWalkway + n * kCell;
  mood.terrace = terrace && !mood.fence && side < kTerraceWidth;
  // Centred on the origin, so that even the largest grid keeps to 16 bits.
  // A fence runs much wider than the grid: the tree may well cut the map in
  // two halves first, and each half's posts must still be more than the
  // renderer's solid ranges.
  const int32_t origin = -side / 2;
  const int32_t width = mood.fence ? kFencePosts * kPostStep : side;
  const int32_t west = -width / 2, east = west + width;
  const int32_t fence = origin + side + (mood.fence ? kYard : 0);  // the hall's north edge
  const SectorLook hall_look = HallLook();
  const int32_t hall = tables.AddSector(hall_look);

  // The hall's outer walls, clockwise: their right sides face the hall. With
  // a fence its north side is the fence, added below.
  const int32_t sw = tables.AddVertex(west, origin), nw = tables.AddVertex(west, fence);
  const int32_t ne = tables.AddVertex(east, fence), se = tables.AddVertex(east, origin);
  if (mood.terrace) {
    AddTerrace(tables, hall, sw, se, origin, mood.strips);
  } else {
    tables.AddWall(se, sw, hall);
  }
  tables.AddWall(sw, nw, hall);
  if (!mood.fence) tables.AddWall(nw, ne, hall);
  tables.AddWall(ne, se, hall);
  AddGrid(tables, rng, mood, hall, origin + kWalkway, origin + kWalkway, n);
  if (mood.fence) {
    // A quarter cell off, so that no line of either grid, nor a post's side,
    // runs on through the other grid without cutting its edges.
    const int32_t beyond = AddFence(tables, hall, nw, ne, west, east, fence, n);
    AddGrid(tables, rng, mood, beyond, origin + kWalkway + kCell / 4, fence + kPost + kWalkway, n);
  }

  // The first player starts in the walkway's south-west corner, looking
  // across the grid.
  tables.tables.things.push_back(
      {static_cast<int16_t>(origin + kWalkway / 2), static_cast<int16_t>(origin + kWalkway / 2), 45, 1, 7});

  ExitIfLinedefsCross(tables.tables, tables.segments, request.seed);
  if (tables.tables.sidedefs.size() > 32767) tables.PackSidedefs();
  return tables.tables;
}
