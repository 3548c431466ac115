// The map checker, run as a program on tiny archives made here: hand-made
// maps with correct nodes pass, damaged copies of them are found out, and the
// builder's own output passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "level/level.h"
#include "version.h"

namespace {

constexpr uint16_t kLeaf = 0x8000;

// A zero-padded name field; eight characters fill it with no terminator.
void SetName(char (&field)[8], const char* name) {
  std::memset(field, 0, 8);
  std::memcpy(field, name, std::min<size_t>(std::strlen(name), 8));
}

Sidedef Side(int16_t sector, const char* middle = "STONE") {
  Sidedef side = {};
  SetName(side.upper_texture, "-");
  SetName(side.lower_texture, "-");
  SetName(side.middle_texture, middle);
  side.sector = sector;
  return side;
}

Sector Room() {
  Sector sector = {0, 128, {}, {}, 160, 0, 0};
  SetName(sector.floor_flat, "FLOOR4_8");
  SetName(sector.ceiling_flat, "CEIL3_5");
  return sector;
}

// A map with every lump a built map has, kept as records so that a test can
// damage any of them.
struct CheckedMap {
  std::vector<Vertex> vertices;
  std::vector<Linedef> linedefs;
  std::vector<Sidedef> sidedefs;
  std::vector<Sector> sectors;
  std::vector<SegRecord> segs;
  std::vector<SubsectorRecord> subsectors;
  std::vector<NodeRecord> nodes;
  int16_t origin_x = 0, origin_y = 0, columns = 0, rows = 0;
  std::vector<std::vector<int16_t>> block_lines;  ///< per block, row by row
};

std::vector<uint8_t> Words(const std::vector<int16_t>& words) {
  std::vector<uint8_t> bytes(2 * words.size());
  for (size_t i = 0; i < words.size(); ++i) PutInt16(&bytes[2 * i], words[i]);
  return bytes;
}

std::vector<uint8_t> BlockmapLump(const CheckedMap& map) {
  std::vector<int16_t> words = {map.origin_x, map.origin_y, map.columns, map.rows};
  std::vector<int16_t> lists;
  size_t first_list = 4 + map.block_lines.size();
  for (const std::vector<int16_t>& lines : map.block_lines) {
    words.push_back(static_cast<int16_t>(first_list + lists.size()));
    lists.push_back(0);
    lists.insert(lists.end(), lines.begin(), lines.end());
    lists.push_back(-1);
  }
  words.insert(words.end(), lists.begin(), lists.end());
  return Words(words);
}

// The map's lumps in the engine's order, an all-zero REJECT of the right size.
std::vector<LumpSpec> MapLumps(const CheckedMap& map, const std::string& marker = "MAP01") {
  size_t sectors = map.sectors.size();
  return {{marker, {}},
          {"THINGS", EncodeThings({{64, 64, 0, 1, 7}})},
          {"LINEDEFS", EncodeLinedefs(map.linedefs)},
          {"SIDEDEFS", EncodeSidedefs(map.sidedefs)},
          {"VERTEXES", EncodeVertices(map.vertices)},
          {"SEGS", EncodeSegs(map.segs)},
          {"SSECTORS", EncodeSubsectors(map.subsectors)},
          {"NODES", EncodeNodes(map.nodes)},
          {"SECTORS", EncodeSectors(map.sectors)},
          {"REJECT", std::vector<uint8_t>((sectors * sectors + 7) / 8, 0)},
          {"BLOCKMAP", BlockmapLump(map)}};
}

std::vector<uint8_t>& Lump(std::vector<LumpSpec>& lumps, const std::string& name) {
  for (LumpSpec& lump : lumps)
    if (lump.first == name) return lump.second;
  ADD_FAILURE() << "no lump " << name;
  return lumps[0].second;
}

// A triangle room of one sector: a wall up the y axis, a diagonal wall and a
// floor wall. The tree is one node on the first wall, that wall alone as
// subsector 0 on the left, the two others as subsector 1 on the right. The
// diagonal meets block (1,1) only at its corner (128,128).
CheckedMap Triangle() {
  CheckedMap map;
  map.vertices = {{0, 0}, {0, 256}, {256, 0}};
  map.linedefs = {{0, 1, 1, 0, 0, 0, kNoSidedef}, {1, 2, 1, 0, 0, 1, kNoSidedef}, {2, 0, 1, 0, 0, 2, kNoSidedef}};
  map.sidedefs = {Side(0), Side(0), Side(0)};
  map.sectors = {Room()};
  map.segs = {{0, 1, 16384, 0, 0, 0}, {1, 2, 57344, 1, 0, 0}, {2, 0, 32768, 2, 0, 0}};
  map.subsectors = {{1, 0}, {2, 1}};
  map.nodes = {{0, 0, 0, 256, {256, 0, 0, 256}, {256, 0, 0, 0}, kLeaf | 1, kLeaf | 0}};
  map.columns = map.rows = 3;
  map.block_lines = {{0, 2}, {1, 2}, {1, 2}, {0, 1}, {1}, {}, {0, 1}, {}, {}};
  return map;
}

// A square room of two sectors, split at x = 128 by a two-sided line with no
// middle textures. Partitions at x = 127 and x = 129 leave a strip that holds
// both sides of that line: subsector 1, which takes the right side's sector
// from its first seg, as the builder's rules allow.
CheckedMap Strip() {
  CheckedMap map;
  map.vertices = {{0, 0},   {0, 256},   {128, 256}, {256, 256}, {256, 0},
                  {128, 0}, {127, 256}, {129, 256}, {129, 0},   {127, 0}};
  map.linedefs = {{0, 1, 1, 0, 0, 0, kNoSidedef},   {1, 2, 1, 0, 0, 1, kNoSidedef}, {2, 3, 1, 0, 0, 2, kNoSidedef},
                  {3, 4, 1, 0, 0, 3, kNoSidedef},   {4, 5, 1, 0, 0, 4, kNoSidedef}, {5, 0, 1, 0, 0, 5, kNoSidedef},
                  {5, 2, kTwoSidedFlag, 0, 0, 6, 7}};
  map.sidedefs = {Side(0), Side(0), Side(1), Side(1), Side(1), Side(0), Side(1, "-"), Side(0, "-")};
  map.sectors = {Room(), Room()};
  map.segs = {// subsector 0: x 0..127, sector 0
              {0, 1, 16384, 0, 0, 0},
              {1, 6, 0, 1, 0, 0},
              {9, 0, 32768, 5, 0, 1},
              // subsector 1: the strip x 127..129
              {5, 2, 16384, 6, 0, 0},
              {2, 5, 49152, 6, 1, 0},
              {6, 2, 0, 1, 0, 127},
              {2, 7, 0, 2, 0, 0},
              {8, 5, 32768, 4, 0, 127},
              {5, 9, 32768, 5, 0, 0},
              // subsector 2: x 129..256, sector 1
              {7, 3, 0, 2, 0, 1},
              {3, 4, 49152, 3, 0, 0},
              {4, 8, 32768, 4, 0, 0}};
  map.subsectors = {{3, 0}, {6, 3}, {3, 9}};
  map.nodes = {{129, 0, 0, 256, {256, 0, 129, 256}, {256, 0, 127, 129}, kLeaf | 2, kLeaf | 1},
               {127, 0, 0, 256, {256, 0, 127, 256}, {256, 0, 0, 127}, 0, kLeaf | 0}};
  map.columns = map.rows = 3;
  map.block_lines = {{0, 5}, {4, 5, 6}, {3, 4}, {0}, {6}, {3}, {0, 1}, {1, 2, 6}, {2, 3}};
  return map;
}

// The rooms of Strip() without the strip, after cuts that left the split
// vertex of their common wall (a two-sided line with middle textures) off
// that wall at (x, y), west of it and north of y = 128, as repeated cuts by
// one partition line do. The root cuts at y = 128; each half is then divided
// along a piece of the wall's left side, so that subsectors 0 (north-west)
// and 2 (south-west) follow the drifted pieces and subsectors 1 and 3 take
// the strip between them and the wall. The two southern pieces reach y - 128
// units past the root's line.
CheckedMap DriftedHalves(int16_t x, int16_t y) {
  CheckedMap map;
  map.vertices = {{0, 0}, {0, 256}, {128, 256}, {256, 256}, {256, 0}, {128, 0}, {x, y}, {0, 128}, {256, 128}};
  map.linedefs = Strip().linedefs;
  map.sidedefs = {Side(0), Side(0), Side(1), Side(1), Side(1), Side(0), Side(1), Side(0)};
  map.sectors = {Room(), Room()};
  auto offset = [](int dx, int dy) { return int16_t(std::hypot(dx, dy)); };
  map.segs = {// subsector 0: north-west
              {2, 6, 49152, 6, 1, 0},
              {7, 1, 16384, 0, 0, 128},
              {1, 2, 0, 1, 0, 0},
              // subsector 1: north-east
              {6, 2, 16384, 6, 0, offset(128 - x, y)},
              {2, 3, 0, 2, 0, 0},
              {3, 8, 49152, 3, 0, 0},
              // subsector 2: south-west
              {6, 5, 49152, 6, 1, offset(128 - x, 256 - y)},
              {5, 0, 32768, 5, 0, 0},
              {0, 7, 16384, 0, 0, 0},
              // subsector 3: south-east
              {5, 6, 16384, 6, 0, 0},
              {8, 4, 49152, 3, 0, 128},
              {4, 5, 32768, 4, 0, 0}};
  map.subsectors = {{3, 0}, {3, 3}, {3, 6}, {3, 9}};
  map.nodes = {
      {128, 256, int16_t(x - 128), int16_t(y - 256), {256, 128, 0, 128}, {256, 128, x, 256}, kLeaf | 0, kLeaf | 1},
      {x, y, int16_t(128 - x), int16_t(-y), {y, 0, 0, 128}, {y, 0, x, 256}, kLeaf | 2, kLeaf | 3},
      {0, 128, 256, 0, {y, 0, 0, 256}, {256, 128, 0, 256}, 1, 0}};
  map.columns = map.rows = 3;
  map.block_lines = Strip().block_lines;
  return map;
}

ProgramResult Check(const std::vector<LumpSpec>& lumps, std::vector<std::string> maps = {}) {
  std::string path = WriteTempFile(BuildWadBytes("PWAD", lumps), "in.wad");
  maps.insert(maps.begin(), path);
  return RunCheckBinary(maps);
}

TEST(Check, HandMadeMapsPass) {
  ProgramResult triangle = Check(MapLumps(Triangle()));
  EXPECT_EQ(triangle.status, 0) << triangle.out << triangle.err;
  EXPECT_EQ(triangle.out,
            "MAP01: ok (segs 3, subsectors 2, nodes 1, points 3, 0 in another sector (0.00%))\n"
            "checked 1 maps: 0 with faults\n");
  // Two of the strip's points lie on the left sector's side of the shared
  // strip; they are told apart from faults.
  ProgramResult strip = Check(MapLumps(Strip()));
  EXPECT_EQ(strip.status, 0) << strip.out << strip.err;
  EXPECT_EQ(strip.out,
            "MAP01: ok (segs 12, subsectors 3, nodes 2, points 12, 2 in another sector (16.67%); exceptions: 2 "
            "points in a subsector that both sides of a two-sided line share)\n"
            "checked 1 maps: 0 with faults\n");
}

struct Damage {
  const char* what;
  std::function<void(CheckedMap&)> change_map;
  std::function<void(std::vector<LumpSpec>&)> change_lumps;
  const char* fault;                 ///< a part of the fault expected on the map's line
  const char* severity = "visible";  ///< what the engine does with it
};

void ShiftBlockOffset(std::vector<LumpSpec>& lumps, int block) {
  std::vector<uint8_t>& blockmap = Lump(lumps, "BLOCKMAP");
  PutInt16(&blockmap[8 + 2 * block], GetInt16(&blockmap[8 + 2 * block]) + 1);
}

TEST(Check, DamagedTriangleIsAFaultOfItsSeverity) {
  auto none = [](auto&) {};
  const std::vector<Damage> damages = {
      {"swapped node children", [](CheckedMap& m) { std::swap(m.nodes[0].right_child, m.nodes[0].left_child); }, none,
       "units on the wrong side of node 0"},
      {"box that misses a vertex", [](CheckedMap& m) { m.nodes[0].right_box[3] = 255; }, none,
       "seg 1 of subsector 1 has an end (256,0) outside the right box of node 0"},
      // A split vertex off its linedef is imprecision, but this one leaves
      // parts of both walls without segs.
      {"split vertex moved off its linedef",
       [](CheckedMap& m) {
         m.vertices.push_back({100, 100});
         m.segs[1].end = m.segs[2].start = 3;
       },
       none, "gap of 181.02 units on the right side of linedef 1 at 181.02"},
      {"seg ending on a vertex of another linedef", [](CheckedMap& m) { m.segs[1].end = 0; }, none,
       "seg 1 vertex 0 lies 181.02 units off linedef 1"},
      {"seg start moved along its linedef",
       [](CheckedMap& m) {
         m.vertices.push_back({200, 0});
         m.segs[2].start = 3;
       },
       none, "gap of 56.00 units on the right side of linedef 2 at 0.00"},
      // Seg 2 turned round: its line now has the rest of subsector 1 on its left.
      {"subsector not convex",
       [](CheckedMap& m) {
         m.segs[2].start = 0;
         m.segs[2].end = 2;
       },
       none, "subsector 1: seg 1 has an end 256.00 units left of seg 2"},
      {"seg angle", [](CheckedMap& m) { m.segs[1].angle = 0; }, none, "seg 1 has angle 0, its direction gives 57344"},
      {"seg offset", [](CheckedMap& m) { m.segs[2].offset = 40; }, none, "seg 2 has offset 40"},
      {"seg vertex out of range", [](CheckedMap& m) { m.segs[0].end = 9; }, none, "seg 0 uses vertex 9 of 3", "fatal"},
      {"child index out of range", [](CheckedMap& m) { m.nodes[0].right_child = kLeaf | 7; }, none,
       "node 0 right child names subsector 7 of 2", "fatal"},
      {"child node not before its parent", [](CheckedMap& m) { m.nodes[0].left_child = 0; }, none,
       "node 0 left child is node 0, not an earlier one", "fatal"},
      {"a subsector named twice and another never", [](CheckedMap& m) { m.nodes[0].left_child = kLeaf | 1; }, none,
       "subsector 0 is not reached from the root"},
      {"subsector past the segs", [](CheckedMap& m) { m.subsectors[1].num_segs = 5; }, none,
       "subsector 1 holds segs 1..5 of 3", "fatal"},
      {"shifted blockmap offset of a list that starts with linedef 0", none,
       [](std::vector<LumpSpec>& l) { ShiftBlockOffset(l, 0); }, "linedef 0 crosses block (0,0) but is not listed"},
      {"shifted blockmap offset into a list's end", none, [](std::vector<LumpSpec>& l) { ShiftBlockOffset(l, 5); },
       "block (2,1) list at word 33 starts with -1, not 0"},
      {"line listed in a block it misses", [](CheckedMap& m) { m.block_lines[8].push_back(0); }, none,
       "block (2,2) lists linedef 0, which does not touch it", "minor"},
      {"REJECT of the wrong size", none, [](std::vector<LumpSpec>& l) { Lump(l, "REJECT").push_back(0); },
       "REJECT is 2 bytes, 1 sectors need 1", "minor"},
      {"REJECT too short", none, [](std::vector<LumpSpec>& l) { Lump(l, "REJECT").clear(); },
       "REJECT is 0 bytes, 1 sectors need 1"},
      {"partial SEGS record", none, [](std::vector<LumpSpec>& l) { Lump(l, "SEGS").push_back(0); },
       "SEGS size 37 is not a multiple of 12", "minor"},
      {"empty NODES", none, [](std::vector<LumpSpec>& l) { Lump(l, "NODES").clear(); }, "no nodes for 2 subsectors",
       "fatal"},
      {"no SSECTORS lump", none, [](std::vector<LumpSpec>& l) { l.erase(l.begin() + 6); }, "no SSECTORS lump", "fatal"},
  };
  for (const Damage& damage : damages) {
    CheckedMap map = Triangle();
    damage.change_map(map);
    std::vector<LumpSpec> lumps = MapLumps(map);
    damage.change_lumps(lumps);
    const bool minor = std::string(damage.severity) == "minor";
    ProgramResult result = Check(lumps);
    EXPECT_EQ(result.status, minor ? 0 : 1) << damage.what << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find(damage.fault), std::string::npos) << damage.what << "\n" << result.out;
    if (minor) {
      // Minor faults are named, but count only under --strict.
      EXPECT_EQ(result.out.rfind("MAP01: MINOR: ", 0), 0u) << damage.what << "\n" << result.out;
      EXPECT_NE(result.out.find("\nchecked 1 maps: 0 with faults, 1 with minor faults only\n"), std::string::npos)
          << damage.what;
      ProgramResult strict = Check(lumps, {"--strict"});
      EXPECT_EQ(strict.status, 1) << damage.what;
      EXPECT_EQ(strict.out.rfind("MAP01: FAULT: minor: ", 0), 0u) << damage.what << "\n" << strict.out;
    } else {
      EXPECT_EQ(result.out.rfind("MAP01: FAULT: ", 0), 0u) << damage.what << "\n" << result.out;
      EXPECT_NE(result.out.find(std::string(damage.severity) + ": "), std::string::npos) << damage.what << "\n"
                                                                                         << result.out;
      EXPECT_NE(result.out.find("\nchecked 1 maps: 1 with faults\n"), std::string::npos) << damage.what;
    }
  }
}

