// The table loaders: each takes the whole records of its lump and ends the
// run when the lump is missing or holds no whole record.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/fatal_capture.h"
#include "level/level.h"

namespace {

LumpItem Lump(const std::string& name, std::vector<uint8_t> data) {
  LumpItem item;
  name.copy(item.name, 8);
  item.data = std::move(data);
  return item;
}

struct Loader {
  const char* lump;
  int record_size;
  void (*load)(LevelData&, LumpList&);
  size_t (*count)(const LevelData&);
  const char* message;
};

const Loader kLoaders[] = {
    {"THINGS", kThingSize, LoadThings, [](const LevelData& level) { return level.things.size(); },
     "Must have at least 1 Thing"},
    {"LINEDEFS", kLinedefSize, LoadLinedefs, [](const LevelData& level) { return level.linedefs.size(); },
     "Couldn't find any Linedefs"},
    {"SIDEDEFS", kSidedefSize, LoadSidedefs, [](const LevelData& level) { return level.sidedefs.size(); },
     "Couldn't find any Sidedefs"},
    {"SECTORS", kSectorSize, LoadSectors, [](const LevelData& level) { return level.sectors.size(); },
     "Couldn't find any Sectors"},
};

TEST(LoadersTest, MissingOrTooShortLumpEndsTheRunWithTheLoadersMessage) {
  for (const Loader& loader : kLoaders) {
    LumpList missing = {Lump("OTHER", std::vector<uint8_t>(100))};
    LumpList too_short = {Lump(loader.lump, std::vector<uint8_t>(loader.record_size - 1))};
    for (LumpList* map : {&missing, &too_short}) {
      LevelData level;
      CapturedRun run = RunCaptured([&] { loader.load(level, *map); });
      EXPECT_EQ(run.status, 5) << loader.lump;
      EXPECT_EQ(run.err, std::string("\nProgram Error: *** ") + loader.message + " ***\n");
      EXPECT_EQ(run.out, "");
    }
  }
}

// A sidedef names at most 65536 sectors; one record more ends the run, and
// the all-zero REJECT that would grow with the square of the count is never asked for.
TEST(LoadersTest, MoreSectorsThanASidedefCanNameEndTheRun) {
  for (const size_t count : {size_t{65536}, size_t{65537}, size_t{200000}}) {
    LumpList map = {Lump("SECTORS", std::vector<uint8_t>(count * kSectorSize))};
    LevelData level;
    std::snprintf(level.map_name, sizeof level.map_name, "MAP07");
    CapturedRun run = RunCaptured([&] { LoadSectors(level, map); });
    if (count == 65536) {
      EXPECT_EQ(run.status, -1);
      EXPECT_EQ(level.sectors.size(), count);
    } else {
      EXPECT_EQ(run.status, 5) << count;
      EXPECT_EQ(run.err, "\nProgram Error: *** Map MAP07 has more sectors than the map format can hold ***\n");
    }
  }
}

TEST(LoadersTest, TakeWholeRecordsAndLeaveTheLumpUnchanged) {
  for (const Loader& loader : kLoaders) {
    std::vector<uint8_t> bytes(3 * loader.record_size - 1);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    LumpList map = {Lump("E1M1X", {}), Lump(loader.lump, bytes)};
    LevelData level;
    loader.load(level, map);
    EXPECT_EQ(loader.count(level), 2u) << loader.lump;
    EXPECT_EQ(map[1].data, bytes) << loader.lump;
  }
  // The record contents are the lump's bytes.
  LumpList map = {Lump("THINGS", {1, 0, 0xFE, 0xFF, 90, 0, 1, 0, 7, 0})};
  LevelData level;
  LoadThings(level, map);
  ASSERT_EQ(level.things.size(), 1u);
  EXPECT_EQ(level.things[0].x, 1);
  EXPECT_EQ(level.things[0].y, -2);
  EXPECT_EQ(level.things[0].angle, 90);
  EXPECT_EQ(level.things[0].type, 1);
  EXPECT_EQ(level.things[0].flags, 7);
}

}  // namespace
