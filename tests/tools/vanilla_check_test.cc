// kelnor-check --vanilla as a program: the scan's line, the dump file, the
// single view, the exit status, and rows that do not depend on the number of
// threads. Maps are written as an editor writes them and built by kelnor.
// Also kelnor -vanilla: its report is the checker's, its markers, its tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/map_builder.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "level/level.h"

namespace {

// A sector of the test's flats, FLAT1 and CEIL1, with its floor at 0.
Sector FlatSector(int16_t light, int16_t ceiling = 128) {
  Sector sector = PlainSector(0, ceiling);
  SetName(sector.floor_flat, "FLAT1");
  SetName(sector.ceiling_flat, "CEIL1");
  sector.light = light;
  sector.tag = 0;
  return sector;
}

// An impassable one-sided wall from a to b, its places' vertices shared.
void AddWall(LevelData& map, Vertex a, Vertex b, int16_t sector) {
  const int16_t from = AddSharedVertex(map, a.x, a.y), to = AddSharedVertex(map, b.x, b.y);
  AddLinedef(map, from, to, AddSide(map, sector, "WALL"));
}

// A two-sided line between two sectors, its places' vertices shared.
void AddJoint(LevelData& map, Vertex a, Vertex b, int16_t right, int16_t left) {
  const int16_t from = AddSharedVertex(map, a.x, a.y), to = AddSharedVertex(map, b.x, b.y);
  const int16_t right_side = AddSide(map, right);
  AddLinedef(map, from, to, right_side, AddSide(map, left));
}

// A corridor 128 wide of `cells` cells 64 long, each a sector of its own
// light when `distinct`, with a player start at the west end facing east.
LevelData Corridor(int cells, bool distinct) {
  LevelData map;
  for (int i = 0; i < cells; ++i) AddSector(map, FlatSector(static_cast<int16_t>(distinct ? 100 + i : 160)));
  for (int i = 0; i < cells; ++i) {
    int16_t x0 = static_cast<int16_t>(64 * i), x1 = static_cast<int16_t>(64 * i + 64);
    AddWall(map, {x1, 0}, {x0, 0}, static_cast<int16_t>(i));
    AddWall(map, {x0, 128}, {x1, 128}, static_cast<int16_t>(i));
    if (i + 1 < cells) AddJoint(map, {x1, 0}, {x1, 128}, static_cast<int16_t>(i + 1), static_cast<int16_t>(i));
  }
  AddWall(map, {0, 0}, {0, 128}, 0);
  int16_t end = static_cast<int16_t>(64 * cells);
  AddWall(map, {end, 128}, {end, 0}, static_cast<int16_t>(cells - 1));
  map.things = {{32, 64, 0, 1, 7}};
  return map;
}

// A square room of 256 with a player start at (64, 128) facing east.
LevelData Room() {
  LevelData map;
  int16_t sector = AddSector(map, FlatSector(160));
  AddWall(map, {0, 0}, {0, 256}, sector);
  AddWall(map, {0, 256}, {256, 256}, sector);
  AddWall(map, {256, 256}, {256, 0}, sector);
  AddWall(map, {256, 0}, {0, 0}, sector);
  map.things = {{64, 128, 0, 1, 7}};
  return map;
}

// The texture and flat lumps the maps of these tests name.
std::vector<LumpSpec> Resources() {
  return {{"TEXTURE1", TextureList({"NULLTEX", "WALL"})}, {"F_START", {}},
          {"FLAT1", std::vector<uint8_t>(4096)},          {"CEIL1", std::vector<uint8_t>(4096)},
          {"F_SKY1", std::vector<uint8_t>(4096)},         {"F_END", {}}};
}

// The map built by kelnor, as a path, with the resources after it.
std::string Built(std::vector<LumpSpec> lumps) {
  std::vector<LumpSpec> resources = Resources();
  lumps.insert(lumps.end(), resources.begin(), resources.end());
  std::string input = WriteTempFile(BuildWadBytes("PWAD", lumps), "in.wad");
  std::string output = input.substr(0, input.rfind('/')) + "/built.wad";
  ProgramResult build = RunKelnorBinary({"-noprog", input, "-o", output});
  EXPECT_EQ(build.status, 0) << build.out << build.err;
  return output;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// The room: 7 x 7 lattice spots keep the player's box off the walls, at 8
// angles, and the start: 393 views. One sector makes two planes; a view
// sees at most three walls. kelnor cuts the room into two subsectors: after
// the first one walked the walls met so far close the columns on one side of
// the window, which leaves two clip ranges; after the second all columns are
// closed and one range is left, but each join of two ranges on the way left a
// dead entry at the end of the engine's list, which its count includes: at
// most two joins in a view, so 3.
TEST(VanillaCheck, RoomLineAndDump) {
  std::string archive = Built(MapLumps(Room(), "MAP01"));
  std::string dump = archive + ".tsv";
  std::string pictures = archive + ".pictures";  // made by the run
  ProgramResult run = RunCheckBinary({"--vanilla", "--dump", dump, "--png", pictures, archive});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // A PNG file: its signature, then the header chunk, and the end chunk last.
  std::vector<uint8_t> png = ReadFileBytes(pictures + "/MAP01.png");
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
  // --png-size sets the pixels of the map's longer side; margins, labels and
  // the legend come on top.
  ProgramResult small = RunCheckBinary({"--vanilla", "--png-size", "400", "--png", pictures + "-400", archive});
  ASSERT_EQ(small.status, 0) << small.out << small.err;
  std::vector<uint8_t> small_png = ReadFileBytes(pictures + "-400/MAP01.png");
  ASSERT_GT(small_png.size(), 24u);
  auto field = [](const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
  };
  const uint32_t grew_x = field(png, 16) - field(small_png, 16), grew_y = field(png, 20) - field(small_png, 20);
  EXPECT_EQ(std::max(grew_x, grew_y), 400u) << field(png, 16) << "x" << field(png, 20);
  EXPECT_EQ(RunCheckBinary({"--vanilla", "--png-size", "100", "--png", pictures, archive}).status, 2);
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[1],
            "MAP01: vanilla: ok (393 views; visplanes up to 2; drawsegs up to 3; openings up to 0; solidsegs up to 3)");
  std::vector<uint8_t> bytes = ReadFileBytes(dump);
  std::vector<std::string> rows = Lines(std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(rows.size(), 394u);
  EXPECT_EQ(rows[0], "map\tx\ty\tz\tangle\tsector\tvisplanes\tdrawsegs\topenings\tsolidsegs\tverdict");
  // Rows go spot by spot from the lattice's south-west corner, row by row,
  // each spot at its angles; the things come last.
  EXPECT_EQ(rows[1].substr(0, 19), "MAP01\t32\t32\t41\t0\t0\t");
  EXPECT_EQ(rows[2].substr(0, 22), "MAP01\t32\t32\t41\t8192\t0\t");
  // At (32, 128) facing east: the far wall and the ends of both side walls.
  // (Which subsector is walked first, and so the clip ranges, depends on the
  // tree kelnor chose.)
  auto starts = [](const std::string& row, const std::string& prefix) { return row.rfind(prefix, 0) == 0; };
  EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                         [&](const std::string& row) { return starts(row, "MAP01\t32\t128\t41\t0\t0\t2\t3\t0\t"); }),
            rows.end());
  EXPECT_TRUE(starts(rows.back(), "MAP01\t64\t128\t41\t0\t0\t2\t3\t0\t")) << rows.back();
  EXPECT_TRUE(rows.back().ends_with("\tok")) << rows.back();
}