TEST(Check, SubsectorSpanningTwoSectorsIsAFault) {
  // With middle textures the two sides may not share the strip.
  CheckedMap map = Strip();
  map.sidedefs[6] = Side(1);
  map.sidedefs[7] = Side(0);
  ProgramResult result = Check(MapLumps(map));
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_EQ(result.out.rfind("MAP01: FAULT: visible: the point (127.50,255.00) beside seg 5 of sector 0 lies in "
                             "subsector 1 "
                             "of sector 1 (and 1 more like it) (",
                             0),
            0u)
      << result.out;
}

TEST(Check, LeewayThatIsNoFault) {
  const std::vector<std::pair<std::function<void(CheckedMap&)>, const char*>> cases = {
      // The diagonal meets block (1,1) in one point; a builder clipping with
      // truncated coordinates may list it there or not.
      {[](CheckedMap& m) { m.block_lines[4].clear(); },
       "imprecision: 1 corner or edge touch of blocks listed otherwise)"},
      // Tag 999 turns the seg by its sidedef's x offset in degrees, here
      // 45 degrees past a full turn.
      {[](CheckedMap& m) {
         m.linedefs[1].tag = 999;
         m.sidedefs[1].x_offset = 45;
         m.segs[1].angle = 0;
       },
       "MAP01: ok (segs 3, subsectors 2, nodes 1, points 3, 0 in another sector (0.00%))\n"},
      {[](CheckedMap& m) { m.segs[1].angle += 100; }, "imprecision: 1 seg angle up to 100 units off their direction)"},
  };
  for (const auto& [change, expected] : cases) {
    CheckedMap map = Triangle();
    change(map);
    ProgramResult result = Check(MapLumps(map));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
  }
}

