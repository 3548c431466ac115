// Maps wider or taller than 32767 units: the engine tests a point against a
// node in 16.16 fixed point from the node's stored origin and direction, so
// a point 32768 or more units from the origin, or a direction that does not
// fit 16 bits, is misread. The built nodes must read as they were built by
// that test, which the checker applies to every seg end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/map_builder.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "level/level.h"

namespace {

struct WideCase {
  const char* name;
  LevelData map;
};

std::vector<WideCase> WideCases() {
  std::vector<WideCase> cases;
  // A room 32768 units tall: its long walls run 32768 units in y, which a
  // 16-bit direction cannot hold; the same line is stored as (0, 1).
  LevelData tall = EditorMap();
  AddRoom(tall, {{0, -16384}, {0, 16384}, {512, 16384}, {512, -16384}}, AddSector(tall));
  cases.push_back({"RoomAsTallAsTheFormatAllows", tall});
  // A room 40000 units wide holding a raised triangle near its left end,
  // whose shallow lower edge runs on towards the far end: a node on that
  // line has its origin 38000 units from the room's right-hand corners
  // unless it is moved along the line.
  LevelData wide = EditorMap();
  const int16_t floor = AddSector(wide);
  AddRoom(wide, {{-20000, -300}, {-20000, 300}, {20000, 300}, {20000, -300}}, floor);
  AddPlatform(wide, {{-19000, -100}, {-18000, -90}, {-18500, -150}}, floor, AddSector(wide, PlainSector(16, 128)));
  cases.push_back({"ShallowLineAcrossAWideRoom", wide});
  // A room 64000 units wide with a steep raised triangle near its left end
  // and another in the middle. No point of the left triangle's lines within
  // 16 bits lies within 32767 units of both ends of the room, so a node on
  // one of them is misread somewhere whatever its origin; the middle one's
  // lines divide the room as well.
  LevelData steep = EditorMap();
  const int16_t ground = AddSector(steep);
  AddRoom(steep, {{-32000, -2000}, {-32000, 2000}, {32000, 2000}, {32000, -2000}}, ground);
  AddPlatform(steep, {{-31000, -100}, {-30990, 100}, {-30985, -60}}, ground, AddSector(steep, PlainSector(16, 128)));
  AddPlatform(steep, {{-100, -100}, {0, 100}, {100, -90}}, ground, AddSector(steep, PlainSector(16, 128)));
  cases.push_back({"SteepLinesFarFromTheMiddleOfAWideRoom", steep});
  return cases;
}

TEST(WideMaps, NodesReadByTheEnginesSideTestAsBuilt) {
  for (const WideCase& c : WideCases()) {
    SCOPED_TRACE(c.name);
    const std::string input = WriteTempFile(BuildWadBytes("PWAD", MapLumps(c.map, "MAP01")), "in.wad");
    const std::string output = input.substr(0, input.rfind('/')) + "/out.wad";
    const ProgramResult build = RunKelnorBinary({"-noprog", input, "-o", output});
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    const ProgramResult check = RunCheckBinary({"--strict", output});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

}  // namespace
