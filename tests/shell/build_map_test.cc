// The per-map build sequence through the whole program: the lines each map
// prints, the lumps each map gets, and the fatal errors of bad maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/map_builder.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "level/level.h"
#include "wad/wad.h"

namespace {

// The lumps of one map of an archive, read back by name.
struct WrittenMap {
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> data;
  const std::vector<uint8_t>& Lump(const std::string& name) const {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return data[i];
    }
    static const std::vector<uint8_t> none;
    return none;
  }
};

// Reads the directory of an archive written by the program; the map is the
// run of lumps after the marker.
WrittenMap ReadWrittenMap(const std::string& path, const std::string& marker) {
  WrittenMap map;
  bool inside = false;
  for (auto& [name, data] : ReadWadLumps(ReadFileBytes(path))) {
    char stored[8] = {};
    name.copy(stored, 8);
    if (inside && IsMapMarker(stored)) break;
    if (name == marker) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    map.names.push_back(name);
    map.data.push_back(std::move(data));
  }
  return map;
}

struct BuildRun {
  ProgramResult result;
  std::string output;
};

BuildRun BuildArchive(const std::vector<LumpSpec>& lumps, std::vector<std::string> extra = {}) {
  std::string input = WriteTempFile(BuildWadBytes("PWAD", lumps), "in.wad");
  std::string output = input.substr(0, input.rfind('/')) + "/out.wad";
  std::vector<std::string> args = {"-noprog", input, output};
  args.insert(args.end(), extra.begin(), extra.end());
  return {RunKelnorBinary(args), output};
}

std::string After(const std::string& text, const std::string& marker) {
  size_t at = text.find(marker);
  return at == std::string::npos ? "" : text.substr(at);
}

TEST(BuildMap, SquareRoomPrintsItsLinesAndGetsTenLumps) {
  BuildRun run = BuildArchive(MapLumps(SquareRoom(), "MAP01"));
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_EQ(After(run.result.out, "\nBuilding nodes on"),
            "\nBuilding nodes on MAP01\n\n"
            "Loaded 4 vertices.\n\n"
            "Creating Segs ..........\n"
            "Map goes from (0,0) to (256,256)\n"
            "1 NODES created, with 2 SSECTORS.\n"
            "Found 4 used vertices\n"
            "Heights of left and right subtrees = (1,1)\n"
            "Completed blockmap building\n"
            "\nSaved WAD as " +
                run.output + "\n");
  EXPECT_EQ(run.result.err, " \n");
  WrittenMap map = ReadWrittenMap(run.output, "MAP01");
  EXPECT_EQ(map.names, (std::vector<std::string>{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS",
                                                 "NODES", "SECTORS", "REJECT", "BLOCKMAP"}));
  EXPECT_EQ(map.Lump("SEGS").size(), 4u * 12);
  EXPECT_EQ(map.Lump("SSECTORS"), (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 1, 0}));
  EXPECT_EQ(map.Lump("REJECT"), std::vector<uint8_t>{0});
  // Subsector children carry bit 15 in the lump.
  const std::vector<uint8_t> nodes = map.Lump("NODES");
  ASSERT_EQ(nodes.size(), 28u);
  EXPECT_EQ(GetUint16(nodes.data() + 24), 0x8001);
  EXPECT_EQ(GetUint16(nodes.data() + 26), 0x8000);
}

TEST(BuildMap, RejectIsOneBitPerPairOfSectors) {
  for (int sectors : {3, 100}) {
    LevelData map = SquareRoom();
    for (int i = 1; i < sectors; ++i) AddSector(map);
    BuildRun run = BuildArchive(MapLumps(map, "MAP01"));
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    std::vector<uint8_t> reject = ReadWrittenMap(run.output, "MAP01").Lump("REJECT");
    EXPECT_EQ(reject, std::vector<uint8_t>((sectors * sectors + 7) / 8, 0));
  }
}