TEST(Check, DriftedSplitVerticesAreImprecision) {
  // Ten units off the wall: the drift, the southern pieces 5 units past the
  // root's line and the points beside the wall that land across the drifted
  // pieces are all sized, none is a fault.
  ProgramResult drifted = Check(MapLumps(DriftedHalves(118, 133)));
  EXPECT_EQ(drifted.status, 0) << drifted.out;
  EXPECT_EQ(drifted.out,
            "MAP01: ok (segs 12, subsectors 4, nodes 3, points 12, 2 in another sector (16.67%); imprecision: 1 split "
            "vertex up to 10.00 units off their linedef, 2 seg ends up to 5.00 units past a partition line, 2 points "
            "misplaced by drifted split vertices)\n"
            "checked 1 maps: 0 with faults\n");
  // Five units off the wall but 14 past the root's line: more than the drift
  // and the usual leeway, so the pieces lie on the wrong side; by less than a
  // player's radius, which the engine does not show.
  ProgramResult past = Check(MapLumps(DriftedHalves(123, 142)));
  EXPECT_EQ(past.status, 0) << past.out;
  EXPECT_EQ(past.out.rfind("MAP01: MINOR: seg 6 of subsector 2 has an end (123,142) 14.00 units on the wrong side of "
                           "node 2 (and 1 more like it) (",
                           0),
            0u)
      << past.out;
  // Twenty past the line: visible.
  ProgramResult further = Check(MapLumps(DriftedHalves(123, 148)));
  EXPECT_EQ(further.status, 1) << further.out;
  EXPECT_EQ(further.out.rfind("MAP01: FAULT: visible: seg 6 of subsector 2 has an end (123,148) 20.00 units on the "
                              "wrong side of node 2",
                              0),
            0u)
      << further.out;
}

