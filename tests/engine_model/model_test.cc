// The renderer model on tiny hand-built maps whose counts follow from the
// engine's rules by hand: a plane is asked for in every subsector reached, a
// plane of one identity splits when a wall marks columns it already holds,
// walls close columns, and the frame's first fatal limit is its verdict.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_model/engine_model.h"

namespace {

constexpr uint16_t kLeaf = 0x8000;
constexpr uint16_t kEast = 0, kNorth = 16384, kWest = 32768, kSouth = 49152;

void SetName(char (&field)[8], const char* name) {
  std::memset(field, 0, 8);
  std::memcpy(field, name, std::min<size_t>(std::strlen(name), 8));
}

// Builds VanillaMapRecords one record at a time.
struct MapMaker {
  VanillaMapRecords records;

  int Vertex(int x, int y) {
    records.vertex_x.push_back(x);
    records.vertex_y.push_back(y);
    return static_cast<int>(records.vertex_x.size()) - 1;
  }
  int Sector(int floor, int ceiling, int light, const char* floor_flat = "FLAT1", const char* ceiling_flat = "CEIL1") {
    VanillaSector sector;
    sector.floor = floor;
    sector.ceiling = ceiling;
    sector.light = light;
    SetName(sector.floor_flat, floor_flat);
    SetName(sector.ceiling_flat, ceiling_flat);
    records.sectors.push_back(sector);
    return static_cast<int>(records.sectors.size()) - 1;
  }
  int Side(int sector, const char* middle) {
    VanillaSide side;
    SetName(side.upper, "-");
    SetName(side.lower, "-");
    SetName(side.middle, middle);
    side.sector = sector;
    records.sides.push_back(side);
    return static_cast<int>(records.sides.size()) - 1;
  }
  void Line(int v1, int v2, int flags, int right_side, int left_side) {
    records.lines.push_back({v1, v2, static_cast<uint16_t>(flags), right_side, left_side});
  }
  void Seg(int v1, int v2, uint16_t angle, int line, int side) {
    records.segs.push_back({v1, v2, angle, line, static_cast<int16_t>(side)});
  }
  void Subsector(int num_segs, int first_seg) { records.subsectors.push_back({num_segs, first_seg}); }
  // A one-sided wall from (x1, y1) to (x2, y2), facing its right, as one seg.
  int Wall(int x1, int y1, int x2, int y2, uint16_t angle, int sector) {
    int v1 = Vertex(x1, y1), v2 = Vertex(x2, y2);
    Line(v1, v2, 1, Side(sector, "WALL"), -1);
    Seg(v1, v2, angle, static_cast<int>(records.lines.size()) - 1, 0);
    return static_cast<int>(records.segs.size()) - 1;
  }
};

// A corridor of cells along x, each its own sector `cell_width` wide and
// `width` tall, walled at both ends and along both sides, the cells joined
// by two-sided lines. Subsector i is cell i; the tree cuts between the cells
// from the east end inwards, so that the root cuts between cells 0 and 1.
struct CellSpec {
  int light = 160;
  int ceiling = 128;
  const char* ceiling_flat = "CEIL1";
};
VanillaMapRecords Corridor(const std::vector<CellSpec>& cells, int cell_width, int width,
                           const char* joint_middle = "-") {
  MapMaker m;
  int n = static_cast<int>(cells.size());
  for (const CellSpec& cell : cells) m.Sector(0, cell.ceiling, cell.light, "FLAT1", cell.ceiling_flat);
  // The joint between cells i and i + 1 runs north at x = (i + 1) * cell_width.
  std::vector<int> joint_line(n, -1), joint_south(n, -1), joint_north(n, -1);
  for (int i = 0; i + 1 < n; ++i) {
    int x = (i + 1) * cell_width;
    joint_south[i] = m.Vertex(x, 0);
    joint_north[i] = m.Vertex(x, width);
    int right = m.Side(i + 1, joint_middle), left = m.Side(i, joint_middle);
    m.Line(joint_south[i], joint_north[i], 4, right, left);
    joint_line[i] = static_cast<int>(m.records.lines.size()) - 1;
  }
  for (int i = 0; i < n; ++i) {
    int first = static_cast<int>(m.records.segs.size());
    int x0 = i * cell_width, x1 = x0 + cell_width;
    if (i == 0) {
      m.Wall(0, 0, 0, width, kNorth, i);
    } else {
      m.Seg(joint_south[i - 1], joint_north[i - 1], kNorth, joint_line[i - 1], 0);
    }
    m.Wall(x1, 0, x0, 0, kWest, i);
    m.Wall(x0, width, x1, width, kEast, i);
    if (i == n - 1) {
      m.Wall(x1, width, x1, 0, kSouth, i);
    } else {
      m.Seg(joint_north[i], joint_south[i], kSouth, joint_line[i], 1);
    }
    m.Subsector(static_cast<int>(m.records.segs.size()) - first, first);
  }
  for (int j = 0; j + 1 < n; ++j) {
    int x = (n - 1 - j) * cell_width;
    VanillaNode node;
    node.x = x;
    node.y = 0;
    node.dx = 0;
    node.dy = width;
    const int16_t right_box[4] = {static_cast<int16_t>(width), 0, static_cast<int16_t>(x),
                                  static_cast<int16_t>(n * cell_width)};
    const int16_t left_box[4] = {static_cast<int16_t>(width), 0, static_cast<int16_t>(x - cell_width),
                                 static_cast<int16_t>(x)};
    std::memcpy(node.box[0], right_box, sizeof right_box);
    std::memcpy(node.box[1], left_box, sizeof left_box);
    node.child[0] = j == 0 ? static_cast<uint16_t>(kLeaf | (n - 1)) : static_cast<uint16_t>(j - 1);
    node.child[1] = static_cast<uint16_t>(kLeaf | (n - 2 - j));
    m.records.nodes.push_back(node);
  }
  return m.records;
}

std::vector<CellSpec> Cells(int count, bool distinct_lights) {
  std::vector<CellSpec> cells(count);
  for (int i = 0; i < count; ++i) cells[i].light = distinct_lights ? 100 + i : 160;
  return cells;
}

int32_t Fixed(int units) { return units * 65536; }

ViewCounts View(const VanillaMapRecords& records, int x, int y, int z, uint16_t angle,
                const ViewWindow& window = ViewWindow(), const VanillaResources& resources = VanillaResources()) {
  std::string error;
  VanillaMapPtr map = LoadVanillaMap(records, resources, error);
  EXPECT_TRUE(map) << error;
  if (!map) return ViewCounts();
  ProjectionPtr projection = MakeProjection(window);
  FrameStatePtr frame = MakeFrameState();
  return RenderView(*map, *projection, {Fixed(x), Fixed(y), Fixed(z), static_cast<uint32_t>(angle) << 16}, *frame);
}

// A square room seen from off its middle, facing a wall: the floor and the
// ceiling; the far wall and the ends of the two side walls. The right side
// wall (first in the subsector) grows the right sentinel, the left one the
// left sentinel, and the far wall then joins the two: one clip range of the
// whole window is left, plus the dead entry that the engine's join leaves at
// the end of its list, which its count includes: 2.
TEST(VanillaModel, BoxRoom) {
  ViewCounts counts = View(Corridor({CellSpec()}, 256, 256), 64, 128, 41, kEast);
  EXPECT_EQ(counts.visplanes, 2);
  EXPECT_EQ(counts.drawsegs, 3);
  EXPECT_EQ(counts.openings, 0);
  EXPECT_EQ(counts.solidsegs, 2);
  EXPECT_EQ(counts.verdict, Verdict::kOk);
  // Looking at the wall behind the eye's back instead: the same two planes.
  EXPECT_EQ(View(Corridor({CellSpec()}, 256, 256), 64, 128, 41, kWest).visplanes, 2);
}

// Down a corridor of cells: every cell is reached, and each asks for its
// floor and its ceiling. Cells of one light share two planes, since the
// lines between them are passed over as if absent; cells of distinct lights
// need two planes each.
TEST(VanillaModel, LitCellsNeedTwoPlanesEach) {
  struct Case {
    int cells;
    bool distinct;
    int visplanes;
    Verdict verdict;
  };
  const Case cases[] = {
      {8, false, 2, Verdict::kOk},
      {8, true, 16, Verdict::kOk},
      {64, true, 128, Verdict::kOk},  // exactly the limit
      {65, true, 130, Verdict::kVisplanes},
  };
  for (const Case& c : cases) {
    ViewCounts counts = View(Corridor(Cells(c.cells, c.distinct), 64, 128), 32, 64, 41, kEast);
    EXPECT_EQ(counts.visplanes, c.visplanes) << c.cells << " cells";
    EXPECT_EQ(counts.verdict, c.verdict) << c.cells << " cells";
  }
}

// Cells of lights A B A, long enough for the first cell's floor and ceiling
// to show across the whole window: the third cell's planes have the first
// cell's identity, but the first cell's planes already hold the columns
// where the third shows, so both split: six planes, not four. In short cells
// the first cell's floor and ceiling lie outside the window's rows, mark no
// column, and the third cell reuses them: four.
TEST(VanillaModel, PlaneOfOneIdentitySplits) {
  std::vector<CellSpec> cells(3);
  cells[0].light = cells[2].light = 160;
  cells[1].light = 200;
  EXPECT_EQ(View(Corridor(cells, 256, 128), 32, 64, 41, kEast).visplanes, 6);
  EXPECT_EQ(View(Corridor(cells, 64, 128), 32, 64, 41, kEast).visplanes, 4);
}

// Skies are one plane whatever their height and light; and a sky ceiling is
// asked for even below the eye, where any other ceiling is not.
TEST(VanillaModel, SkyIsOnePlane) {
  std::vector<CellSpec> skies(2);
  skies[0].ceiling_flat = skies[1].ceiling_flat = "F_SKY1";
  skies[1].ceiling = 256;
  std::vector<CellSpec> ceilings = skies;
  ceilings[0].ceiling_flat = ceilings[1].ceiling_flat = "CEIL1";
  EXPECT_EQ(View(Corridor(skies, 64, 128), 32, 64, 41, kEast).visplanes, 2);
  EXPECT_EQ(View(Corridor(ceilings, 64, 128), 32, 64, 41, kEast).visplanes, 3);
  // The eye at 200 in a room whose ceiling is at 128: floor only, or floor and sky.
  std::vector<CellSpec> room(1);
  EXPECT_EQ(View(Corridor(room, 256, 256), 64, 128, 200, kEast).visplanes, 1);
  room[0].ceiling_flat = "F_SKY1";
  EXPECT_EQ(View(Corridor(room, 256, 256), 64, 128, 200, kEast).visplanes, 2);
}

// A closed door (the back sector's ceiling at its floor) hides everything
// behind it: only the near cell is reached. The door closes the columns
// between the two side walls as a solid wall would, joining their ranges:
// one live range and one dead entry, 2.
TEST(VanillaModel, ClosedDoorHidesWhatIsBehind) {
  std::vector<CellSpec> cells = Cells(3, true);
  EXPECT_EQ(View(Corridor(cells, 64, 128), 32, 64, 41, kEast).visplanes, 6);
  cells[1].ceiling = 0;
  ViewCounts closed = View(Corridor(cells, 64, 128), 32, 64, 41, kEast);
  EXPECT_EQ(closed.visplanes, 2);
  EXPECT_EQ(closed.solidsegs, 2);
}

// Lines with a middle texture between cells of one sector kind keep three
// rows of openings each (the masked columns and both sprite clip rows). In a
// corridor far wider than it is long each joint spans the whole window: 29
// joints of 320 columns use 29 x 960 = 27,840 entries, past the 20,480.
TEST(VanillaModel, MaskedJointsUseOpenings) {
  VanillaMapRecords wide = Corridor(Cells(30, false), 64, 8192, "GRATE");
  ViewCounts counts = View(wide, 32, 4096, 41, kEast);
  EXPECT_EQ(counts.openings, 29 * 960);
  EXPECT_EQ(counts.visplanes, 2);
  EXPECT_EQ(counts.verdict, Verdict::kOpenings);
  // With every cell lit apart the planes run out first, and that is the
  // verdict even though the openings run out as well.
  VanillaMapRecords lit = Corridor(Cells(70, true), 64, 8192, "GRATE");
  ViewCounts both = View(lit, 32, 4096, 41, kEast);
  EXPECT_GT(both.openings, 20480);
  EXPECT_GT(both.visplanes, 128);
  EXPECT_EQ(both.verdict, Verdict::kVisplanes);
}

// Past 256 wall ranges the engine stores no more: those walls keep no
// openings and mark nothing, but their subsectors still ask for planes. 299
// masked joints that each span the whole window, and the end wall: 300
// ranges wanted, and only the first 256 (all joints) keep their 960
// openings.
TEST(VanillaModel, DrawsegCapIsSilent) {
  VanillaMapRecords corridor = Corridor(Cells(300, false), 32, 32767, "GRATE");
  ViewCounts counts = View(corridor, 16, 16383, 41, kEast);
  EXPECT_EQ(counts.drawsegs, 300);
  EXPECT_EQ(counts.openings, 256 * 960);
  EXPECT_EQ(counts.verdict, Verdict::kOpenings);
  VanillaMapRecords lit = Corridor(Cells(300, true), 32, 32767, "GRATE");
  EXPECT_EQ(View(lit, 16, 16383, 41, kEast).visplanes, 600);
}

// Posts in a row across the view, each a short solid wall with a gap beside
// it, in a subsector walked before the room's walls: each post holds a clip
// range of its own until the room's walls close the gaps, and the count
// after that subsector is the posts and the two sentinels. Fillers, walked
// after the posts in the same subsector, close the gaps beside the first
// posts: each joins two ranges into one.
VanillaMapRecords Posts(int count, int fillers = 0) {
  MapMaker m;
  m.Sector(0, 128, 160);
  int first = 0;
  for (int i = 0; i < count; ++i) {
    int y = 2048 - count * 16 + i * 32;
    m.Wall(1000, y + 16, 1000, y, kSouth, 0);
  }
  for (int i = 0; i < fillers; ++i) {
    int y = 2048 - count * 16 + i * 32;
    m.Wall(1000, y + 32, 1000, y + 16, kSouth, 0);
  }
  m.Subsector(count + fillers, first);
  int room = static_cast<int>(m.records.segs.size());
  m.Wall(0, 0, 0, 4096, kNorth, 0);
  m.Wall(4096, 0, 0, 0, kWest, 0);
  m.Wall(0, 4096, 4096, 4096, kEast, 0);
  m.Wall(4096, 4096, 4096, 0, kSouth, 0);
  m.Subsector(4, room);
  // The posts' subsector lies west of x = 2000, in front of the eye.
  VanillaNode node;
  node.x = 2000;
  node.dx = 0;
  node.dy = 4096;
  const int16_t right_box[4] = {4096, 0, 2000, 4096}, left_box[4] = {4096, 0, 0, 2000};
  std::memcpy(node.box[0], right_box, sizeof right_box);
  std::memcpy(node.box[1], left_box, sizeof left_box);
  node.child[0] = kLeaf | 1;
  node.child[1] = kLeaf | 0;
  m.records.nodes.push_back(node);
  return m.records;
}

TEST(VanillaModel, SolidsegsCountsRangesAfterASubsector) {
  struct Case {
    int posts;
    int fillers;
    int solidsegs;
    Verdict verdict;
  };
  // A join leaves a dead entry at the end of the engine's list, and its test
  // counts up to that end: 31 posts and one filler hold 32 live ranges (30
  // ranges and the sentinels), yet the engine counts 33 and stops.
  const Case cases[] = {{5, 0, 7, Verdict::kOk},   {30, 0, 32, Verdict::kOk},        {31, 0, 33, Verdict::kSolidsegs},
                        {30, 1, 32, Verdict::kOk}, {31, 1, 33, Verdict::kSolidsegs}, {31, 3, 33, Verdict::kSolidsegs}};
  for (const Case& c : cases) {
    ViewCounts counts = View(Posts(c.posts, c.fillers), 0 + 8, 2048, 41, kEast);
    EXPECT_EQ(counts.solidsegs, c.solidsegs) << c.posts << " posts, " << c.fillers << " fillers";
    EXPECT_EQ(counts.verdict, c.verdict) << c.posts << " posts, " << c.fillers << " fillers";
  }
}

// Textures count only as none or some: a name starting with '-' and the
// first texture of the list (the engine's texture number 0) are none, so a
// joint named with either keeps no masked columns.
TEST(VanillaModel, FirstTextureIsNone) {
  VanillaResources resources;
  resources.have_textures = true;
  resources.texture_names = {"AASHITTY", "GRATE", "WALL"};
  resources.have_flats = true;
  resources.lump_names = {"F_START", "FLAT1", "CEIL1", "F_SKY1", "F_END"};
  struct Case {
    const char* middle;
    int openings;
  };
  const Case cases[] = {{"GRATE", 3 * 320}, {"grate", 3 * 320}, {"AASHITTY", 0}, {"-", 0}, {"-GRATE", 0}};
  for (const Case& c : cases) {
    VanillaMapRecords wide = Corridor(Cells(2, false), 64, 8192, c.middle);
    EXPECT_EQ(View(wide, 32, 4096, 41, kEast, ViewWindow(), resources).openings, c.openings) << c.middle;
  }
  // A name the list lacks stops the engine at level start.
  std::string error;
  EXPECT_FALSE(LoadVanillaMap(Corridor(Cells(2, false), 64, 8192, "NOPE"), resources, error));
  EXPECT_EQ(error, "texture \"NOPE\" of sidedef 0 is not in the archive");
}

// A smaller window or low detail has fewer columns: a wall that spans the
// window stores fewer openings.
TEST(VanillaModel, WindowSizeAndDetail) {
  VanillaMapRecords wide = Corridor(Cells(2, false), 64, 8192, "GRATE");
  struct Case {
    ViewWindow window;
    int columns;
  };
  const Case cases[] = {{{11, false}, 320}, {{10, false}, 320}, {{8, false}, 256},
                        {{3, false}, 96},   {{11, true}, 160},  {{8, true}, 128}};
  for (const Case& c : cases) {
    EXPECT_EQ(View(wide, 32, 4096, 41, kEast, c.window).openings, 3 * c.columns)
        << "size " << c.window.screen_size << (c.window.low_detail ? " low" : "");
  }
}

}  // namespace
