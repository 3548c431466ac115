// The lookup tables and the angle arithmetic built on them: entries where
// the original's single-precision steps decide the last unit, checked
// against the engine's shipped tables, and the angles of points on the axes
// and the diagonal, worked out from the engine's octant rules by hand.
#include <gtest/gtest.h>

#include "model.h"

namespace {

TEST(VanillaTables, EntriesMatchTheEngine) {
  const VanillaTables& t = GetVanillaTables();
  ASSERT_EQ(t.fine_sine.size(), 10240u);
  ASSERT_EQ(t.fine_tangent.size(), 4096u);
  ASSERT_EQ(t.tan_to_angle.size(), 2049u);
  struct Entry {
    const std::vector<int32_t>* table;
    int index;
    int32_t value;
  };
  // Sine 455 and 1080 lie a hair below a whole number in double precision
  // (22432.99993, 48304.99917); the tangent near its pole differs by
  // thousands between single and double precision.
  const Entry entries[] = {
      {&t.fine_sine, 0, 25},           {&t.fine_sine, 455, 22433},  {&t.fine_sine, 1080, 48305},
      {&t.fine_sine, 2047, 65535},     {&t.fine_sine, 2048, 65535}, {&t.fine_tangent, 0, -170910304},
      {&t.fine_tangent, 1, -56965752}, {&t.fine_tangent, 2048, 25}, {&t.fine_tangent, 4095, 170910304},
  };
  for (const Entry& e : entries) EXPECT_EQ((*e.table)[e.index], e.value) << e.index;
  EXPECT_EQ(t.tan_to_angle[0], 0u);
  EXPECT_EQ(t.tan_to_angle[20], 6675230u);  // 6675229.4 exactly; the float rounding gives one more
  EXPECT_EQ(t.tan_to_angle[1024], 316933408u);
  EXPECT_EQ(t.tan_to_angle[2048], 536870912u);  // 45 degrees
}

TEST(VanillaTables, PointToAngleFollowsTheOctants) {
  const int32_t unit = 65536;
  struct Case {
    int32_t x, y;
    uint32_t angle;
  };
  const Case cases[] = {
      {unit, 0, 0},                 // east: the slope table's first entry
      {0, unit, 0x3fffffffu},       // north: a quarter turn less the mirrored octant's one
      {-unit, 0, 0x7fffffffu},      // west
      {0, -unit, 0xc0000000u},      // south
      {unit, unit, 0x1fffffffu},    // north-east: the quarter turn less 45 degrees less one
      {-unit, -unit, 0x9fffffffu},  // south-west: three quarters less 45 degrees less one
      {0, 0, 0},                    // the eye itself
  };
  for (const Case& c : cases) EXPECT_EQ(PointToAngle(0, 0, c.x, c.y), c.angle) << c.x << "," << c.y;
  // Differences wrap as the engine's 32-bit ones do: from x = 32767 to
  // x = -32768 is one unit east.
  EXPECT_EQ(PointToAngle(32767 * unit, 0, -32768 * unit, 0), 0u);
}

TEST(VanillaTables, FixedPointGuards) {
  EXPECT_EQ(FixedMul(3 * 65536, 65536 / 2), 3 * 65536 / 2);
  EXPECT_EQ(FixedDiv(65536, 2 * 65536), 65536 / 2);
  // Quotients past 16.16 saturate by the sign of the result.
  EXPECT_EQ(FixedDiv(1 << 30, 1), INT32_MAX);
  EXPECT_EQ(FixedDiv(-(1 << 30), 1), INT32_MIN);
  EXPECT_EQ(SlopeIndex(1, 100), kSlopeRange);  // divisor under 512: the steepest slope
  EXPECT_EQ(SlopeIndex(65536, 65536), 2048);
  EXPECT_EQ(SlopeIndex(32768, 65536), 1024);
}

}  // namespace