// A corridor of 70 differently lit cells overflows from its west end: the
// scan says where, lists the five worst places (the worst first, each 64
// units or more from the others), the map counts as faulty, and the dump
// holds the same rows in the same order on one thread as on four.
TEST(VanillaCheck, OverflowIsAFaultAndThreadsChangeNoRow) {
  std::string archive = Built(MapLumps(Corridor(70, true), "MAP01"));
  std::string one = archive + ".one.tsv", four = archive + ".four.tsv";
  ProgramResult single = RunProgram("/usr/bin/env", {"KELNOR_THREADS=1", BinaryDirectory() + "/kelnor-check",
                                                     "--vanilla", "--grid", "64", "--dump", one, archive});
  ProgramResult many = RunProgram("/usr/bin/env", {"KELNOR_THREADS=4", BinaryDirectory() + "/kelnor-check", "--vanilla",
                                                   "--grid", "64", "--dump", four, archive});
  EXPECT_EQ(single.status, 1) << single.out << single.err;
  EXPECT_EQ(single.out, many.out);
  std::vector<std::string> lines = Lines(single.out);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1].rfind("MAP01: vanilla: OVERFLOW: visplanes up to 140 at (", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(" views pass a limit; drawsegs up to "), std::string::npos) << lines[1];
  // The line's worst view is the first of the list.
  const size_t at = lines[1].find(" at (") + 1;
  const std::string worst_place = lines[1].substr(at, lines[1].find(';') - at);
  EXPECT_EQ(lines[2].rfind("MAP01: vanilla: worst view " + worst_place + ", sector ", 0), 0u) << lines[2];
  std::vector<std::pair<int, int>> places;
  for (size_t i = 2; i < 7; ++i) {
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "MAP01: vanilla: worst view at (%d,%d)", &x, &y), 2) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(": visplanes")) << lines[i];
    for (const auto& [px, py] : places) EXPECT_TRUE(std::abs(px - x) > 64 || std::abs(py - y) > 64) << lines[i];
    places.push_back({x, y});
  }
  EXPECT_EQ(lines[7], "checked 1 maps: 1 with faults");
  EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(four));
}

