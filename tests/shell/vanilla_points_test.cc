// The point test that -vanilla's search holds its candidate trees to must
// count the faults that kelnor-check --strict counts, no more and no fewer:
// trees damaged node by node are judged by both.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/map_builder.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "vanilla_tree.h"

namespace {

// The checker's count of points in another sector on its one map line: the
// example and the more like it.
int CheckerPointFaults(const std::string& report) {
  const size_t at = report.find("the point (");
  if (at == std::string::npos) return 0;
  const size_t end = report.find(';', at);
  const std::string fault = report.substr(at, end == std::string::npos ? std::string::npos : end - at);
  const size_t more = fault.find("(and ");
  int count = 0;
  if (more != std::string::npos && std::sscanf(fault.c_str() + more, "(and %d more like it", &count) == 1) {
    return count + 1;
  }
  return 1;
}

std::vector<uint8_t>& Lump(std::vector<LumpSpec>& lumps, const std::string& name) {
  for (LumpSpec& lump : lumps) {
    if (lump.first == name) return lump.second;
  }
  ADD_FAILURE() << "no " << name;
  static std::vector<uint8_t> none;
  return none;
}

int64_t SearchPointFaults(std::vector<LumpSpec>& lumps) {
  const std::vector<Vertex> vertices = DecodeVertices(Lump(lumps, "VERTEXES"));
  const std::vector<Linedef> linedefs = DecodeLinedefs(Lump(lumps, "LINEDEFS"));
  const std::vector<Sidedef> sidedefs = DecodeSidedefs(Lump(lumps, "SIDEDEFS"));
  const std::vector<Sector> sectors = DecodeSectors(Lump(lumps, "SECTORS"));
  const std::vector<SegRecord> segs = DecodeSegs(Lump(lumps, "SEGS"));
  const std::vector<SubsectorRecord> subsectors = DecodeSubsectors(Lump(lumps, "SSECTORS"));
  const std::vector<NodeRecord> nodes = DecodeNodes(Lump(lumps, "NODES"));
  const VanillaMapRecords records = ConvertMapRecords(
      {vertices, linedefs, sidedefs, sectors, segs, subsectors, nodes, {}}, NumberReading::kOriginalEngine);
  std::string error;
  VanillaMapPtr map = LoadVanillaMap(records, VanillaResources{}, error);
  if (!map) {
    ADD_FAILURE() << error;
    return -1;
  }
  std::vector<uint32_t> all(segs.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
  return CountPointFaults(MakePointTest(records), records, *map, all);
}

// A room with a raised platform, a thin ledge along one wall and a second
// room through a wall with a window, so that points meet all the checker's
// excuses: lines that face another sector, sides that may share a
// subsector, a sector too thin to look further into.
LevelData Rooms() {
  LevelData map = EditorMap();
  const int16_t hall = AddSector(map), platform = AddSector(map, PlainSector(24)),
                ledge = AddSector(map, PlainSector(8));
  const int16_t side_room = AddSector(map, PlainSector(0, 96));
  auto line = [&](Vertex a, Vertex b, int16_t right, int16_t left = -1) {
    const int16_t from = AddSharedVertex(map, a.x, a.y), to = AddSharedVertex(map, b.x, b.y);
    const int16_t right_side = AddSide(map, right, "STARTAN3");
    AddLinedef(map, from, to, right_side, left < 0 ? int16_t{-1} : AddSide(map, left, "STARTAN3"));
  };
  // The hall, its east wall two-sided with a middle texture, the side room
  // beyond it.
  line({0, 0}, {0, 512}, hall);
  line({0, 512}, {512, 512}, hall);
  line({512, 512}, {512, 0}, hall, side_room);
  line({512, 0}, {0, 0}, hall);
  line({512, 512}, {700, 512}, side_room);
  line({700, 512}, {700, 0}, side_room);
  line({700, 0}, {512, 0}, side_room);
  AddPlatform(map, {{128, 128}, {128, 320}, {300, 320}, {300, 128}}, hall, platform);
  AddPlatform(map, {{16, 400}, {16, 403}, {200, 403}, {200, 400}}, hall, ledge);
  return map;
}

TEST(VanillaPointTest, CountsWhatTheCheckerCountsForEveryDamagedNode) {
  const std::string input = WriteTempFile(BuildWadBytes("PWAD", MapLumps(Rooms(), "MAP01")), "rooms.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const std::string built = dir + "/built.wad";
  ProgramResult build = RunKelnorBinary({"-noprog", input, "-o", built});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const std::vector<LumpSpec> lumps = ReadWadLumps(ReadFileBytes(built));
  std::vector<LumpSpec> sound = lumps;
  const size_t num_nodes = DecodeNodes(Lump(sound, "NODES")).size();
  ASSERT_GT(num_nodes, 4u);
  // The tree as built, then with each node's children swapped in turn.
  int damaged_with_faults = 0;
  for (size_t damaged = 0; damaged <= num_nodes; ++damaged) {
    SCOPED_TRACE(damaged == num_nodes ? std::string("as built") : "node " + std::to_string(damaged) + " swapped");
    std::vector<LumpSpec> map = lumps;
    std::vector<NodeRecord> nodes = DecodeNodes(Lump(map, "NODES"));
    if (damaged < num_nodes) {
      NodeRecord& node = nodes[damaged];
      std::swap(node.right_child, node.left_child);
      std::swap(node.right_box, node.left_box);
    }
    Lump(map, "NODES") = EncodeNodes(nodes);
    const std::string path = WriteTempFile(BuildWadBytes("PWAD", map), "damaged.wad");
    ProgramResult check = RunCheckBinary({"--strict", path});
    const int expected = CheckerPointFaults(check.out);
    EXPECT_EQ(SearchPointFaults(map), expected) << check.out;
    if (damaged == num_nodes) {
      EXPECT_EQ(expected, 0) << check.out;
    }
    damaged_with_faults += damaged < num_nodes && expected > 0;
  }
  // The damage shows: most swaps put points in another sector.
  EXPECT_GT(damaged_with_faults, 0);
}

}  // namespace