// The triangle's diagonal x + y = 256 cut at a split vertex beside it: at
// (128, 129) it lies 1/sqrt(2) = 0.71 units off, where rounding both
// coordinates to the nearest unit may put it; at (128, 130) 1.41 units off.
CheckedMap CutDiagonal(int16_t y) {
  CheckedMap map = Triangle();
  map.vertices.push_back({128, y});
  // The end piece starts sqrt(128^2 + (256 - y)^2) from the diagonal's start.
  const int16_t offset = y == 129 ? 180 : 179;
  map.segs = {map.segs[0], {1, 3, 57344, 1, 0, 0}, {3, 2, 57344, 1, 0, offset}, map.segs[2]};
  map.subsectors = {{1, 0}, {3, 1}};
  return map;
}

TEST(Check, StrictHoldsSplitVerticesToRoundingOffTheirLinedef) {
  const struct {
    int16_t y;
    bool strict;
    int status;
    const char* line;  ///< the start of the map's line, or a part of it
  } cases[] = {
      {129, false, 0, "MAP01: ok (segs 4, subsectors 2, nodes 1, points 4, 0 in another sector (0.00%))\n"},
      {129, true, 0,
       "MAP01: ok (segs 4, subsectors 2, nodes 1, points 4, 0 in another sector (0.00%); imprecision: 1 split "
       "vertex up to 0.71 units off their linedef)\n"},
      {130, false, 0,
       "MAP01: ok (segs 4, subsectors 2, nodes 1, points 4, 0 in another sector (0.00%); imprecision: 1 split "
       "vertex up to 1.41 units off their linedef)\n"},
      {130, true, 1,
       "MAP01: FAULT: visible: split vertex 3 lies 1.41 units off its linedef (segs 4, subsectors 2, nodes 1, points "
       "4, 0 in "
       "another sector (0.00%); imprecision: 1 split vertex up to 1.41 units off their linedef)\n"},
  };
  for (const auto& c : cases) {
    const std::string path = WriteTempFile(BuildWadBytes("PWAD", MapLumps(CutDiagonal(c.y))), "in.wad");
    std::vector<std::string> args = {path};
    if (c.strict) args.insert(args.begin(), "--strict");
    const ProgramResult result = RunCheckBinary(args);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    EXPECT_EQ(result.out.rfind(c.line, 0), 0u) << c.y << (c.strict ? " strict\n" : "\n") << result.out;
  }
}