// A real map: freedoom2.wad's MAP12 overflows, and a coarse scan of it writes
// the same dump on one thread as on four. Release builds only: it is heavy.
TEST(VanillaCheck, RealMapRowsDoNotDependOnThreads) {
#ifdef KELNOR_SANITIZED
  GTEST_SKIP() << "whole-map scans run in the Release build";
#endif
  const std::string archive = "/usr/share/games/doom/freedoom2.wad";
  std::string dir = MakeTempDir();
  std::vector<std::vector<uint8_t>> dumps;
  for (const char* threads : {"KELNOR_THREADS=1", "KELNOR_THREADS=4"}) {
    std::string dump = dir + "/" + threads + ".tsv";
    ProgramResult run = RunProgram("/usr/bin/env", {threads, BinaryDirectory() + "/kelnor-check", "--vanilla", "--grid",
                                                    "128", "--dump", dump, archive, "MAP12"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("MAP12: vanilla: OVERFLOW: visplanes up to "), std::string::npos) << run.out;
    dumps.push_back(ReadFileBytes(dump));
  }
  EXPECT_GT(dumps[0].size(), 100000u);
  EXPECT_EQ(dumps[0], dumps[1]);
}

// --view runs one view and prints every count; the exit status says whether
// it passes a fatal limit.
TEST(VanillaCheck, SingleView) {
  std::string archive = Built(MapLumps(Corridor(70, true), "MAP01"));
  ProgramResult near_end = RunCheckBinary({"--vanilla", "--view", "map01:32,64,0", archive});
  EXPECT_EQ(near_end.status, 1);
  EXPECT_EQ(near_end.out.rfind("MAP01: view at (32,64) facing 0 degrees (eye 41), sector 0: visplanes 140, ", 0), 0u)
      << near_end.out;
  EXPECT_NE(near_end.out.find(": visplanes\n"), std::string::npos) << near_end.out;
  // Facing the west wall from the same place: one cell's floor and ceiling.
  ProgramResult back = RunCheckBinary({"--vanilla", "--view", "MAP01:32,64,180", archive});
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.out.rfind("MAP01: view at (32,64) facing 180 degrees (eye 41), sector 0: visplanes 2, ", 0), 0u)
      << back.out;
}

