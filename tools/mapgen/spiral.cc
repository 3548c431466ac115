// Maps whose partition tree is as deep as a tree can be: one square hall
// round a thin solid band wound outwards from the middle as a spiral of
// twenty stretches a turn. Every stretch's line runs on across the turns
// beside it, so a partition along it cuts many walls, and the cheapest
// partitions are those that peel a stretch or two off the band's open end:
// the tree becomes a chain about as high as the map has lines, each level a
// little shorter than the one above it. A builder that scores each level's
// candidates afresh against the whole level takes time growing with the
// cube of the map's size here.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mapgen.h"
#include "tables.h"

namespace {

constexpr double kTurn = 6.28318530717958647692;
constexpr int32_t kStretchesPerTurn = 20;
constexpr double kTurnSpacing = 16;  // from one turn of the band's middle to the next
constexpr double kBandWidth = 6;     // leaves 10 units of floor between turns
constexpr double kInnerRadius = 16;  // of the band's middle where it starts
constexpr int32_t kMargin = 256;     // floor between the outermost turn and the hall's walls

}  // namespace

GeneratedTables GenerateSpiral(const MapRequest& request) {
  Rng rng{request.seed};
  TableBuilder tables;
  const int32_t hall = tables.AddSector(SectorLook{});
  // The hall's four walls, the band's two long sides and its two ends.
  const int32_t stretches = std::max(1, (request.lines - 6) / 2);
  const double growth = kTurnSpacing / kStretchesPerTurn;
  const double outermost = kInnerRadius + growth * stretches + kBandWidth;
  const int32_t half = static_cast<int32_t>(std::min(32767.0, outermost + kMargin));
  // Clockwise, so that the right sides face the hall.
  const int32_t sw = tables.AddVertex(-half, -half), nw = tables.AddVertex(-half, half);
  const int32_t ne = tables.AddVertex(half, half), se = tables.AddVertex(half, -half);
  tables.AddWall(sw, nw, hall);
  tables.AddWall(nw, ne, hall);
  tables.AddWall(ne, se, hall);
  tables.AddWall(se, sw, hall);

  // The band's outer and inner edges, point k of each at the same angle.
  const double start = rng.Real(0, kTurn);
  std::vector<int32_t> outer, inner;
  for (int32_t k = 0; k <= stretches; ++k) {
    const double angle = start + k * kTurn / kStretchesPerTurn;
    const double middle = kInnerRadius + growth * k;
    const double c = Cosine(angle), s = Sine(angle);
    outer.push_back(tables.AddVertex((middle + kBandWidth / 2) * c, (middle + kBandWidth / 2) * s));
    inner.push_back(tables.AddVertex((middle - kBandWidth / 2) * c, (middle - kBandWidth / 2) * s));
  }
  // Round the band with the band on the left, so that the hall is on the
  // right: out along the outer edge, across the far end, back along the
  // inner edge and across the near end.
  for (int32_t k = 0; k < stretches; ++k) tables.AddWall(outer[k], outer[k + 1], hall);
  tables.AddWall(outer[stretches], inner[stretches], hall);
  for (int32_t k = stretches; k > 0; --k) tables.AddWall(inner[k], inner[k - 1], hall);
  tables.AddWall(inner[0], outer[0], hall);

  // The first player starts in the hall's south-west corner.
  tables.tables.things.push_back(
      {static_cast<int16_t>(-half + kMargin / 2), static_cast<int16_t>(-half + kMargin / 2), 45, 1, 7});

  ExitIfLinedefsCross(tables.tables, tables.segments, request.seed);
  tables.PackSidedefs();
  return tables.tables;
}
