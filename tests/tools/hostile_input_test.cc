// Damaged and hostile archives through the real program: every row says how
// the run ends, what it prints, and that a failed run leaves nothing behind,
// neither the output nor the temporary file it is written through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/base.h"
#include "byte_order/byte_order.h"
#include "common/map_builder.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "level/level.h"
#include "wad/wad.h"

namespace {

// A room with a raised platform: two sectors and two-sided lines.
LevelData RoomWithPlatform() {
  LevelData map = SquareRoom();
  AddPlatform(map, {{64, 64}, {64, 128}, {128, 128}, {128, 64}}, 0, AddSector(map, PlainSector(24, 152)));
  return map;
}

// Text with embedded zero bytes, as raw archive bytes.
template <size_t N>
std::vector<uint8_t> Bytes(const char (&text)[N]) {
  return std::vector<uint8_t>(text, text + N - 1);
}

// The same archive with its directory moved to the front, right after the
// header, so that the last lump's data ends the file.
std::vector<uint8_t> DirectoryFirst(const std::vector<uint8_t>& archive) {
  const uint32_t count = GetUint32(&archive[4]), directory = GetUint32(&archive[8]);
  const uint32_t shift = 16 * count;
  std::vector<uint8_t> out(archive.size());
  std::copy(archive.begin(), archive.begin() + 12, out.begin());
  std::copy(archive.begin() + directory, archive.end(), out.begin() + 12);
  std::copy(archive.begin() + 12, archive.begin() + directory, out.begin() + 12 + shift);
  PutUint32(&out[8], 12);
  for (uint32_t i = 0; i < count; ++i) PutUint32(&out[12 + 16 * i], GetUint32(&out[12 + 16 * i]) + shift);
  return out;
}

// Rewrites one field of directory record `index` (0: file position, 1: size).
std::vector<uint8_t> WithEntryField(std::vector<uint8_t> archive, uint32_t index, int field, uint32_t value) {
  PutUint32(&archive[GetUint32(&archive[8]) + 16 * index + 4 * field], value);
  return archive;
}

std::vector<uint8_t> WithHeaderField(std::vector<uint8_t> archive, int offset, uint32_t value) {
  PutUint32(&archive[offset], value);
  return archive;
}

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

std::string Fatal(const std::string& message) { return "\nProgram Error: *** " + message + " ***\n"; }

// The "Opened" line of an archive named in.wad.
std::string OpenedLine(uint32_t entries, uint32_t directory) {
  char line[100];
  std::snprintf(line, sizeof line, "Opened PWAD file : in.wad. %u dir entries at 0x%X.\n", entries, directory);
  return line;
}

struct HostileCase {
  std::string name;
  std::vector<uint8_t> archive;
  std::vector<std::string> options;
  int status;
  std::string err;                   ///< the whole of standard error
  std::vector<std::string> printed;  ///< texts standard output must hold
};

// Failures name the case, not its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

struct RunInDir {
  ProgramResult result;
  std::string dir;
};

RunInDir RunOn(const std::vector<uint8_t>& archive, const std::vector<std::string>& options) {
  const std::string input = WriteTempFile(archive, "in.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  std::vector<std::string> args = {"-noprog", "in.wad", "out.wad"};
  args.insert(args.end(), options.begin(), options.end());
  return {RunKelnorBinary(args, dir), dir};
}

std::vector<HostileCase> ArchiveCases() {
  const std::vector<uint8_t> mapless = BuildWadBytes("PWAD", {{"PLAYPAL", {1, 2, 3}}, {"COLORMAP", {4, 5}}});
  const std::string bad_magic = Fatal("in.wad does not appear to be a wad file -- bad magic");
  const std::string bad_directory = Fatal("in.wad does not appear to be a wad file -- bad directory");
  // The last lump of the directory-first archive runs to the end of the file.
  const std::vector<uint8_t> tail_first = DirectoryFirst(mapless);
  return {
      {"EmptyFile", {}, {}, 5, bad_magic, {}},
      {"ShortHeader", Bytes("PWAD\2\0\0\0\14\0\0"), {}, 5, bad_magic, {}},
      {"BadMagic", WithHeaderField(mapless, 0, 0x44415758), {}, 5, bad_magic, {}},  // "XWAD"
      {"LowerCaseMagic", Bytes("pwad\0\0\0\0\14\0\0\0"), {}, 5, bad_magic, {}},
      {"DirectoryBeyondTheEnd",
       WithHeaderField(mapless, 8, static_cast<uint32_t>(mapless.size())),
       {},
       5,
       bad_directory,
       {OpenedLine(2, static_cast<uint32_t>(mapless.size()))}},
      {"DirectoryOneRecordShort", WithHeaderField(mapless, 4, 3), {}, 5, bad_directory, {}},
      {"HugeLumpCount",
       WithHeaderField(mapless, 4, 0xFFFFFFFF),
       {},
       5,
       bad_directory,
       {OpenedLine(0xFFFFFFFF, GetUint32(&mapless[8]))}},
      {"HugeDirectoryOffset", WithHeaderField(mapless, 8, 0xFFFFFFF0), {}, 5, bad_directory, {}},
      // Damaged lumps are kept with the bytes that exist; the run completes.
      {"LumpBeyondTheEnd",
       WithEntryField(tail_first, 1, 1, 0x7FFFFFFF),
       {},
       0,
       "",
       {"Warning: Trouble reading wad directory entry \"COLORMAP\" in PLAYPAL\n", "\nSaved WAD as out.wad\n"}},
      {"FirstLumpStartsBeyondTheEnd",
       WithEntryField(mapless, 0, 0, 0xFFFFFFF0),
       {},
       0,
       "",
       {"Warning: Trouble reading wad directory entry \"PLAYPAL \" in \n", "\nSaved WAD as out.wad\n"}},
  };
}

// The map cases: each damages one thing of a good map.
std::vector<HostileCase> MapCases() {
  std::vector<HostileCase> cases;
  auto add_map = [&](const std::string& name, const LevelData& map, std::vector<std::string> options, int status,
                     const std::string& err, std::vector<std::string> printed) {
    cases.push_back(
        {name, BuildWadBytes("PWAD", MapLumps(map, "MAP01")), std::move(options), status, err, std::move(printed)});
  };

  LevelData negative_vertex = SquareRoom();
  negative_vertex.linedefs[1].start_vertex = -1;
  add_map("NegativeVertex", negative_vertex, {}, 5, Fatal("Linedef 1 has vertex out of range\n"), {});
  LevelData lowest_vertex = SquareRoom();
  lowest_vertex.linedefs[0].end_vertex = -32768;  // 0x8000 in the file
  add_map("VertexWithTopBitSet", lowest_vertex, {}, 5, Fatal("Linedef 0 has vertex out of range\n"), {});
  LevelData big_vertex = SquareRoom();
  big_vertex.linedefs[3].end_vertex = 4;
  add_map("VertexPastTheTable", big_vertex, {}, 5, Fatal("Linedef 3 has vertex out of range\n"), {});

  LevelData big_side = SquareRoom();
  big_side.linedefs[2].right_side = 4;
  add_map("RightSidedefPastTheTable", big_side, {}, 5, Fatal("Linedef 2 has sidedef out of range"), {});
  LevelData negative_side = SquareRoom();
  negative_side.linedefs[1].left_side = -2;
  add_map("NegativeLeftSidedef", negative_side, {}, 5, Fatal("Linedef 1 has sidedef out of range"), {});
  // The number is the linedef's place after the zero-length lines are gone.
  LevelData renumbered_side = SquareRoom();
  renumbered_side.linedefs.insert(renumbered_side.linedefs.begin(), {0, 0, 1, 0, 0, 0, kNoSidedef});
  renumbered_side.linedefs[3].right_side = -32768;
  add_map("SidedefNumberedAfterCleaning", renumbered_side, {}, 5, Fatal("Linedef 2 has sidedef out of range"),
          {"Loaded 4 vertices.\n1 zero-length lines were removed.\n"});

  // Bad sectors are warned about; the seg carries no sector and the run
  // completes, also through the visplane-aware chooser and the analysis.
  LevelData bad_sectors = RoomWithPlatform();
  bad_sectors.sidedefs[0].sector = 2;
  bad_sectors.sidedefs[5].sector = -1;
  bad_sectors.sidedefs[8].sector = -300;
  const std::vector<std::string> bad_sector_warnings = {"\nWarning: Bad sidedef in linedef 0 (Z_CheckHeap error)\n",
                                                        "\nWarning: Bad sidedef in linedef 4 (Z_CheckHeap error)\n",
                                                        "\nWarning: Bad sidedef in linedef 6 (Z_CheckHeap error)\n",
                                                        "\nSaved WAD as out.wad\n"};
  add_map("BadSectors", bad_sectors, {}, 0, " \n", bad_sector_warnings);
  add_map("BadSectorsWithVisplaneWork", bad_sectors, {"-vp", "-vpwarn", "-vpmark"}, 0, " \n", bad_sector_warnings);

  LevelData no_left = RoomWithPlatform();
  no_left.linedefs[5].left_side = -1;
  no_left.linedefs[2].flags |= kTwoSidedFlag;
  const std::vector<std::string> no_left_warnings = {"\nWarning: Linedef 2 is 2s but has no left sidedef\n",
                                                     "\nWarning: Linedef 5 is 2s but has no left sidedef\n",
                                                     "\nSaved WAD as out.wad\n"};
  add_map("TwoSidedWithoutLeft", no_left, {}, 0, " \n", no_left_warnings);
  add_map("TwoSidedWithoutLeftWithVisplaneWork", no_left, {"-vp", "-vpwarn", "-vpmark"}, 0, " \n", no_left_warnings);

  LevelData all_zero = SquareRoom();
  for (Vertex& v : all_zero.vertices) v = {-5, 7};
  add_map("OnlyZeroLengthLines", all_zero, {}, 5, Fatal("Couldn't find any used Vertices"),
          {"Loaded 4 vertices, but 4 were unused\n(this is normal if the nodes were built before).\n"
           "4 zero-length lines were removed.\n"});

  LevelData one_seg = SquareRoom();
  for (size_t i = 1; i < one_seg.linedefs.size(); ++i) one_seg.linedefs[i].right_side = -1;
  add_map("OneSeg", one_seg, {}, 5, Fatal("Map MAP01 has fewer than two segs"),
          {"\nWarning: Linedef 3 has no right sidedef\n"});
  LevelData no_seg = SquareRoom();
  for (Linedef& line : no_seg.linedefs) line.right_side = -1;
  no_seg.linedefs[0].flags |= kTwoSidedFlag;
  add_map("NoSeg", no_seg, {}, 5, Fatal("Map MAP01 has fewer than two segs"),
          {"\nWarning: Linedef 0 has no right sidedef\n\nWarning: Linedef 0 is 2s but has no left sidedef\n"});

  // More linedefs than a seg's 16-bit linedef number can name: the same
  // two walls over and over, each of non-zero length.
  LevelData crowded = SquareRoom();
  while (crowded.linedefs.size() <= 65536) crowded.linedefs.push_back(crowded.linedefs[crowded.linedefs.size() % 4]);
  add_map("MoreLinedefsThanTheFormatHolds", crowded, {}, 5,
          Fatal("Map MAP01 has more linedefs than the map format can hold"),
          {"Loaded 4 vertices.\n\nCreating Segs ..........\n"});

  // More sector records than a sidedef can name: the run ends before the
  // all-zero REJECT, which grows with the square of the count, is made.
  LevelData many_sectors = SquareRoom();
  many_sectors.sectors.resize(200000, PlainSector());
  add_map("MoreSectorsThanTheFormatHolds", many_sectors, {}, 5,
          Fatal("Map MAP01 has more sectors than the map format can hold"), {});

  // Lines that cross one another everywhere, as no real map has them: every
  // partition cuts every line across it, and the split vertices outgrow the
  // map's segs many times over. The build stops at its bound on them.
  LevelData lattice = SquareRoom();
  for (int16_t k = 1; k <= 100; ++k) {
    AddLine(lattice, static_cast<int16_t>(2 * k + 20), 1, static_cast<int16_t>(2 * k + 23), 255, 0, 0);
    AddLine(lattice, 1, static_cast<int16_t>(2 * k + 20), 255, static_cast<int16_t>(2 * k + 25), 0, 0);
  }
  add_map("LinesCrossingEverywhere", lattice, {}, 5,
          Fatal("Map MAP01 would need more than 17192 split vertices (2 for each of its 404 segs and 16384 more); "
                "its lines are cut without end"),
          {});

  // A seg that crosses a steep line a fraction of a unit from its end is cut
  // there, and the cut, truncated, lands beside the line again: the same line
  // is chosen level after level, each time cutting one unit off. The tree
  // grows tens of thousands of levels deep, and building, analysing and
  // releasing it must not run out of stack.
  LevelData cascade = EditorMap();
  AddSector(cascade);
  AddLine(cascade, 3, 8192, 0, 22016, 0, kNoSector, 0, 0, "STARTAN3");
  AddLine(cascade, 18770, 19267, 51, 0, 0, kNoSector, 0, 0, "STARTAN3");
  AddLine(cascade, 22849, 49, 0, 21063, 0, 0, 0, 0, "STARTAN3");
  add_map("SegCutAgainAndAgain", cascade, {"-vp"}, 0, " \n", {"\nSaved WAD as out.wad\n"});
  LevelData deepest = EditorMap();  // as deep as one such cascade goes: 32767 units toward zero
  AddSector(deepest);
  AddLine(deepest, 1, -32768, 0, 32767, 0, kNoSector, 0, 0, "STARTAN3");
  AddLine(deepest, 32767, -32768, 0, 32700, 0, kNoSector, 0, 0, "STARTAN3");
  add_map("SegCutAgainAndAgainOverTheWholeRange", deepest, {}, 0, " \n", {"\nSaved WAD as out.wad\n"});

  // Every record table, missing and too short for one record.
  const struct {
    const char* lump;
    size_t record_size;
    const char* message;
  } tables[] = {{"THINGS", kThingSize, "Must have at least 1 Thing"},
                {"LINEDEFS", kLinedefSize, "Couldn't find any Linedefs"},
                {"SIDEDEFS", kSidedefSize, "Couldn't find any Sidedefs"},
                {"VERTEXES", kVertexSize, "Couldn't find any Vertices"},
                {"SECTORS", kSectorSize, "Couldn't find any Sectors"}};
  for (const auto& table : tables) {
    std::vector<LumpSpec> missing = MapLumps(RoomWithPlatform(), "MAP01");
    std::erase_if(missing, [&](const LumpSpec& lump) { return lump.first == table.lump; });
    std::vector<LumpSpec> truncated = MapLumps(RoomWithPlatform(), "MAP01");
    for (LumpSpec& lump : truncated) {
      if (lump.first == table.lump) lump.second.resize(table.record_size - 1);
    }
    const std::string name = table.lump;
    cases.push_back({"Missing" + name, BuildWadBytes("PWAD", missing), {}, 5, Fatal(table.message), {}});
    cases.push_back({"Short" + name, BuildWadBytes("PWAD", truncated), {}, 5, Fatal(table.message), {}});
  }

  // A map lump cut off by the end of the file keeps its whole records.
  std::vector<LumpSpec> cut_sectors = MapLumps(RoomWithPlatform(), "MAP01");
  cut_sectors.back().second.resize(2 * kSectorSize + 11);
  std::vector<uint8_t> cut = DirectoryFirst(BuildWadBytes("PWAD", cut_sectors));
  cases.push_back(
      {"MapLumpBeyondTheEnd",
       WithEntryField(cut, 5, 1, 3 * kSectorSize),
       {},
       0,
       " \n",
       {"Warning: Trouble reading wad directory entry \"SECTORS \" in MAP01\n", "\nSaved WAD as out.wad\n"}});
  return cases;
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, EndsAsExpectedAndLeavesNothingBehindAfterAFatalError) {
  const HostileCase& c = GetParam();
  const RunInDir run = RunOn(c.archive, c.options);
  EXPECT_EQ(run.result.status, c.status) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.err, c.err);
  for (const std::string& text : c.printed) EXPECT_NE(run.result.out.find(text), std::string::npos) << text;
  if (c.status == 0) {
    EXPECT_EQ(FilesIn(run.dir), (std::set<std::string>{"in.wad", "out.wad"}));
  } else {
    EXPECT_EQ(run.result.out.find("Saved WAD"), std::string::npos);
    EXPECT_EQ(FilesIn(run.dir), std::set<std::string>{"in.wad"});
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileInput, testing::ValuesIn(ArchiveCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Maps, HostileInput, testing::ValuesIn(MapCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(HostileInput, DamagedLumpsKeepOnlyTheBytesThatExist) {
  const std::vector<uint8_t> mapless = BuildWadBytes("PWAD", {{"PLAYPAL", {1, 2, 3}}, {"COLORMAP", {4, 5}}});
  // COLORMAP claims 2 GiB but only its two bytes follow; PLAYPAL starts past the end.
  std::vector<uint8_t> damaged = WithEntryField(DirectoryFirst(mapless), 1, 1, 0x7FFFFFFF);
  damaged = WithEntryField(damaged, 0, 0, static_cast<uint32_t>(damaged.size() + 100));
  const RunInDir run = RunOn(damaged, {});
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_EQ(ReadWadLumps(ReadFileBytes(run.dir + "/out.wad")),
            (std::vector<LumpSpec>{{"PLAYPAL", {}}, {"COLORMAP", {4, 5}}}));

  // Two whole sectors and 11 stray bytes survive of a SECTORS lump cut off by
  // the end of the file; the sector tables are written as read.
  LevelData map = RoomWithPlatform();
  std::vector<LumpSpec> lumps = MapLumps(map, "MAP01");
  lumps.back().second.resize(2 * kSectorSize + 11);
  const std::vector<uint8_t> sectors = lumps.back().second;
  const RunInDir cut = RunOn(WithEntryField(DirectoryFirst(BuildWadBytes("PWAD", lumps)), 5, 1, 1000), {});
  ASSERT_EQ(cut.result.status, 0) << cut.result.out << cut.result.err;
  const std::vector<LumpSpec> written = ReadWadLumps(ReadFileBytes(cut.dir + "/out.wad"));
  const auto found =
      std::find_if(written.begin(), written.end(), [](const LumpSpec& l) { return l.first == "SECTORS"; });
  ASSERT_NE(found, written.end());
  EXPECT_EQ(found->second, sectors);
}

// The whole 16-bit coordinate range: a strip from x = -32768 to 32767 and one
// from y = -32768 to 32767, each with a platform at its far end so that the
// partitions cut long walls near the limits. The long walls come in pieces no
// longer than 32767 units: a NODES record holds a partition's direction in
// 16 bits. The strips are narrow so that the blockmap stays within its format.
LevelData FullRangeStrip(bool along_x) {
  LevelData map;
  auto at = [&](int32_t along, int32_t across) {
    return along_x ? Vertex{static_cast<int16_t>(along), static_cast<int16_t>(-32768 + across)}
                   : Vertex{static_cast<int16_t>(32767 - across), static_cast<int16_t>(along)};
  };
  const int16_t room = AddSector(map);
  std::vector<Vertex> corners;
  for (int32_t along : {-32768, -10923, 10922, 32767}) corners.push_back(at(along, 0));
  for (int32_t along : {32767, 10922, -10923, -32768}) corners.push_back(at(along, 200));
  std::reverse(corners.begin(), corners.end());  // clockwise, as `at` keeps the turning sense
  AddRoom(map, corners, room);
  AddPlatform(map, {at(32567, 50), at(32567, 150), at(32747, 150), at(32747, 50)}, room,
              AddSector(map, PlainSector(16, 144)));
  map.things = {{at(-32700, 100).x, at(-32700, 100).y, 0, 1, 7}};
  return map;
}

TEST(HostileInput, MapsSpanningTheWholeCoordinateRangeBuildAndCheck) {
  std::vector<LumpSpec> lumps = MapLumps(FullRangeStrip(true), "MAP01");
  std::vector<LumpSpec> second = MapLumps(FullRangeStrip(false), "MAP02");
  lumps.insert(lumps.end(), second.begin(), second.end());
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-vp", "-vpwarn", "-vpmark"}}) {
    SCOPED_TRACE(options.empty() ? "default" : "visplane work");
    const RunInDir run = RunOn(BuildWadBytes("PWAD", lumps), options);
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find("Map goes from (-32768,-32768) to (32767,-32568)\n"), std::string::npos)
        << run.result.out;
    EXPECT_NE(run.result.out.find("Map goes from (32567,-32768) to (32767,32767)\n"), std::string::npos);
    EXPECT_EQ(run.result.out.find("Warning"), std::string::npos) << run.result.out;
    const ProgramResult check = RunCheckBinary({"--strict", run.dir + "/out.wad"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

// kelnor-check --vanilla on damaged maps: the scan's own inputs, a tree it
// walks, segs it follows and the names the engine looks up, each damaged in
// a map that kelnor built, give the map a FAULT line with the reason (or a
// usage-level error for a damaged texture list), never a crash.
struct VanillaCase {
  std::string name;
  std::vector<LumpSpec> lumps;  ///< the built map with the texture and flat lumps
  int status;
  std::string printed;  ///< a text standard output or error must hold
};

void PrintTo(const VanillaCase& c, std::ostream* os) { *os << c.name; }

void PutUint16(uint8_t* p, uint16_t value) { PutInt16(p, static_cast<int16_t>(value)); }

// RoomWithPlatform as kelnor builds it, with the lumps its names need.
std::vector<LumpSpec> BuiltRoom() {
  std::vector<LumpSpec> lumps = MapLumps(RoomWithPlatform(), "MAP01");
  const RunInDir run = RunOn(BuildWadBytes("PWAD", lumps), {});
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  std::vector<LumpSpec> built = ReadWadLumps(ReadFileBytes(run.dir + "/out.wad"));
  std::vector<LumpSpec> resources = {{"TEXTURE1", TextureList({"AASHITTY", "STARTAN3"})},
                                     {"F_START", {}},
                                     {"FLOOR4_8", std::vector<uint8_t>(4096)},
                                     {"CEIL3_5", std::vector<uint8_t>(4096)},
                                     {"F_SKY1", std::vector<uint8_t>(4096)},
                                     {"F_END", {}}};
  built.insert(built.end(), resources.begin(), resources.end());
  return built;
}

std::vector<uint8_t>& LumpOf(std::vector<LumpSpec>& lumps, const std::string& name) {
  for (LumpSpec& lump : lumps)
    if (lump.first == name) return lump.second;
  ADD_FAILURE() << "no lump " << name;
  return lumps[0].second;
}

std::vector<VanillaCase> VanillaCases() {
  const std::vector<LumpSpec> room = BuiltRoom();
  std::vector<VanillaCase> cases;
  auto add = [&](const std::string& name, int status, const std::string& printed, auto damage) {
    std::vector<LumpSpec> lumps = room;
    damage(lumps);
    cases.push_back({name, lumps, status, printed});
  };
  auto none = [](std::vector<LumpSpec>&) {};
  add("Intact", 0, "MAP01: vanilla: ok (", none);
  add("MissingFlat", 1, "MAP01: vanilla: FAULT: flat \"CEIL3_5\" of sector 0 is not in the archive\n",
      [](std::vector<LumpSpec>& lumps) {
        std::erase_if(lumps, [](const LumpSpec& l) { return l.first == "CEIL3_5"; });
      });
  add("MissingSky", 1, "MAP01: vanilla: FAULT: the sky flat \"F_SKY1\" is not in the archive\n",
      [](std::vector<LumpSpec>& lumps) {
        std::erase_if(lumps, [](const LumpSpec& l) { return l.first == "F_SKY1"; });
      });
  add("MissingTexture", 1, "MAP01: vanilla: FAULT: texture \"STARTAN3\" of sidedef 0 is not in the archive\n",
      [](std::vector<LumpSpec>& lumps) { LumpOf(lumps, "TEXTURE1") = TextureList({"AASHITTY"}); });
  add("DamagedTextureList", 2, "kelnor-check: TEXTURE1 is damaged\n",
      [](std::vector<LumpSpec>& lumps) { LumpOf(lumps, "TEXTURE1") = {9, 0, 0, 0, 4, 0}; });
  add("NodeChildPastTheTable", 1, "names a child the map lacks\n", [](std::vector<LumpSpec>& lumps) {
    std::vector<uint8_t>& nodes = LumpOf(lumps, "NODES");
    PutUint16(&nodes[nodes.size() - 4], 0x7fff);  // the root's right child: a node that does not exist
  });
  add("NodeTreeLoops", 1, "MAP01: vanilla: FAULT: the node tree loops back through node ",
      [](std::vector<LumpSpec>& lumps) {
        std::vector<uint8_t>& nodes = LumpOf(lumps, "NODES");
        PutUint16(&nodes[nodes.size() - 4], static_cast<uint16_t>(nodes.size() / 28 - 1));  // the root is its own child
      });
  add("SubsectorPastTheSegs", 1, "MAP01: vanilla: FAULT: subsector 0 names segs the map lacks\n",
      [](std::vector<LumpSpec>& lumps) { PutUint16(&LumpOf(lumps, "SSECTORS")[2], 0x7000); });
  add("NoSubsectors", 1, "MAP01: vanilla: FAULT: the map has no subsectors\n",
      [](std::vector<LumpSpec>& lumps) { LumpOf(lumps, "SSECTORS").clear(); });
  add("SegOnAMissingSide", 1, "MAP01: vanilla: FAULT: seg 0 lies on a side its linedef lacks\n",
      [](std::vector<LumpSpec>& lumps) {
        std::vector<uint8_t>& segs = LumpOf(lumps, "SEGS");
        // Seg 0 on a one-sided wall's missing left side.
        const std::vector<uint8_t>& lines = LumpOf(lumps, "LINEDEFS");
        for (size_t seg = 0; seg < segs.size() / 12; ++seg) {
          uint16_t line = GetUint16(&segs[12 * seg + 6]);
          if (GetUint16(&lines[14 * line + 12]) != 0xffff) continue;
          std::swap_ranges(segs.begin(), segs.begin() + 12, segs.begin() + 12 * seg);
          PutUint16(&segs[8], 1);
          return;
        }
      });
  add("SegSideBeyondOne", 1, "MAP01: vanilla: FAULT: seg 0 has a side other than 0 or 1\n",
      [](std::vector<LumpSpec>& lumps) { PutUint16(&LumpOf(lumps, "SEGS")[8], 2); });
  // Vertex 32,768 exists, but the engine reads a linedef's vertex numbers
  // signed, so the line's first vertex lies before the table.
  add("LinedefVertex32768", 1, "MAP01: vanilla: FAULT: linedef 0 names a vertex the map lacks\n",
      [](std::vector<LumpSpec>& lumps) {
        std::vector<uint8_t>& vertices = LumpOf(lumps, "VERTEXES");
        std::vector<uint8_t>& lines = LumpOf(lumps, "LINEDEFS");
        const size_t first = GetUint16(&lines[0]);
        const std::vector<uint8_t> start(vertices.begin() + 4 * first, vertices.begin() + 4 * first + 4);
        while (vertices.size() < 4 * 32769) vertices.insert(vertices.end(), start.begin(), start.end());
        PutUint16(&lines[0], 0x8000);
      });
  add("SegVertexPastTheTable", 1, "MAP01: vanilla: FAULT: seg 0 names a vertex the map lacks\n",
      [](std::vector<LumpSpec>& lumps) { PutUint16(&LumpOf(lumps, "SEGS")[0], 0xfff0); });
  return cases;
}

class VanillaHostileInput : public testing::TestWithParam<VanillaCase> {};

TEST_P(VanillaHostileInput, GivesAReason) {
  const VanillaCase& c = GetParam();
  const std::string path = WriteTempFile(BuildWadBytes("PWAD", c.lumps), "in.wad");
  const ProgramResult run = RunCheckBinary({"--vanilla", "--grid", "64", path});
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find(c.printed), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(Maps, VanillaHostileInput, testing::ValuesIn(VanillaCases()),
                         [](const testing::TestParamInfo<VanillaCase>& info) { return info.param.name; });

// The strips over the whole coordinate range, scanned: differences of
// coordinates wrap in the engine's 32-bit arithmetic, and the scan follows.
TEST(HostileInput, VanillaScanOverTheWholeCoordinateRange) {
  std::vector<LumpSpec> lumps = MapLumps(FullRangeStrip(true), "MAP01");
  std::vector<LumpSpec> second = MapLumps(FullRangeStrip(false), "MAP02");
  lumps.insert(lumps.end(), second.begin(), second.end());
  const RunInDir run = RunOn(BuildWadBytes("PWAD", lumps), {});
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  const ProgramResult check = RunCheckBinary({"--vanilla", "--grid", "512", run.dir + "/out.wad"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("MAP01: vanilla: ok ("), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("MAP02: vanilla: ok ("), std::string::npos) << check.out;
}

}  // namespace