// A PWAD names the base game's textures and flats: without --iwad they
// cannot be checked and the line says so; with it they are, and a name
// neither archive holds is a fault.
TEST(VanillaCheck, BaseGameGivesTheNames) {
  std::string input = WriteTempFile(BuildWadBytes("PWAD", MapLumps(Room(), "MAP01")), "room.wad");
  std::string dir = input.substr(0, input.rfind('/'));
  ProgramResult build = RunKelnorBinary({"-noprog", input, "-o", dir + "/built.wad"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  std::string iwad = dir + "/base.wad";
  std::vector<uint8_t> base = BuildWadBytes("IWAD", Resources());
  FILE* file = std::fopen(iwad.c_str(), "wb");
  ASSERT_TRUE(file);
  std::fwrite(base.data(), 1, base.size(), file);
  std::fclose(file);
  ProgramResult alone = RunCheckBinary({"--vanilla", "--grid", "64", dir + "/built.wad"});
  EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
  EXPECT_NE(alone.out.find("; texture and flat names not checked (no TEXTURE1 or F_START; see --iwad))\n"),
            std::string::npos)
      << alone.out;
  ProgramResult with_base = RunCheckBinary({"--vanilla", "--grid", "64", "--iwad", iwad, dir + "/built.wad"});
  EXPECT_EQ(with_base.status, 0) << with_base.out << with_base.err;
  EXPECT_EQ(with_base.out.find("not checked"), std::string::npos) << with_base.out;
  EXPECT_NE(with_base.out.find("MAP01: vanilla: ok ("), std::string::npos) << with_base.out;
  // The base game without the room's wall texture.
  base = BuildWadBytes("IWAD", {{"TEXTURE1", TextureList({"NULLTEX", "OTHER"})},
                                {"F_START", {}},
                                {"FLAT1", {}},
                                {"CEIL1", {}},
                                {"F_SKY1", {}},
                                {"F_END", {}}});
  file = std::fopen(iwad.c_str(), "wb");
  ASSERT_TRUE(file);
  std::fwrite(base.data(), 1, base.size(), file);
  std::fclose(file);
  ProgramResult missing = RunCheckBinary({"--vanilla", "--iwad", iwad, dir + "/built.wad"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("MAP01: vanilla: FAULT: texture \"WALL\" of sidedef 0 is not in the archive\n"),
            std::string::npos)
      << missing.out;
}

TEST(VanillaCheck, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--grid", "16", "x.wad"}, "kelnor-check: --grid needs --vanilla\n"},
      {{"--vanilla", "--grid", "0", "x.wad"}, "kelnor-check: bad value for --grid: 0\n"},
      {{"--vanilla", "--screen", "12", "x.wad"}, "kelnor-check: bad value for --screen: 12\n"},
      {{"--vanilla", "--eye", "high", "x.wad"}, "kelnor-check: bad value for --eye: high\n"},
      {{"--vanilla", "--view", "MAP01:1,2", "x.wad"}, "kelnor-check: bad value for --view: MAP01:1,2\n"},
      {{"--vanilla", "--angles"}, "kelnor-check: --angles needs a value\n"},
  };
  for (const Case& c : cases) {
    ProgramResult run = RunCheckBinary(c.args);
    EXPECT_EQ(run.status, 2) << c.args[1];
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace

// ---------------------------------------------------------------- kelnor -vanilla

// The lines of a run that begin with `prefix`, with it taken off.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text)) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  }
  return found;
}

// The lines of kelnor-check --vanilla that are the scan's.
std::vector<std::string> ScanLines(const std::string& text) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(text)) {
    if (line.find(": vanilla: ") != std::string::npos) found.push_back(line);
  }
  return found;
}

// The archive's lumps in order, by name and bytes.
std::vector<LumpSpec> ReadLumps(const std::vector<uint8_t>& file) {
  std::vector<LumpSpec> lumps;
  if (file.size() < 12) return lumps;
  auto word = [&](size_t at) { return GetUint32(&file[at]); };
  for (uint32_t i = 0, count = word(4), directory = word(8); i < count; ++i) {
    const size_t entry = directory + 16 * size_t{i};
    std::string name(reinterpret_cast<const char*>(&file[entry + 8]), 8);
    name.resize(std::strlen(name.c_str()));
    lumps.push_back(
        {name, std::vector<uint8_t>(file.begin() + word(entry), file.begin() + word(entry) + word(entry + 4))});
  }
  return lumps;
}

// The corridor overflows whatever the tree: under -vanilla the log ends each
// map's blockmap lines with the checker's own lines for the written map, the
// exit status stays 0, and -vpmark puts one player start at each worst view,
// facing its angle rounded to 45 degrees.
TEST(VanillaBuild, ReportIsTheCheckersAndMarksTheWorstViews) {
  std::vector<LumpSpec> lumps = MapLumps(Corridor(70, true), "MAP01");
  std::vector<LumpSpec> resources = Resources();
  lumps.insert(lumps.end(), resources.begin(), resources.end());
  const std::string input = WriteTempFile(BuildWadBytes("PWAD", lumps), "in.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  ProgramResult build = RunKelnorBinary({"-noprog", "-vanilla", input, "-o", dir + "/vanilla.wad"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const std::vector<std::string> report = LinesAfter(build.out, "Vanilla: ");
  ProgramResult check = RunCheckBinary({"--vanilla", "--strict", dir + "/vanilla.wad"});
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_EQ(report, ScanLines(check.out));
  ASSERT_EQ(report.size(), 6u) << build.out;
  EXPECT_EQ(report[0].rfind("MAP01: vanilla: OVERFLOW: visplanes up to 140 at (", 0), 0u) << report[0];
  EXPECT_EQ(check.out.rfind("MAP01: ok (", 0), 0u) << check.out;
  // The report comes right after the blockmap line.
  const std::vector<std::string> lines = Lines(build.out);
  const auto blockmap = std::find(lines.begin(), lines.end(), "Completed blockmap building");
  ASSERT_NE(blockmap, lines.end());
  EXPECT_EQ(*(blockmap + 1), "Vanilla: " + report[0]);

  build = RunKelnorBinary({"-noprog", "-vanilla", "-vpmark", input, "-o", dir + "/marked.wad"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_EQ(LinesAfter(build.out, "Vanilla: "), report);
  std::vector<Thing> things;
  for (const LumpSpec& lump : ReadLumps(ReadFileBytes(dir + "/marked.wad"))) {
    if (lump.first == "THINGS") things = DecodeThings(lump.second);
  }
  ASSERT_EQ(things.size(), 6u);
  for (size_t i = 1; i < report.size(); ++i) {
    int x = 0, y = 0;
    double degrees = 0;
    ASSERT_EQ(std::sscanf(report[i].c_str(), "MAP01: vanilla: worst view at (%d,%d) facing %lf", &x, &y, &degrees), 3);
    const Thing& marker = things[i];
    EXPECT_EQ(marker.x, x);
    EXPECT_EQ(marker.y, y);
    EXPECT_EQ(marker.angle, static_cast<int>(std::lround(degrees / 45)) % 8 * 45) << report[i];
    EXPECT_EQ(marker.type, 1);
    EXPECT_EQ(marker.flags, 7);
  }
}

// How many views a checker's map line says pass a limit: 0 for "ok".
long PassingViews(const std::string& line) {
  if (line.find(": vanilla: ok (") != std::string::npos) return 0L;
  const size_t of = line.find(" of ");
  const size_t start = line.rfind("; ", of) + 2;
  std::string digits;
  for (size_t i = start; i < of; ++i)
    if (line[i] != ',') digits += line[i];
  return std::stol(digits);
}

// The checker's map line for the input built with the given options.
std::string BuiltVerdict(const std::string& input, const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> run = {"-noprog"};
  run.insert(run.end(), args.begin(), args.end());
  run.insert(run.end(), {input, "-o", output});
  EXPECT_EQ(RunKelnorBinary(run).status, 0);
  const std::vector<std::string> lines = ScanLines(RunCheckBinary({"--vanilla", output}).out);
  return lines.empty() ? std::string() : lines[0];
}

// A square room of 7 x 7 low square pillars, spaced 104 apart, all of one
// height, flat and light, its corner at (-8, -8). Looking along the diagonal
// from a corner, the pillar tops and the floor beyond them stack up planes
// of one identity, and how many depends on how the tree cuts the room into
// subsectors: the default tree passes the visplane limit there, the
// visplane-aware chooser's does not.
LevelData PillarRoom() {
  constexpr int kPillars = 7, kSpacing = 104, kHalf = 16, kCorner = -8;
  constexpr int16_t kLow = kCorner, kHigh = kCorner + kPillars * kSpacing;
  LevelData map;
  const int16_t room = AddSector(map, FlatSector(160, 256));
  AddWall(map, {kLow, kLow}, {kLow, kHigh}, room);
  AddWall(map, {kLow, kHigh}, {kHigh, kHigh}, room);
  AddWall(map, {kHigh, kHigh}, {kHigh, kLow}, room);
  AddWall(map, {kHigh, kLow}, {kLow, kLow}, room);
  for (int i = 0; i < kPillars; ++i) {
    for (int j = 0; j < kPillars; ++j) {
      Sector top = FlatSector(160, 256);
      top.floor_height = 24;
      const int16_t pillar = AddSector(map, top);
      const int x = kCorner + kSpacing * i + kSpacing / 2, y = kCorner + kSpacing * j + kSpacing / 2;
      const Vertex corners[4] = {{static_cast<int16_t>(x - kHalf), static_cast<int16_t>(y - kHalf)},
                                 {static_cast<int16_t>(x - kHalf), static_cast<int16_t>(y + kHalf)},
                                 {static_cast<int16_t>(x + kHalf), static_cast<int16_t>(y + kHalf)},
                                 {static_cast<int16_t>(x + kHalf), static_cast<int16_t>(y - kHalf)}};
      // The pillar on each line's right, its sides' lower textures the step.
      for (int k = 0; k < 4; ++k) {
        AddJoint(map, corners[k], corners[(k + 1) % 4], pillar, room);
        for (size_t side = map.sidedefs.size() - 2; side < map.sidedefs.size(); ++side) {
          SetName(map.sidedefs[side].lower_texture, "WALL");
        }
      }
    }
  }
  map.things = {{kCorner + 32, kCorner + 32, 45, 1, 7}};
  return map;
}

// kelnor -vanilla on the input, once on 1 thread and once on 4, written into
// dir as KELNOR_THREADS=1.wad and KELNOR_THREADS=4.wad.
void BuildVanillaOnOneAndFourThreads(const std::string& input, const std::string& dir,
                                     std::vector<ProgramResult>& runs) {
  for (const char* threads : {"KELNOR_THREADS=1", "KELNOR_THREADS=4"}) {
    runs.push_back(RunProgram("/usr/bin/env", {threads, BinaryDirectory() + "/kelnor", "-noprog", "-vanilla", input,
                                               "-o", dir + "/" + threads + ".wad"}));
    ASSERT_EQ(runs.back().status, 0) << runs.back().out << runs.back().err;
  }
}

// The generated room: -vanilla's search finds a tree that passes no limit,
// which the checker finds sound; its log carries the checker's lines and the
// search's own counts, and the bytes do not depend on the thread count.
TEST(VanillaBuild, GeneratedOverflowGetsATreeThatPassesNoLimit) {
  std::vector<LumpSpec> lumps = MapLumps(PillarRoom(), "MAP01");
  std::vector<LumpSpec> resources = Resources();
  lumps.insert(lumps.end(), resources.begin(), resources.end());
  const std::string input = WriteTempFile(BuildWadBytes("PWAD", lumps), "pillars.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const std::string first = BuiltVerdict(input, {}, dir + "/default.wad");
  const std::string known = BuiltVerdict(input, {"-vp"}, dir + "/known.wad");
  ASSERT_GT(PassingViews(first), 0) << first;
  ASSERT_EQ(PassingViews(known), 0) << known;

  std::vector<ProgramResult> runs;
  ASSERT_NO_FATAL_FAILURE(BuildVanillaOnOneAndFourThreads(input, dir, runs));
  EXPECT_EQ(ReadFileBytes(dir + "/KELNOR_THREADS=1.wad"), ReadFileBytes(dir + "/KELNOR_THREADS=4.wad"));
  const std::vector<std::string> report = LinesAfter(runs[0].out, "Vanilla: ");
  ProgramResult check = RunCheckBinary({"--vanilla", "--strict", dir + "/KELNOR_THREADS=1.wad"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(report, ScanLines(check.out));
  ASSERT_EQ(report.size(), 1u) << runs[0].out;
  EXPECT_EQ(PassingViews(report[0]), 0) << report[0];
  // The search's own line follows: its sample's counts before and after
  // (read with the thousands commas and the other commas taken out).
  const std::vector<std::string> search = LinesAfter(runs[0].out, "Vanilla search: ");
  ASSERT_EQ(search.size(), 1u) << runs[0].out;
  std::string digits = search[0];
  digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
  long before = 0, views = 0, after = 0;
  ASSERT_EQ(std::sscanf(digits.c_str(),
                        "MAP01: %ld of the %ld views of its own sample pass a limit with the first tree %ld with",
                        &before, &views, &after),
            3)
      << search[0];
  EXPECT_GT(before, 0);
  EXPECT_GT(views, before);
  EXPECT_LT(after, before);
  EXPECT_NE(search[0].find(" views of the written map pass the drawseg cap"), std::string::npos) << search[0];
}

// freedoom2.wad's MAP05 on its own: its default tree passes a limit, the
// tree of the visplane-aware chooser passes none, and -vanilla finds a tree
// at least as good, the same bytes and log on one thread as on four, that
// the checker finds sound. Release builds only: it is heavy.
TEST(VanillaBuild, RealMapFindsATreeAtLeastAsGoodOnAnyThreads) {
#ifdef KELNOR_SANITIZED
  GTEST_SKIP() << "whole-map searches run in the Release build";
#endif
  // The map and what the engine looks up: the texture lists and the flats.
  const std::vector<LumpSpec> all = ReadLumps(ReadFileBytes("/usr/share/games/doom/freedoom2.wad"));
  std::vector<LumpSpec> lumps;
  bool in_map = false, in_flats = false;
  for (const LumpSpec& lump : all) {
    if (lump.first == "MAP05")
      in_map = true;
    else if (lump.first.rfind("MAP", 0) == 0)
      in_map = false;
    if (lump.first == "F_START") in_flats = true;
    if (in_map || in_flats || lump.first == "TEXTURE1" || lump.first == "TEXTURE2") lumps.push_back(lump);
    if (lump.first == "F_END") in_flats = false;
  }
  ASSERT_GT(lumps.size(), 20u);
  const std::string input = WriteTempFile(BuildWadBytes("PWAD", lumps), "map05.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const std::string first = BuiltVerdict(input, {}, dir + "/default.wad");
  const std::string known = BuiltVerdict(input, {"-vp"}, dir + "/known.wad");
  ASSERT_GT(PassingViews(first), 0) << first;
  ASSERT_EQ(PassingViews(known), 0) << known;

  std::vector<ProgramResult> runs;
  ASSERT_NO_FATAL_FAILURE(BuildVanillaOnOneAndFourThreads(input, dir, runs));
  // The logs differ in the output's name only.
  auto maps = [](const std::string& out) {
    const size_t from = out.find("\nBuilding");
    return out.substr(from, out.find("\nSaved WAD as") - from);
  };
  EXPECT_EQ(maps(runs[0].out), maps(runs[1].out));
  EXPECT_EQ(ReadFileBytes(dir + "/KELNOR_THREADS=1.wad"), ReadFileBytes(dir + "/KELNOR_THREADS=4.wad"));
  const std::vector<std::string> report = LinesAfter(runs[0].out, "Vanilla: ");
  ProgramResult check = RunCheckBinary({"--vanilla", "--strict", dir + "/KELNOR_THREADS=1.wad"});
  EXPECT_EQ(report, ScanLines(check.out));
  ASSERT_FALSE(report.empty());
  EXPECT_LE(PassingViews(report[0]), PassingViews(known)) << report[0];
  EXPECT_EQ(check.out.rfind("MAP05: ok (", 0), 0u) << check.out;
}
