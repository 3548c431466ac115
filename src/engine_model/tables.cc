// The engine's lookup tables of sine, tangent and slope angle, made by
// formula once at start-up. The engine shipped them as precomputed numbers;
// these formulas reproduce every entry: the angle is taken at the middle of
// each fine step, with the 3.141592657 the original used for pi, rounded to
// single precision, and each result truncated toward zero. The sine's
// product is kept in extended precision, the tangent's and the slope
// angle's in single precision, as the original's generator had them. Double
// precision throughout would change 33 sines, 204 tangents and 1,883 slope
// angles by a unit or more.
#include <cmath>
#include <utility>

#include "model.h"

namespace {

constexpr double kOriginalPi = 3.141592657;

// The middle of fine step `step` as the single-precision angle the original
// computed.
float FineAngle(double step) { return static_cast<float>(step * kOriginalPi * 2 / kFineAngles); }

VanillaTables MakeTables() {
  VanillaTables tables;
  tables.fine_sine.resize(5 * kFineAngles / 4);
  for (int i = 0; i < 5 * kFineAngles / 4; ++i) {
    tables.fine_sine[i] = static_cast<int32_t>(kFracUnit * std::sin(static_cast<long double>(FineAngle(i + 0.5))));
  }
  tables.fine_tangent.resize(kFineAngles / 2);
  for (int i = 0; i < kFineAngles / 2; ++i) {
    float tangent = static_cast<float>(kFracUnit * std::tan(static_cast<double>(FineAngle(i - kFineAngles / 4 + 0.5))));
    tables.fine_tangent[i] = static_cast<int32_t>(tangent);
  }
  // The slope i / 2048 to its angle: the fraction of a turn in single
  // precision, scaled to 32 bits (a power of two, so exactly).
  tables.tan_to_angle.resize(kSlopeRange + 1);
  for (int i = 0; i <= kSlopeRange; ++i) {
    float turn = static_cast<float>(std::atan(static_cast<double>(i) / kSlopeRange) / (kOriginalPi * 2));
    tables.tan_to_angle[i] = static_cast<uint32_t>(static_cast<double>(turn) * 4294967296.0);
  }
  return tables;
}

}  // namespace

// Made before main and immutable after, like the engine's own constant
// tables, so it is shared by every thread.
const VanillaTables kTables = MakeTables();

const VanillaTables& GetVanillaTables() { return kTables; }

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
