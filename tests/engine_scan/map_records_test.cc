// The records handed to the engine model: the numbers the original engine
// reads as signed 16-bit numbers come out negative past 32,767 when read as
// it does and whole when read as limit-removing engines do; the rest is
// copied, and NODES children go back to their 16-bit form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_scan/engine_scan.h"

namespace {

// One set of records is converted under both readings, and the expected numbers sit in a table
// beside each reading. Only the fields that the reading changes are in that table; the rest are
// checked against the same constants on each pass.
TEST(ConvertMapRecords, ReadsNumbersSignedOrUnsignedAndKeepsTheRest) {
  std::vector<Vertex> vertices = {{-32768, 32767}};
  // The start vertex and the left side are past 32,767, so they depend on the reading. The right
  // side is absent and must come out as -1 under both.
  std::vector<Linedef> linedefs = {{40000, 0, 4, 0, 0, kNoSidedef, 32768}};
  Sidedef side{};
  side.sector = 0x8000;
  // The name fills all eight bytes, so no terminating null is copied and the check below compares
  // bytes, not strings.
  std::memcpy(side.middle_texture, "STARTAN3", 8);
  std::vector<Sidedef> sidedefs = {side};
  Sector sector{};
  sector.floor_height = -8;
  sector.ceiling_height = 128;
  sector.light = 160;
  std::memcpy(sector.floor_flat, "FLOOR4_8", 8);
  std::vector<Sector> sectors = {sector};
  // Vertex 70000 needs more than 16 bits: the original reading keeps the low ones, 70000 - 65536 =
  // 4464, which is positive. Linedef 65535 becomes -1 there.
  std::vector<SegRecord> segs = {{70000, 3, 16384, 65535, 1, 0}};
  // The low 16 bits of this first seg are all zero, so the original reading gives 0. As a whole
  // number it is one more than an int32_t can hold, and the limit-removing reading stops at
  // 0x7FFFFFFF.
  std::vector<SubsectorRecord> subsectors = {{3, 0x80000000u}};
  NodeRecord node{};
  node.x = -5;
  node.right_box[0] = 64;
  node.left_box[3] = -64;
  // The subsector mark moves to bit 15 of the 16-bit child, so subsector 5 is expected as 0x8005,
  // while the plain node number 7 stays 7.
  node.right_child = kSubsectorChild | 5;
  node.left_child = 7;
  std::vector<NodeRecord> nodes = {node};
  std::vector<Thing> things = {{-100, 200, 90, 1, 7}};
  const MapRecordLists lists{vertices, linedefs, sidedefs, sectors, segs, subsectors, nodes, things};

  struct Case {
    NumberReading reading;
    int32_t line_v1, left_side, sector, seg_v1, seg_line, first_seg;
  };
  const Case cases[] = {
      {NumberReading::kOriginalEngine, 40000 - 65536, -32768, -32768, 70000 - 65536, -1, 0},
      {NumberReading::kLimitRemoving, 40000, 32768, 32768, 70000, 65535, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    const VanillaMapRecords records = ConvertMapRecords(lists, c.reading);
    const bool original = c.reading == NumberReading::kOriginalEngine;
    SCOPED_TRACE(original ? "original engine" : "limit-removing");
    ASSERT_EQ(records.lines.size(), 1u);
    EXPECT_EQ(records.lines[0].v1, c.line_v1);
    EXPECT_EQ(records.lines[0].right_side, -1);
    EXPECT_EQ(records.lines[0].left_side, c.left_side);
    EXPECT_EQ(records.lines[0].flags, 4);
    EXPECT_EQ(records.sides[0].sector, c.sector);
    EXPECT_EQ(std::memcmp(records.sides[0].middle, "STARTAN3", 8), 0);
    EXPECT_EQ(records.segs[0].v1, c.seg_v1);
    EXPECT_EQ(records.segs[0].line, c.seg_line);
    EXPECT_EQ(records.segs[0].angle, 16384);
    EXPECT_EQ(records.segs[0].side, 1);
    EXPECT_EQ(records.subsectors[0].num_segs, 3);
    EXPECT_EQ(records.subsectors[0].first_seg, c.first_seg);
    // The rest does not depend on the reading.
    EXPECT_EQ(records.vertex_x, std::vector<int16_t>{-32768});
    EXPECT_EQ(records.vertex_y, std::vector<int16_t>{32767});
    EXPECT_EQ(records.sectors[0].floor, -8);
    EXPECT_EQ(records.sectors[0].ceiling, 128);
    EXPECT_EQ(records.sectors[0].light, 160);
    EXPECT_EQ(std::memcmp(records.sectors[0].floor_flat, "FLOOR4_8", 8), 0);
    EXPECT_EQ(records.nodes[0].x, -5);
    // Index 0 of the boxes and children is the right side, index 1 the left.
    EXPECT_EQ(records.nodes[0].box[0][0], 64);
    EXPECT_EQ(records.nodes[0].box[1][3], -64);
    EXPECT_EQ(records.nodes[0].child[0], 0x8005);
    EXPECT_EQ(records.nodes[0].child[1], 7);
    ASSERT_EQ(records.things.size(), 1u);
    EXPECT_EQ(records.things[0].x, -100);
    EXPECT_EQ(records.things[0].angle, 90);
    EXPECT_EQ(records.things[0].type, 1);
  }
}

}  // namespace
