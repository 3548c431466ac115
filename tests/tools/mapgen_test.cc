// The map generator: its archives decode, and every map is one a builder
// may take as valid: indices in range, no linedefs that cross or touch,
// closed sectors whose linedefs face them, a first player's start in the
// first room. Also: the same seed gives the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "level/level.h"
#include "wad/wad.h"

namespace {

struct GeneratedMap {
  std::string name;
  std::vector<std::string> lump_names;
  std::vector<Thing> things;
  std::vector<Linedef> linedefs;
  std::vector<Sidedef> sidedefs;
  std::vector<Vertex> vertices;
  std::vector<Sector> sectors;
};

std::vector<uint8_t> Generate(const std::vector<std::string>& args) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/maps.wad";
  std::vector<std::string> full = args;
  full.push_back("-o");
  full.push_back(path);
  const ProgramResult result = RunProgram(BinaryDirectory() + "/kelnor-mapgen", full);
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  std::remove(path.c_str());
  std::remove(dir.c_str());
  return bytes;
}

/// Splits a PWAD into maps: a marker, then the lumps up to the next marker.
std::vector<GeneratedMap> DecodeArchive(const std::vector<uint8_t>& bytes) {
  std::vector<GeneratedMap> maps;
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "PWAD") {
    ADD_FAILURE() << "not a PWAD";
    return maps;
  }
  const uint32_t count = GetUint32(&bytes[4]), directory = GetUint32(&bytes[8]);
  if (directory + 16ull * count != bytes.size()) {
    ADD_FAILURE() << "the directory does not end the file";
    return maps;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = &bytes[directory + 16 * i];
    const uint32_t position = GetUint32(entry), size = GetUint32(entry + 4);
    const std::string name = LumpName(reinterpret_cast<const char*>(entry + 8));
    EXPECT_LE(position + static_cast<uint64_t>(size), directory) << name;
    const std::vector<uint8_t> data(bytes.begin() + position, bytes.begin() + position + size);
    if (IsMapMarker(reinterpret_cast<const char*>(entry + 8))) {
      EXPECT_EQ(size, 0u) << name;
      maps.emplace_back();
      maps.back().name = name;
      continue;
    }
    if (maps.empty()) {
      ADD_FAILURE() << name << " before the first map marker";
      continue;
    }
    GeneratedMap& map = maps.back();
    map.lump_names.push_back(name);
    const std::map<std::string, int> record_sizes = {{"THINGS", kThingSize},
                                                     {"LINEDEFS", kLinedefSize},
                                                     {"SIDEDEFS", kSidedefSize},
                                                     {"VERTEXES", kVertexSize},
                                                     {"SECTORS", kSectorSize}};
    if (record_sizes.count(name) != 0) {
      EXPECT_EQ(size % record_sizes.at(name), 0u) << name;
    }
    if (name == "THINGS") map.things = DecodeThings(data);
    if (name == "LINEDEFS") map.linedefs = DecodeLinedefs(data);
    if (name == "SIDEDEFS") map.sidedefs = DecodeSidedefs(data);
    if (name == "VERTEXES") map.vertices = DecodeVertices(data);
    if (name == "SECTORS") map.sectors = DecodeSectors(data);
  }
  return maps;
}

bool ZeroLength(const GeneratedMap& map, const Linedef& line) {
  const Vertex &a = map.vertices[line.start_vertex], &b = map.vertices[line.end_vertex];
  return a.x == b.x && a.y == b.y;
}

int Sign(int64_t v) { return (v > 0) - (v < 0); }

int64_t Cross(const Vertex& o, const Vertex& a, const Vertex& b) {
  return static_cast<int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<int64_t>(a.y - o.y) * (b.x - o.x);
}

bool Between(const Vertex& a, const Vertex& b, const Vertex& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

/// Two linedefs meet anywhere but at a vertex they share as an end point.
bool Meet(const GeneratedMap& map, const Linedef& l, const Linedef& m) {
  const int32_t lv[2] = {l.start_vertex, l.end_vertex}, mv[2] = {m.start_vertex, m.end_vertex};
  const Vertex &a = map.vertices[lv[0]], &b = map.vertices[lv[1]];
  const Vertex &c = map.vertices[mv[0]], &d = map.vertices[mv[1]];
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      if (lv[i] != mv[j]) continue;
      if (lv[1 - i] == mv[1 - j]) return true;  // the same two vertices
      const Vertex &s = map.vertices[lv[i]], &p = map.vertices[lv[1 - i]], &q = map.vertices[mv[1 - j]];
      const int64_t along =
          static_cast<int64_t>(p.x - s.x) * (q.x - s.x) + static_cast<int64_t>(p.y - s.y) * (q.y - s.y);
      return Cross(s, p, q) == 0 && along > 0;
    }
  }
  const int o1 = Sign(Cross(a, b, c)), o2 = Sign(Cross(a, b, d));
  const int o3 = Sign(Cross(c, d, a)), o4 = Sign(Cross(c, d, b));
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && Between(a, b, c)) || (o2 == 0 && Between(a, b, d)) || (o3 == 0 && Between(c, d, a)) ||
         (o4 == 0 && Between(c, d, b));
}

