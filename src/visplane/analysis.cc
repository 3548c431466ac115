// The analysis driver: probes every seg of the finished map, warns where a
// view shows more planes than the threshold (at most two warnings per
// sector), marks those places with player starts under -vpmark, and reports
// the largest count of the map.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shell/shell.h"
#include "visplane/internal.h"

ViewProbe view_probe;

namespace {

constexpr int kMarkerRadius = 64;
constexpr int16_t kMarkerType = 1;  // a player start, so editors show where it is
constexpr int16_t kMarkerFlags = 7;

// Counts and prints one overflow. Counter values: 0 and 1 print a warning,
// 2 prints the suppression line, 3 means the sector is silenced.
void ReportOverflow(int32_t count, const SegRecord& seg, int32_t sector, const ViewProbe& probe,
                    std::vector<uint8_t>& sector_warnings) {
  if (sector_warnings.empty()) sector_warnings.assign(level.sectors.size(), 0);
  // A side without a valid sector has no counter: its overflows are always printed.
  uint8_t seen = 0;
  if (IsValidSector(sector)) {
    seen = sector_warnings[sector];
    if (seen > 2) return;
    ++sector_warnings[sector];
  }
  if (seen < 2) {
    std::printf("Warning: VPOF (%d) near linedef %4d, sector %d, (%ld,%ld) angle %d\n", count, seg.linedef,
                sector, static_cast<long>(probe.view_x), static_cast<long>(probe.view_y),
                AngleInDegrees(probe.view_angle));
  } else {
    std::printf("Further visplane overflow warnings suppressed in sector %d\n", sector);
  }
}

}  // namespace

int32_t AngleInDegrees(uint32_t view_angle) {
  // 360/65536 exactly; rounded half up, so 65445 to 65535 print 360.
  return static_cast<int32_t>(view_angle * 0.0054931640625 + 0.5);
}

void AddOverflowMarker(ViewProbe& probe) {
  // Only this analysis's markers count; the map's own things never do.
  for (size_t i = probe.first_marker; i < level.things.size(); ++i) {
    const Thing& thing = level.things[i];
    if (std::abs(probe.view_x - thing.x) <= kMarkerRadius && std::abs(probe.view_y - thing.y) <= kMarkerRadius) {
      return;
    }
  }
  Thing marker;
  marker.x = static_cast<int16_t>(probe.view_x);
  marker.y = static_cast<int16_t>(probe.view_y);
  marker.angle = static_cast<int16_t>(static_cast<int32_t>(probe.view_angle * 0.0001220703125) * 45);
  marker.type = kMarkerType;
  marker.flags = kMarkerFlags;
  level.things.push_back(marker);
}

void FindVisplaneOverflows(const Node& root) {
  std::printf("%s\n", "\nLooking for visplane overflows\n");
  envelopes.assign(level.sectors.size(), SectorEnvelope{});
  BuildSectorEnvelopes();
  ViewProbe& probe = view_probe;
  InitViewProbe(probe);
  std::vector<uint8_t> sector_warnings;  // allocated at the first overflow

  for (const SegRecord& seg : level.segs) {
    ProgressTick();
    const int32_t count = ProbeSeg(root, seg, probe);
    // Only a count strictly above the threshold is an overflow.
    if (count <= options.thold) continue;
    const int32_t sector = visplane::SegSector(seg);
    // Suppressed warnings still get their markers.
    if (options.vpmark != 0) AddOverflowMarker(probe);
    ReportOverflow(count, seg, sector, probe, sector_warnings);
  }

  // When no view of the map could be set up, the values print as they stand.
  std::printf(" \nMaximum number of visplanes=%d, near linedef %d, sector %d\n", probe.max_planes,
              probe.max_linedef, probe.max_sector);
  std::vector<SectorEnvelope>().swap(envelopes);
  FreeViewProbe(probe);
}