TEST(Check, ChecksTheNamedMapsOfTheArchive) {
  CheckedMap broken = Triangle();
  broken.segs[1].angle = 0;
  std::vector<LumpSpec> lumps = MapLumps(Triangle(), "E1M1");
  std::vector<LumpSpec> second = MapLumps(broken, "E1M2");
  lumps.insert(lumps.end(), second.begin(), second.end());
  lumps.push_back({"ENDOOM", {1, 2, 3}});
  ProgramResult all = Check(lumps);
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out.rfind("E1M1: ok (", 0), 0u) << all.out;
  EXPECT_NE(all.out.find("\nE1M2: FAULT: "), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("\nchecked 2 maps: 1 with faults\n"), std::string::npos) << all.out;
  ProgramResult first = Check(lumps, {"e1m1"});
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(first.out.find("E1M2"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\nchecked 1 maps: 0 with faults\n"), std::string::npos) << first.out;
}

TEST(Check, TextAndHexenMapsAreNamedAndSkipped) {
  std::vector<LumpSpec> lumps = {{"MAP01", {}}, {"TEXTMAP", {'x'}}, {"ENDMAP", {}}};
  ProgramResult udmf = Check(lumps);
  EXPECT_EQ(udmf.status, 0) << udmf.out << udmf.err;
  EXPECT_EQ(udmf.out,
            "MAP01: skipped: it is in the UDMF format (TEXTMAP), which kelnor-check does not judge\n"
            "checked 0 maps: 0 with faults; 1 skipped\n");
  std::vector<LumpSpec> hexen = MapLumps(Triangle(), "MAP02");
  hexen.push_back({"BEHAVIOR", {0}});
  lumps.insert(lumps.end(), hexen.begin(), hexen.end());
  std::vector<LumpSpec> third = MapLumps(Triangle(), "MAP03");
  lumps.insert(lumps.end(), third.begin(), third.end());
  ProgramResult mixed = Check(lumps);
  EXPECT_EQ(mixed.status, 0) << mixed.out << mixed.err;
  EXPECT_NE(mixed.out.find("\nMAP02: skipped: it is in the Hexen format (BEHAVIOR), which kelnor-check does not "
                           "judge\nMAP03: ok ("),
            std::string::npos)
      << mixed.out;
  EXPECT_NE(mixed.out.find("\nchecked 1 maps: 0 with faults; 2 skipped\n"), std::string::npos) << mixed.out;
  // Named on the command line, a skipped map still says why.
  ProgramResult named = Check(lumps, {"map01"});
  EXPECT_EQ(named.out.rfind("MAP01: skipped: ", 0), 0u) << named.out << named.err;
}

TEST(Check, UsageAndUnreadableArchivesEndWithStatusTwo) {
  std::string good = WriteTempFile(BuildWadBytes("PWAD", MapLumps(Triangle())), "good.wad");
  std::string not_wad = WriteTempFile({'J', 'U', 'N', 'K', 0, 0, 0, 0, 0, 0, 0, 0}, "junk.wad");
  std::vector<uint8_t> short_directory = BuildWadBytes("IWAD", {});
  PutUint32(&short_directory[4], 3);  // three records that the file does not hold
  std::string cut = WriteTempFile(short_directory, "cut.wad");
  const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
      {{}, "usage: kelnor-check [options] in.wad [MAP...]"},
      {{"--strictly", good}, "kelnor-check: unknown option --strictly\nusage: "},
      {{good, "MAP01", "-h"}, "kelnor-check: unknown option -h\n"},
      {{"/nonexistent/in.wad"}, "cannot open /nonexistent/in.wad"},
      {{not_wad}, "is not a WAD archive"},
      {{cut}, "has a directory beyond the end of the file"},
      {{good, "MAP02"}, "has no map MAP02"},
  };
  for (const auto& [args, message] : cases) {
    ProgramResult result = RunCheckBinary(args);
    EXPECT_EQ(result.status, 2) << message;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << message;
  }
}