/// Ray casting against the linedefs that have the sector on one side only.
bool InsideSector(const GeneratedMap& map, int32_t sector, double x, double y) {
  bool inside = false;
  for (const Linedef& line : map.linedefs) {
    const int32_t right = map.sidedefs[line.right_side].sector;
    const int32_t left = line.left_side != kNoSidedef ? map.sidedefs[line.left_side].sector : -1;
    if ((right == sector) == (left == sector)) continue;
    const Vertex &a = map.vertices[line.start_vertex], &b = map.vertices[line.end_vertex];
    if ((a.y > y) == (b.y > y)) continue;
    const double cross_x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (cross_x > x) inside = !inside;
  }
  return inside;
}

void ExpectValidMap(const GeneratedMap& map) {
  SCOPED_TRACE(map.name);
  EXPECT_EQ(map.lump_names, (std::vector<std::string>{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"}));
  ASSERT_FALSE(map.linedefs.empty());
  ASSERT_FALSE(map.sectors.empty());
  const int32_t num_vertices = static_cast<int32_t>(map.vertices.size());
  const int32_t num_sides = static_cast<int32_t>(map.sidedefs.size());
  for (const Linedef& line : map.linedefs) {
    ASSERT_TRUE(line.start_vertex < num_vertices);
    ASSERT_TRUE(line.end_vertex < num_vertices);
    ASSERT_TRUE(line.right_side < num_sides);
    ASSERT_TRUE(line.left_side == kNoSidedef || line.left_side < num_sides);
    EXPECT_EQ((line.flags & kTwoSidedFlag) != 0, line.left_side != kNoSidedef);
  }
  for (const Sidedef& side : map.sidedefs) {
    ASSERT_TRUE(side.sector >= 0 && side.sector < static_cast<int32_t>(map.sectors.size()));
  }
  std::vector<const Linedef*> lines;
  for (const Linedef& line : map.linedefs) {
    if (!ZeroLength(map, line)) lines.push_back(&line);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t j = i + 1; j < lines.size(); ++j) {
      ASSERT_FALSE(Meet(map, *lines[i], *lines[j]))
          << "linedefs " << lines[i] - map.linedefs.data() << " and " << lines[j] - map.linedefs.data();
    }
  }
  // Closed sectors: walking every edge with its sector on the right, each
  // vertex is entered as often as it is left.
  std::map<std::pair<int32_t, int32_t>, int32_t> balance;
  for (const Linedef* line : lines) {
    const int32_t right = map.sidedefs[line->right_side].sector;
    --balance[{right, line->start_vertex}];
    ++balance[{right, line->end_vertex}];
    if (line->left_side != kNoSidedef) {
      const int32_t left = map.sidedefs[line->left_side].sector;
      ++balance[{left, line->start_vertex}];
      --balance[{left, line->end_vertex}];
    }
  }
  for (const auto& [key, count] : balance) {
    ASSERT_EQ(count, 0) << "sector " << key.first << " is open at vertex " << key.second;
  }
  // Each side faces its sector: a point just off the middle of the linedef
  // lies inside that sector.
  for (const Linedef* line : lines) {
    const Vertex &a = map.vertices[line->start_vertex], &b = map.vertices[line->end_vertex];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double nx = (b.y - a.y) / length * 0.25, ny = -(b.x - a.x) / length * 0.25;
    const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0;
    const size_t index = line - map.linedefs.data();
    ASSERT_TRUE(InsideSector(map, map.sidedefs[line->right_side].sector, mx + nx, my + ny))
        << "right side of linedef " << index;
    if (line->left_side != kNoSidedef) {
      ASSERT_TRUE(InsideSector(map, map.sidedefs[line->left_side].sector, mx - nx, my - ny))
          << "left side of linedef " << index;
    }
  }
  int32_t starts = 0;
  for (const Thing& thing : map.things) {
    if (thing.type != 1) continue;
    ++starts;
    EXPECT_TRUE(InsideSector(map, 0, thing.x, thing.y)) << "the first player's start is outside the first room";
  }
  EXPECT_EQ(starts, 1);
}

TEST(MapgenTest, MapsAreValid) {
  struct Case {
    std::vector<std::string> args;
    size_t maps;
  };
  const Case cases[] = {
      {{"--seed", "1", "--lines", "400"}, 1},
      {{"--seed", "2", "--lines", "400", "--shape", "turned"}, 1},
      {{"--seed", "3", "--lines", "400", "--shape", "tiled"}, 1},
      {{"--seed", "4", "--lines", "250", "--extreme"}, 1},
      {{"--seed", "5", "--lines", "250", "--shape", "turned", "--extreme"}, 1},
      {{"--seed", "6", "--lines", "4"}, 1},
      {{"--seed", "7", "--lines", "60", "--shape", "turned", "--maps", "3"}, 3},
      {{"--seed", "8", "--lines", "600", "--shape", "cells"}, 1},
      {{"--seed", "8", "--lines", "4", "--shape", "cells", "--maps", "2"}, 2},
      {{"--seed", "10", "--lines", "600", "--shape", "spiral"}, 1},
      {{"--seed", "10", "--lines", "4", "--shape", "spiral"}, 1},
      {{"--seed", "11", "--lines", "600", "--shape", "grid"}, 1},
      {{"--seed", "11", "--lines", "4", "--shape", "grid"}, 1},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const std::vector<GeneratedMap> maps = DecodeArchive(Generate(c.args));
    ASSERT_EQ(maps.size(), c.maps);
    for (size_t m = 0; m < maps.size(); ++m) {
      EXPECT_EQ(maps[m].name, "MAP0" + std::to_string(m + 1));
      ExpectValidMap(maps[m]);
    }
  }
}

TEST(MapgenTest, SizeAndReachFollowTheRequest) {
  for (const char* shape : {"rooms", "turned", "tiled"}) {
    SCOPED_TRACE(shape);
    const std::vector<GeneratedMap> maps =
        DecodeArchive(Generate({"--seed", "9", "--lines", "3000", "--shape", shape}));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_NEAR(static_cast<double>(maps[0].linedefs.size()), 3000, 600);
  }
  const std::vector<GeneratedMap> extreme = DecodeArchive(Generate({"--seed", "9", "--lines", "500", "--extreme"}));
  ASSERT_EQ(extreme.size(), 1u);
  int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (const Vertex& v : extreme[0].vertices) {
    min_x = std::min<int32_t>(min_x, v.x), max_x = std::max<int32_t>(max_x, v.x);
    min_y = std::min<int32_t>(min_y, v.y), max_y = std::max<int32_t>(max_y, v.y);
  }
  EXPECT_LT(min_x, -32700);
  EXPECT_GT(max_x, 32600);
  EXPECT_LT(min_y, -32700);
  EXPECT_GT(max_y, 32600);
}

TEST(MapgenTest, DirtyMapsCarryZeroLengthLinesAndUnusedVertices) {
  const std::vector<GeneratedMap> maps = DecodeArchive(Generate({"--seed", "11", "--lines", "600", "--dirty"}));
  ASSERT_EQ(maps.size(), 1u);
  const GeneratedMap& map = maps[0];
  ExpectValidMap(map);
  std::set<int32_t> used;
  int32_t zero_same = 0, zero_apart = 0;
  for (const Linedef& line : map.linedefs) {
    used.insert(line.start_vertex);
    used.insert(line.end_vertex);
    if (line.start_vertex == line.end_vertex)
      ++zero_same;
    else if (ZeroLength(map, line))
      ++zero_apart;
  }
  EXPECT_GT(zero_same, 0);
  EXPECT_GT(zero_apart, 0);  // two vertices on one point
  EXPECT_LT(used.size(), map.vertices.size());
}

TEST(MapgenTest, MapsHoldWhatTheBuilderMustHandle) {
  const std::vector<GeneratedMap> maps = DecodeArchive(Generate({"--seed", "12", "--lines", "4000"}));
  ASSERT_EQ(maps.size(), 1u);
  const GeneratedMap& map = maps[0];
  std::set<int32_t> types, specials, tags;
  int32_t self_referencing = 0, room_over_room = 0, two_sided = 0, no_middle = 0, sky = 0;
  for (const Linedef& line : map.linedefs) {
    types.insert(line.type);
    if (line.left_side == kNoSidedef) continue;
    ++two_sided;
    if (map.sidedefs[line.right_side].middle_texture[0] == '-') ++no_middle;
    if (map.sidedefs[line.right_side].sector == map.sidedefs[line.left_side].sector) {
      ++self_referencing;
      if (line.tag >= 900 && line.tag <= 999) ++room_over_room;
    }
  }
  for (const Sector& sector : map.sectors) {
    specials.insert(sector.special);
    if (sector.tag != 0) tags.insert(sector.tag);
    if (std::string(sector.ceiling_flat, strnlen(sector.ceiling_flat, 8)) == "F_SKY1") ++sky;
  }
  for (int32_t type : {1, 7, 8, 62, 88}) EXPECT_EQ(types.count(type), 1u) << "linedef type " << type;
  for (int32_t special : {1, 2, 3, 4, 8, 12, 13, 17}) EXPECT_EQ(specials.count(special), 1u) << "special " << special;
  EXPECT_GT(self_referencing, 0);
  EXPECT_GT(room_over_room, 0);
  EXPECT_GT(sky, 0);
  EXPECT_GT(no_middle * 2, two_sided);
  // Every tag a linedef uses outside 900..999 names a sector.
  for (const Linedef& line : map.linedefs) {
    if (line.tag != 0 && (line.tag < 900 || line.tag > 999)) {
      EXPECT_EQ(tags.count(line.tag), 1u) << line.tag;
    }
  }
}

// Cells maps are there to pass the original renderer's limits: some must hold
// far more distinct floor planes than its 128 visplanes, some a comb of posts
// (8 units wide) long enough to cut the screen into more than its 32 solid
// ranges, some a terrace of strips with floors above the eye, about as many
// as its 20,480 openings can clip across the screen (64 strips of 320 columns);
// closed and sky cells and pillars come with them.
TEST(MapgenTest, CellsMapsHoldMoreThanTheRendererHasRoomFor) {
  const std::vector<GeneratedMap> maps =
      DecodeArchive(Generate({"--seed", "3", "--lines", "1200", "--shape", "cells", "--maps", "6"}));
  ASSERT_EQ(maps.size(), 6u);
  size_t most_floors = 0;
  int32_t most_posts = 0, most_strips = 0, shut = 0, sky = 0, pillars = 0;
  for (const GeneratedMap& map : maps) {
    ExpectValidMap(map);
    // Maps with a fence keep to fewer lines than asked.
    EXPECT_GT(map.linedefs.size(), 500u) << map.name;
    EXPECT_LT(map.linedefs.size(), 1450u) << map.name;
    std::set<std::string> floors;
    int32_t strips = 0;
    for (const Sector& sector : map.sectors) {
      if (sector.floor_height > 41) ++strips;
      floors.insert(std::to_string(sector.floor_height) + " " +
                    std::string(sector.floor_flat, strnlen(sector.floor_flat, 8)) + " " + std::to_string(sector.light));
      if (sector.ceiling_height == sector.floor_height) ++shut;
      if (std::string(sector.ceiling_flat, strnlen(sector.ceiling_flat, 8)) == "F_SKY1") ++sky;
    }
    most_floors = std::max(most_floors, floors.size());
    most_strips = std::max(most_strips, strips);
    int32_t post_walls = 0;
    for (const Linedef& line : map.linedefs) {
      if (line.left_side != kNoSidedef) continue;
      const Vertex &a = map.vertices[line.start_vertex], &b = map.vertices[line.end_vertex];
      const int32_t length = std::abs(b.x - a.x) + std::abs(b.y - a.y);
      if (length == 8) ++post_walls;
      if (length == 16) ++pillars;
    }
    most_posts = std::max(most_posts, post_walls / 4);
  }
  EXPECT_GT(most_floors, 128u);
  EXPECT_GT(most_posts, 40);
  EXPECT_GE(most_strips, 62);
  EXPECT_GT(shut, 0);
  EXPECT_GT(sky, 0);
  EXPECT_GT(pillars, 0);
}

TEST(MapgenTest, SameSeedSameBytes) {
  const std::vector<std::string> args = {"--seed", "77", "--lines", "500", "--shape", "turned", "--maps", "2"};
  const std::vector<uint8_t> first = Generate(args);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(Generate(args), first);
  EXPECT_NE(Generate({"--seed", "78", "--lines", "500", "--shape", "turned", "--maps", "2"}), first);
}

TEST(MapgenTest, RejectsABadCommandLine) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--lines", "400"},
                                                                                    {"--shape", "round", "-o", "x.wad"},
                                                                                    {"--lines", "0", "-o", "x.wad"},
                                                                                    {"--maps", "100", "-o", "x.wad"},
                                                                                    {"--seed", "-1", "-o", "x.wad"}}) {
    const ProgramResult result = RunProgram(BinaryDirectory() + "/kelnor-mapgen", args);
    EXPECT_EQ(result.status, 1) << args[0] << " " << args[1];
    EXPECT_NE(result.err.find("usage:"), std::string::npos);
  }
}

}  // namespace