TEST(BuildMap, NorejectKeepsTheInputRejectByteForByte) {
  std::vector<LumpSpec> lumps = MapLumps(SquareRoom(), "E1M1");
  lumps.push_back({"REJECT", {0xAB, 0xCD, 0xEF}});
  std::vector<LumpSpec> second = MapLumps(SquareRoom(), "E1M2");
  lumps.insert(lumps.end(), second.begin(), second.end());
  BuildRun run = BuildArchive(lumps, {"-noreject"});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(ReadWrittenMap(run.output, "E1M1").Lump("REJECT"), (std::vector<uint8_t>{0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(ReadWrittenMap(run.output, "E1M2").Lump("REJECT"), std::vector<uint8_t>{0});
  BuildRun plain = BuildArchive(lumps);
  EXPECT_EQ(ReadWrittenMap(plain.output, "E1M1").Lump("REJECT"), std::vector<uint8_t>{0});
}

// A kept REJECT of a three-sector map (2 bytes needed): an empty one is
// built as all zeros, one that fits stays silently, any other size stays with
// a warning right after the blockmap line.
TEST(BuildMap, NorejectBuildsAnEmptyRejectAndWarnsOfAMisfittingOne) {
  struct Case {
    std::vector<uint8_t> kept, written;
    std::string warning;
  };
  const Case cases[] = {
      {{}, {0, 0}, ""},
      {{0xAB, 0xCD}, {0xAB, 0xCD}, ""},
      {{0xAB}, {0xAB}, "Warning: REJECT of MAP01 has 1 bytes where its 3 sectors need 2; it is kept as it is\n"},
      {{1, 2, 3, 4, 5},
       {1, 2, 3, 4, 5},
       "Warning: REJECT of MAP01 has 5 bytes where its 3 sectors need 2; it is kept as it is\n"},
  };
  for (const Case& c : cases) {
    LevelData map = SquareRoom();
    AddSector(map);
    AddSector(map);
    std::vector<LumpSpec> lumps = MapLumps(map, "MAP01");
    lumps.push_back({"REJECT", c.kept});
    BuildRun run = BuildArchive(lumps, {"-noreject"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(ReadWrittenMap(run.output, "MAP01").Lump("REJECT"), c.written) << c.kept.size();
    EXPECT_NE(run.result.out.find("Completed blockmap building\n" + c.warning + "\nSaved WAD as"), std::string::npos)
        << run.result.out;
  }
}

TEST(BuildMap, CleanedTablesAreWrittenAtTheirNewSizes) {
  LevelData map = SquareRoom();
  map.vertices.push_back({999, 999});  // used by no linedef
  map.vertices.push_back({0, 0});      // a second vertex at a used point
  map.linedefs.push_back({0, 5, 1, 0, 0, static_cast<uint16_t>(AddSide(map, 0)), kNoSidedef});  // zero length
  std::vector<uint8_t> things = EncodeThings(map.things);
  things.push_back(0x55);  // a partial record
  std::vector<LumpSpec> lumps = MapLumps(map, "MAP01");
  lumps[1].second = things;
  BuildRun run = BuildArchive(lumps);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("Loaded 6 vertices, but 2 were unused\n(this is normal if the nodes were built "
                                "before).\n1 zero-length lines were removed.\n"),
            std::string::npos)
      << run.result.out;
  WrittenMap written = ReadWrittenMap(run.output, "MAP01");
  EXPECT_EQ(written.Lump("LINEDEFS"), EncodeLinedefs(SquareRoom().linedefs));
  EXPECT_EQ(written.Lump("VERTEXES").size(), 4u * 4);
  EXPECT_EQ(written.Lump("THINGS"), things);  // untouched without -vpmark
  BuildRun marked = BuildArchive(lumps, {"-vpmark"});
  ASSERT_EQ(marked.result.status, 0) << marked.result.err;
  EXPECT_EQ(ReadWrittenMap(marked.output, "MAP01").Lump("THINGS"), EncodeThings(map.things));
}

TEST(BuildMap, MapsAreBuiltInArchiveOrder) {
  std::vector<LumpSpec> lumps = {{"FIRST", {1}}};
  std::vector<LumpSpec> e1m2 = MapLumps(SquareRoom(), "E1M2");
  std::vector<LumpSpec> e1m1 = MapLumps(SquareRoom(), "E1M1");
  lumps.insert(lumps.end(), e1m2.begin(), e1m2.end());
  lumps.push_back({"BETWEEN", {2}});
  lumps.insert(lumps.end(), e1m1.begin(), e1m1.end());
  BuildRun run = BuildArchive(lumps, {"-vp"});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const std::string& out = run.result.out;
  size_t vp = out.find(
      "\nCreating nodes using tunable factor of 17\n"
      "\nTaking special measures to reduce the chances of visplane overflow\n"
      "\nBuilding nodes on E1M2\n");
  EXPECT_NE(vp, std::string::npos) << out;
  EXPECT_LT(out.find("Completed blockmap building"), out.find("Building nodes on E1M1"));
  EXPECT_EQ(run.result.err, " \n \n");
}

TEST(BuildMap, RoomsFarApartGetABlockmapOfSharedLists) {
  // A grid of 237 by 237 blocks, nearly all of them empty: one list per block
  // would need offsets past word 65535.
  LevelData map = SquareRoom();
  AddRoom(map, {{30000, 30000}, {30000, 30256}, {30256, 30256}, {30256, 30000}}, AddSector(map));
  BuildRun run = BuildArchive(MapLumps(map, "MAP01"));
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("Heights of left and right subtrees = (1,1)\n"
                                "Blockmap of MAP01 shares identical block lists to fit the format\n"
                                "Completed blockmap building\n"),
            std::string::npos)
      << run.result.out;
  const std::vector<uint8_t> blockmap = ReadWrittenMap(run.output, "MAP01").Lump("BLOCKMAP");
  ASSERT_GE(blockmap.size(), 8u);
  EXPECT_EQ(GetInt16(&blockmap[4]), 237);
  EXPECT_EQ(GetInt16(&blockmap[6]), 237);
  const ProgramResult check = RunCheckBinary({"--strict", run.output});
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST(BuildMap, UdmfMapIsWrittenUnchangedWithAWarningInItsPlace) {
  const std::vector<uint8_t> text = {'n', 'a', 'm', 'e', 's', 'p', 'a', 'c', 'e', ';'};
  std::vector<LumpSpec> lumps = MapLumps(SquareRoom(), "MAP01");
  lumps.insert(lumps.end(), {{"MAP02", {}}, {"TEXTMAP", text}, {"ZNODES", {1, 2, 3}}, {"ENDMAP", {}}});
  std::vector<LumpSpec> third = MapLumps(SquareRoom(), "MAP03");
  lumps.insert(lumps.end(), third.begin(), third.end());
  BuildRun run = BuildArchive(lumps);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("Completed blockmap building\n"
                                "\nWarning: Map MAP02 is in the UDMF format; it is written unchanged\n"
                                "\nBuilding nodes on MAP03\n"),
            std::string::npos)
      << run.result.out;
  EXPECT_EQ(run.result.err, " \n \n");
  // The text map's lumps keep their order and bytes; the marker stays empty.
  WrittenMap written = ReadWrittenMap(run.output, "MAP02");
  EXPECT_EQ(written.names, (std::vector<std::string>{"TEXTMAP", "ZNODES", "ENDMAP"}));
  EXPECT_EQ(written.Lump("TEXTMAP"), text);
  EXPECT_EQ(written.Lump("ZNODES"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(BuildMap, StaleGlNodesAreDroppedWithAMessageAfterTheBlockmap) {
  LevelData map = SquareRoom();
  AddSector(map);
  std::vector<LumpSpec> lumps = MapLumps(map, "MAP01");
  lumps.push_back({"REJECT", {1, 2, 3}});
  lumps.insert(lumps.end(), {{"GL_MAP01", {}},
                             {"GL_VERT", {1, 2, 3, 4}},
                             {"GL_SEGS", {5}},
                             {"GL_SSECT", {6}},
                             {"GL_NODES", {7}},
                             {"GL_PVS", {}},
                             {"DEHACKED", {8}}});
  std::vector<LumpSpec> second = MapLumps(SquareRoom(), "MAP02");
  lumps.insert(lumps.end(), second.begin(), second.end());
  BuildRun run = BuildArchive(lumps, {"-noreject"});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // After the blockmap and the kept REJECT's warning, before the next map.
  EXPECT_NE(run.result.out.find("Completed blockmap building\n"
                                "Warning: REJECT of MAP01 has 3 bytes where its 2 sectors need 1; it is kept as it is\n"
                                "GL nodes of MAP01 no longer match its new nodes; they are dropped\n"
                                "\nBuilding nodes on MAP02\n"),
            std::string::npos)
      << run.result.out;
  EXPECT_EQ(run.result.out.find("GL nodes of MAP02"), std::string::npos);
  std::vector<std::string> top;
  const std::vector<uint8_t> bytes = ReadFileBytes(run.output);
  for (uint32_t i = 0; i < GetUint32(&bytes[4]); ++i) {
    const std::string name = LumpName(reinterpret_cast<const char*>(&bytes[GetUint32(&bytes[8]) + 16 * i + 8]));
    if (name.rfind("GL_", 0) == 0 || name == "DEHACKED") top.push_back(name);
  }
  EXPECT_EQ(top, std::vector<std::string>{"DEHACKED"});
}

struct FatalMapCase {
  const char* what;
  LevelData map;
  const char* message;
};

LevelData WithoutSidedefs() {
  LevelData map = SquareRoom();
  for (Linedef& line : map.linedefs) line.right_side = -1;
  map.linedefs[0].right_side = 0;
  return map;
}

TEST(BuildMap, BadMapsEndTheRunWithoutOutput) {
  LevelData bad_vertex = SquareRoom();
  bad_vertex.linedefs[2].end_vertex = 4;
  LevelData bad_side = SquareRoom();
  bad_side.linedefs[1].right_side = 7;
  LevelData all_zero = SquareRoom();
  for (Vertex& v : all_zero.vertices) v = {5, 5};
  LevelData no_sectors = SquareRoom();
  no_sectors.sectors.clear();
  const FatalMapCase cases[] = {
      {"vertex out of range", bad_vertex, "Linedef 2 has vertex out of range\n ***\n"},
      {"sidedef out of range", bad_side, "Linedef 1 has sidedef out of range ***\n"},
      {"only zero-length lines", all_zero, "Couldn't find any used Vertices ***\n"},
      {"one seg", WithoutSidedefs(), "Map MAP01 has fewer than two segs ***\n"},
      {"no sectors", no_sectors, "Couldn't find any Sectors ***\n"},
  };
  for (const FatalMapCase& c : cases) {
    SCOPED_TRACE(c.what);
    BuildRun run = BuildArchive(MapLumps(c.map, "MAP01"));
    EXPECT_EQ(run.result.status, 5);
    std::string expected_tail = std::string(c.message);
    ASSERT_GE(run.result.err.size(), expected_tail.size());
    EXPECT_EQ(run.result.err.substr(run.result.err.size() - expected_tail.size()), expected_tail);
    EXPECT_NE(run.result.err.find("\nProgram Error: *** "), std::string::npos);
    EXPECT_FALSE(FileExists(run.output));
  }
}

}  // namespace

// The same map built in the original layout and with -xnod (and -znod): the
// extended NODES lump decodes to the vertices, segs, subsectors and nodes of
// the original lumps, VERTEXES keeps only the map's own vertices, and SEGS
// and SSECTORS are empty. Nothing else of the archive changes.
TEST(BuildMap, ExtendedNodesHoldTheTreeOfTheOriginalLumps) {
  const std::string input = std::string(KELNOR_SOURCE_DIR) + "/examples/example.wad";
  const std::string dir = MakeTempDir();
  const ProgramResult plain = RunKelnorBinary({"-noprog", input, dir + "/plain.wad"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find("extended"), std::string::npos) << plain.out;
  for (const std::vector<std::string>& flags : {std::vector<std::string>{"-xnod"}, {"-xnod", "-znod"}}) {
    std::vector<std::string> args = {"-noprog", input, dir + "/extended.wad"};
    args.insert(args.end(), flags.begin(), flags.end());
    const ProgramResult run = RunKelnorBinary(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // A map that fits is not reported as extended.
    EXPECT_EQ(run.out.substr(0, run.out.find("Saved WAD")), plain.out.substr(0, plain.out.find("Saved WAD")));
    for (const char* marker : {"MAP01", "MAP02"}) {
      SCOPED_TRACE(std::string(marker) + (flags.size() == 2 ? " -znod" : " -xnod"));
      const WrittenMap original = ReadWrittenMap(dir + "/plain.wad", marker);
      const WrittenMap extended = ReadWrittenMap(dir + "/extended.wad", marker);
      ASSERT_EQ(extended.names, original.names);
      for (size_t i = 0; i < original.names.size(); ++i) {
        const std::string& name = original.names[i];
        if (name == "VERTEXES" || name == "SEGS" || name == "SSECTORS" || name == "NODES") continue;
        EXPECT_EQ(extended.data[i], original.data[i]) << name;
      }
      EXPECT_TRUE(extended.Lump("SEGS").empty());
      EXPECT_TRUE(extended.Lump("SSECTORS").empty());
      const std::vector<uint8_t>& nodes_lump = extended.Lump("NODES");
      ASSERT_GE(nodes_lump.size(), 4u);
      EXPECT_EQ(std::string(nodes_lump.begin(), nodes_lump.begin() + 4), flags.size() == 2 ? "ZNOD" : "XNOD");
      ExtendedTree tree;
      std::string error;
      ASSERT_TRUE(DecodeExtendedNodes(nodes_lump, tree, error)) << error;

      const std::vector<Vertex> all = DecodeVertices(original.Lump("VERTEXES"));
      const std::vector<Vertex> own = DecodeVertices(extended.Lump("VERTEXES"));
      ASSERT_EQ(tree.num_original_vertices, own.size());
      ASSERT_EQ(own.size() + tree.split_x.size(), all.size());
      EXPECT_TRUE(std::equal(own.begin(), own.end(), all.begin(),
                             [](const Vertex& a, const Vertex& b) { return a.x == b.x && a.y == b.y; }));
      for (size_t i = 0; i < tree.split_x.size(); ++i) {
        EXPECT_EQ(tree.split_x[i], all[own.size() + i].x * 65536) << i;
        EXPECT_EQ(tree.split_y[i], all[own.size() + i].y * 65536) << i;
      }
      const std::vector<SegRecord> segs = DecodeSegs(original.Lump("SEGS"));
      ASSERT_EQ(tree.segs.size(), segs.size());
      for (size_t i = 0; i < segs.size(); ++i) {
        EXPECT_EQ(tree.segs[i].start, segs[i].start) << i;
        EXPECT_EQ(tree.segs[i].end, segs[i].end) << i;
        EXPECT_EQ(tree.segs[i].linedef, segs[i].linedef) << i;
        EXPECT_EQ(tree.segs[i].flip, segs[i].flip) << i;
      }
      const std::vector<SubsectorRecord> subsectors = DecodeSubsectors(original.Lump("SSECTORS"));
      ASSERT_EQ(tree.subsectors.size(), subsectors.size());
      for (size_t i = 0; i < subsectors.size(); ++i) {
        EXPECT_EQ(tree.subsectors[i].num_segs, subsectors[i].num_segs) << i;
        EXPECT_EQ(tree.subsectors[i].first_seg, subsectors[i].first_seg) << i;
      }
      const std::vector<NodeRecord> nodes = DecodeNodes(original.Lump("NODES"));
      ASSERT_EQ(tree.nodes.size(), nodes.size());
      for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(EncodeNodes({tree.nodes[i]}), EncodeNodes({nodes[i]})) << i;
        EXPECT_EQ(tree.nodes[i].right_child, nodes[i].right_child) << i;
        EXPECT_EQ(tree.nodes[i].left_child, nodes[i].left_child) << i;
      }
    }
  }
}