#ifndef KELNOR_SANITIZED  // the sanitizers' runtime cannot start under the limit
TEST(Check, RunningOutOfMemoryEndsWithItsOwnMessageAndStatusTwo) {
  const std::string archive = "/usr/share/games/doom/freedoom2.wad";
  if (!FileExists(archive)) GTEST_SKIP() << archive << " is not installed";
  ProgramResult result = RunProgram(
      "/bin/sh", {"-c", "ulimit -v 20000; exec \"$0\" \"$1\"", BinaryDirectory() + "/kelnor-check", archive});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("kelnor-check: out of memory\n"), std::string::npos) << result.err;
}
#endif

TEST(Check, HelpAndVersionEndAtOnceWithStatusZero) {
  const ProgramResult help = RunCheckBinary({"--help", "/nonexistent/in.wad"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kelnor-check [options] in.wad [MAP...]\n", 0), 0u) << help.out;
  for (const char* option : {"--strict", "--help", "--version", "--"})
    EXPECT_NE(help.out.find(option), std::string::npos);
  EXPECT_EQ(help.err, "");
  const ProgramResult version = RunCheckBinary({"/nonexistent/in.wad", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "kelnor-check " KELNOR_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(Check, ArchiveNamedAfterTheEndOfOptionsMayBeginWithAHyphen) {
  const std::string dir = MakeTempDir();
  std::filesystem::copy_file(WriteTempFile(BuildWadBytes("PWAD", MapLumps(Triangle())), "t.wad"), dir + "/-t.wad");
  const ProgramResult result = RunProgram(BinaryDirectory() + "/kelnor-check", {"--", "-t.wad", "map01"}, dir);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("checked 1 maps: 0 with faults\n"), std::string::npos) << result.out;
}

// The editor's part of a map: the builder makes the rest.
std::vector<LumpSpec> EditorLumps(const CheckedMap& map, const std::string& marker) {
  return {{marker, {}},
          {"THINGS", EncodeThings({{64, 64, 0, 1, 7}})},
          {"LINEDEFS", EncodeLinedefs(map.linedefs)},
          {"SIDEDEFS", EncodeSidedefs(map.sidedefs)},
          {"VERTEXES", EncodeVertices(map.vertices)},
          {"SECTORS", EncodeSectors(map.sectors)}};
}

TEST(Check, BuilderOutputPasses) {
  // Rooms of two sectors split straight and slanted, and a room with a
  // diamond pillar whose slanted partitions cut the outer walls at points
  // that are not whole.
  CheckedMap slanted;
  slanted.vertices = {{0, 0}, {0, 256}, {256, 256}, {256, 0}};
  slanted.linedefs = {{0, 1, 1, 0, 0, 0, kNoSidedef},
                      {1, 2, 1, 0, 0, 1, kNoSidedef},
                      {2, 3, 1, 0, 0, 2, kNoSidedef},
                      {3, 0, 1, 0, 0, 3, kNoSidedef},
                      {0, 2, kTwoSidedFlag, 0, 0, 4, 5}};
  slanted.sidedefs = {Side(0), Side(0), Side(1), Side(1), Side(1, "-"), Side(0, "-")};
  slanted.sectors = {Room(), Room()};
  CheckedMap halves;
  halves.vertices = {{0, 0}, {0, 256}, {128, 256}, {256, 256}, {256, 0}, {128, 0}};
  halves.linedefs = Strip().linedefs;
  halves.sidedefs = Strip().sidedefs;
  halves.sectors = {Room(), Room()};
  CheckedMap pillar;
  pillar.vertices = {{0, 0}, {0, 512}, {512, 512}, {512, 0}, {256, 150}, {362, 256}, {256, 362}, {150, 256}};
  for (uint16_t i = 0; i < 4; ++i) {
    pillar.linedefs.push_back({i, uint16_t((i + 1) % 4), 1, 0, 0, i, kNoSidedef});
    pillar.linedefs.push_back({uint16_t(4 + i), uint16_t(4 + (i + 1) % 4), 1, 0, 0, uint16_t(4 + i), kNoSidedef});
  }
  pillar.sidedefs.assign(8, Side(0));
  pillar.sectors = {Room()};
  std::vector<LumpSpec> lumps = EditorLumps(halves, "MAP01");
  for (const auto& [map, marker] : {std::pair{slanted, "MAP02"}, std::pair{pillar, "MAP03"}}) {
    std::vector<LumpSpec> more = EditorLumps(map, marker);
    lumps.insert(lumps.end(), more.begin(), more.end());
  }
  std::string dir = MakeTempDir();
  std::string input = WriteTempFile(BuildWadBytes("PWAD", lumps), "editor.wad");
  ProgramResult build = RunKelnorBinary({"-noprog", input, dir + "/built.wad"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  ProgramResult check = RunCheckBinary({"--strict", dir + "/built.wad"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("\nchecked 3 maps: 0 with faults\n"), std::string::npos) << check.out;
}

}  // namespace
