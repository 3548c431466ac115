// The engine's lookup tables of sine, tangent and slope angle, made by
// formula once at start-up. The engine shipped them as precomputed numbers;
// these are computed in double precision from the same definitions and
// truncated toward zero as the engine's integer conversions do.
#include <cmath>
#include <utility>

#include "vanilla/model.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

VanillaTables MakeTables() {
  VanillaTables tables;
  // Each fine angle's entry is taken at the middle of its step, so that no
  // entry is exactly 0 and the tangent never meets its poles.
  tables.fine_sine.resize(5 * kFineAngles / 4);
  for (int i = 0; i < 5 * kFineAngles / 4; ++i)
    tables.fine_sine[i] = static_cast<int32_t>(kFracUnit * std::sin((i + 0.5) * 2 * kPi / kFineAngles));
  tables.fine_tangent.resize(kFineAngles / 2);
  for (int i = 0; i < kFineAngles / 2; ++i)
    tables.fine_tangent[i] =
        static_cast<int32_t>(kFracUnit * std::tan((i - kFineAngles / 4 + 0.5) * 2 * kPi / kFineAngles));
  // The slope table maps i / 2048 to its angle as a fraction of the turn
  // scaled to 32 bits.
  tables.tan_to_angle.resize(kSlopeRange + 1);
  for (int i = 0; i <= kSlopeRange; ++i)
    tables.tan_to_angle[i] =
        static_cast<uint32_t>(4294967295.0 * std::atan(static_cast<double>(i) / kSlopeRange) / (2 * kPi));
  return tables;
}

}  // namespace

// Made before main and immutable after, like the engine's own constant
// tables, so it is shared by every thread.
const VanillaTables kTables = MakeTables();

const VanillaTables& Tables() { return kTables; }

int SlopeIndex(uint32_t num, uint32_t den) {
  if (den < 512) return kSlopeRange;
  uint32_t ratio = (num << 3) / (den >> 8);
  return ratio <= static_cast<uint32_t>(kSlopeRange) ? static_cast<int>(ratio) : kSlopeRange;
}

// The engine folds the point into the first octant, looks the slope up and
// unfolds the angle; the "- 1" of the mirrored octants is part of its result.
uint32_t PointToAngle(int32_t eye_x, int32_t eye_y, int32_t x, int32_t y) {
  int32_t dx = WrapSub(x, eye_x);
  int32_t dy = WrapSub(y, eye_y);
  if (dx == 0 && dy == 0) return 0;
  const std::vector<uint32_t>& atan = kTables.tan_to_angle;
  if (dx >= 0) {
    if (dy >= 0) {
      if (dx > dy) return atan[SlopeIndex(dy, dx)];
      return kAng90 - 1 - atan[SlopeIndex(dx, dy)];
    }
    dy = WrapSub(0, dy);
    if (dx > dy) return 0u - atan[SlopeIndex(dy, dx)];
    return kAng270 + atan[SlopeIndex(dx, dy)];
  }
  dx = WrapSub(0, dx);
  if (dy >= 0) {
    if (dx > dy) return kAng180 - 1 - atan[SlopeIndex(dy, dx)];
    return kAng90 + atan[SlopeIndex(dx, dy)];
  }
  dy = WrapSub(0, dy);
  if (dx > dy) return kAng180 + atan[SlopeIndex(dy, dx)];
  return kAng270 - 1 - atan[SlopeIndex(dx, dy)];
}

// The longer leg divided by the cosine of the angle that the slope table
// gives for the shorter leg over the longer.
int32_t PointToDistance(int32_t eye_x, int32_t eye_y, int32_t x, int32_t y) {
  int32_t dx = WrapAbs(WrapSub(x, eye_x));
  int32_t dy = WrapAbs(WrapSub(y, eye_y));
  if (dy > dx) std::swap(dx, dy);
  int32_t slope = dx != 0 ? FixedDiv(dy, dx) : 0;
  // Only legs of exactly 32768 units (which wrap negative) leave the table's
  // range; the engine reads outside its table there.
  int index = slope >> (kFracBits - kSlopeBits);
  if (index < 0) index = 0;
  if (index > kSlopeRange) index = kSlopeRange;
  uint32_t angle = kTables.tan_to_angle[index] + kAng90;
  return FixedDiv(dx, FineSine(FineIndex(angle)));
}
