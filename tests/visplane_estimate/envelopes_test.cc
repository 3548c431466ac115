// Sector height envelopes built from linedef specials.
#include <gtest/gtest.h>

#include <vector>

#include "test_map.h"

namespace {

// S0 (0..128, tag 0) | S1 (32..96, tag 5) | S2 (-16..200, tag 7), and S3
// (0..64, tag 9) joined to nothing. Linedef 0 joins S0 and S1, linedef 1 S1
// and S2, linedef 2 is a one-sided line in S0 that carries most actions, and
// linedef 3 has S1 on both sides, which makes S1 no neighbour of itself.
struct RuleCase {
  const char* name;
  int line;  // the linedef that gets type and tag
  int16_t type, tag;
  int changed;  // the one sector whose envelope changes, or -1
  SectorEnvelope expected;
};

class EnvelopesTest : public test_map::EstimateMapTest {
 protected:
  void ExpectEnvelopes(const std::vector<SectorEnvelope>& expected) {
    ASSERT_EQ(envelopes.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "sector " << s);
      EXPECT_EQ(envelopes[s].lowest_floor, expected[s].lowest_floor);
      EXPECT_EQ(envelopes[s].floor_motion, expected[s].floor_motion);
      EXPECT_EQ(envelopes[s].highest_ceiling, expected[s].highest_ceiling);
      EXPECT_EQ(envelopes[s].ceiling_motion, expected[s].ceiling_motion);
    }
  }
};

using SectorEnvelopesTest = EnvelopesTest;

TEST_F(SectorEnvelopesTest, EachRuleOnASmallMap) {
  const RuleCase cases[] = {
      {"behind the line without a left side", 2, 1, 0, -1, {}},
      {"behind the line", 0, 1, 0, 1, {32, 0, 124, 1}},
      {"behind the line, target below the ceiling", 1, 1, 0, 2, {-16, 0, 200, 1}},
      {"type 40 raises to the lowest neighbouring ceiling", 2, 40, 5, 1, {32, 0, 128, 1}},
      {"type 2 stops 4 below it", 2, 2, 5, 1, {32, 0, 124, 1}},
      {"tag 0 selects the sectors tagged 0", 2, 2, 0, 0, {0, 0, 128, 1}},
      {"no neighbour: ceiling motion only", 2, 2, 9, 3, {0, 0, 64, 1}},
      {"floor to the lowest neighbour", 2, 9, 5, 1, {-16, 1, 96, 0}},
      {"lowest neighbour above the floor", 2, 9, 7, 2, {-16, 1, 200, 0}},
      {"floor to the highest neighbour", 2, 19, 5, 1, {0, 1, 96, 0}},
      {"floor to the highest neighbour plus 8", 2, 36, 5, 1, {8, 1, 96, 0}},
      {"no neighbour: floor motion only", 2, 19, 9, 3, {0, 1, 64, 0}},
      {"moving ceiling", 2, 3, 5, 1, {32, 0, 96, 1}},
      {"moving floor", 2, 5, 5, 1, {32, 1, 96, 0}},
      {"type 11 has no action", 2, 11, 5, -1, {}},
      {"type 48 has no action", 2, 48, 5, -1, {}},
      {"type 0 has no action", 2, 0, 5, -1, {}},
      {"type 142 has no action", 2, 142, 5, -1, {}},
      {"type -1 has no action", 2, -1, 5, -1, {}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMap();
    AddSector(level, PlainSector(0, 128, 0));
    AddSector(level, PlainSector(32, 96, 5));
    AddSector(level, PlainSector(-16, 200, 7));
    AddSector(level, PlainSector(0, 64, 9));
    AddLine(level, 0, 0, 64, 0, 0, 1);
    AddLine(level, 0, -64, 64, -64, 1, 2);
    AddLine(level, 0, 64, 64, 64, 0);
    AddLine(level, 16, -16, 48, -16, 1, 1);
    level.linedefs[c.line].type = c.type;
    level.linedefs[c.line].tag = c.tag;
    BuildEnvelopes();
    std::vector<SectorEnvelope> expected = {{0, 0, 128, 0}, {32, 0, 96, 0}, {-16, 0, 200, 0}, {0, 0, 64, 0}};
    if (c.changed >= 0) expected[c.changed] = c.expected;
    ExpectEnvelopes(expected);
  }
}

TEST_F(SectorEnvelopesTest, LinesWithoutTwoValidSectorsJoinNothing) {
  ResetMap();
  AddSector(level, PlainSector(0, 128, 3));
  AddSector(level, PlainSector(-50, 300));
  AddLine(level, 0, 0, 64, 0, 0, 99, 1);  // left sector out of range
  AddLine(level, 0, 8, 64, 8, 0, 0, 1);
  level.linedefs.back().left_side = 40;  // left sidedef out of range
  AddLine(level, 0, 16, 64, 16, 1, 0, 1);
  level.linedefs.back().right_side = -1;  // right sidedef missing
  AddLine(level, 0, 24, 64, 24, 1, 0, 1);
  level.sidedefs[level.linedefs.back().left_side].sector = -1;  // left sector -1
  AddLine(level, 0, 32, 64, 32, 1, kNoSector, 9, 3);
  AddLine(level, 0, 40, 64, 40, 1, kNoSector, 2, 3);
  BuildEnvelopes();
  ExpectEnvelopes({{0, 1, 128, 1}, {-50, 0, 300, 0}});
}

// S1 (0, tag 1) -> S2 (64, tag 2) -> S3 (0): the first two-sided line whose
// right side lies in S1 leads to S2, the first from S2 to S3. S4 (-100, other
// flat) lies beside S1 on a line whose right side is S4's.
struct StairCase {
  const char* name;
  bool invalid_first_line;  // a line from S1 into a sector out of range comes first
  const char* s2_floor_flat;
  std::vector<std::pair<int16_t, int16_t>> actions;  // type, tag
  std::vector<std::pair<int32_t, int16_t>> floors;   // lowest_floor, floor_motion of S1..S3
};

TEST_F(SectorEnvelopesTest, StairChains) {
  const StairCase cases[] = {
      {"step 8", false, "FLOOR4_8", {{7, 1}}, {{0, 3}, {16, 3}, {0, 3}}},
      {"step 16", false, "FLOOR4_8", {{100, 1}}, {{0, 3}, {32, 3}, {0, 3}}},
      {"an invalid line is passed over", true, "FLOOR4_8", {{7, 1}}, {{0, 3}, {16, 3}, {0, 3}}},
      {"another flat ends the chain", false, "FLAT2", {{7, 1}}, {{0, 3}, {64, 0}, {0, 0}}},
      {"a marked step ends a later chain", false, "FLOOR4_8", {{7, 1}, {9, 1}, {7, 1}}, {{-100, 3}, {16, 3}, {0, 3}}},
      {"a floor rule clears the mark",
       false,
       "FLOOR4_8",
       {{7, 1}, {9, 1}, {5, 2}, {7, 1}},
       {{-100, 3}, {-84, 3}, {0, 3}}},
  };
  for (const StairCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMap();
    AddSector(level, PlainSector(0, 128, 1));
    Sector s2 = PlainSector(64, 128, 2);
    SetName(s2.floor_flat, c.s2_floor_flat);
    AddSector(level, s2);
    AddSector(level, PlainSector(0, 128));
    Sector s4 = PlainSector(-100, 128);
    SetName(s4.floor_flat, "NUKAGE1");
    AddSector(level, s4);
    if (c.invalid_first_line) AddLine(level, 0, -8, 64, -8, 0, 99);
    AddLine(level, 0, 0, 64, 0, 0, 1);
    AddLine(level, 0, 64, 64, 64, 1, 2);
    AddLine(level, 0, -64, 64, -64, 3, 0);
    for (const auto& [type, tag] : c.actions) AddLine(level, 0, -128, 64, -128, 3, kNoSector, type, tag);
    BuildEnvelopes();
    std::vector<SectorEnvelope> expected;
    for (const auto& [floor, motion] : c.floors) expected.push_back({floor, motion, 128, 0});
    expected.push_back({-100, 0, 128, 0});
    ExpectEnvelopes(expected);
  }
}

}  // namespace
