// The analysis driver: probes every seg of the finished map, warns where a
// view shows more planes than the threshold (at most two warnings per
// sector), marks those places with player starts under -vpmark, and reports
// the largest count of the map.
//
// The probes of the segs are independent of each other, so runs of segs are
// probed on the pool's threads, each thread with a probe of its own; the
// results are then taken in seg order, and everything that depends on the
// order (the maximum, the warnings and their counters, the markers and the
// distance between them, the spinner) happens there, as for one probe.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "internal.h"

namespace {

constexpr int kMarkerRadius = 64;
constexpr int16_t kMarkerType = 1;  // a player start, so editors show where it is
constexpr int16_t kMarkerFlags = 7;

// Segs probed between two rounds of taking the results in order, and segs
// handed to a thread at a time.
constexpr size_t kSegsPerRound = 2048;
constexpr size_t kSegsPerItem = 4;

// What the probe of one seg leaves for the driver.
struct SegResult {
  int32_t count;   ///< ProbeSeg's answer
  int32_t sector;  ///< the viewing sector
  int32_t view_x, view_y;
  uint32_t view_angle;  ///< of the seg's last view that could be set up
  uint64_t work;        ///< the probe's steps
};

// What the driver keeps across segs.
struct Report {
  int32_t max_planes = INT32_MIN;
  int32_t max_linedef = 0;
  int32_t max_sector = 0;
  std::vector<uint8_t> sector_warnings;  ///< allocated at the first overflow
};

// Counts and prints one overflow. Counter values: 0 and 1 print a warning,
// 2 prints the suppression line, 3 means the sector is silenced.
void ReportOverflow(const LevelData& level, Console& console, const SegRecord& seg, int32_t sector,
                    const SegResult& result, std::vector<uint8_t>& sector_warnings) {
  if (sector_warnings.empty()) sector_warnings.assign(level.sectors.size(), 0);
  // A side without a valid sector has no counter: its overflows are always printed.
  uint8_t seen = 0;
  if (IsValidSector(level, sector)) {
    seen = sector_warnings[sector];
    if (seen > 2) return;
    ++sector_warnings[sector];
  }
  if (seen < 2) {
    Print(console, "Warning: VPOF (%d) near linedef %4d, sector %d, (%ld,%ld) angle %d\n", result.count, seg.linedef,
          sector, static_cast<long>(result.view_x), static_cast<long>(result.view_y),
          AngleInDegrees(result.view_angle));
  } else {
    Print(console, "Further visplane overflow warnings suppressed in sector %d\n", sector);
  }
}

// The probes of the threads, each made from the base probe when its thread
// first needs one. Without a pool the base probe itself is used.
struct Probes {
  const ViewProbe& base;
  std::vector<std::unique_ptr<ViewProbe>> copies;

  ViewProbe& ForSlot(size_t slot) {
    if (!copies[slot]) copies[slot] = std::make_unique<ViewProbe>(base);
    return *copies[slot];
  }
};

void ProbeRound(const Node& root, const std::vector<SegRecord>& segs, size_t begin, size_t end, ThreadPool* pool,
                ViewProbe& base, Probes& probes, std::vector<SegResult>& results) {
  auto probe_segs = [&](ViewProbe& probe, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const int32_t count = ProbeSeg(root, segs[i], probe);
      results[i - begin] = {count, probe.sector, probe.view_x, probe.view_y, probe.view_angle, probe.work};
    }
  };
  if (PoolThreads(pool) == 0) {
    probe_segs(base, begin, end);
    return;
  }
  const size_t items = (end - begin + kSegsPerItem - 1) / kSegsPerItem;
  RunLoop(pool, items, [&](size_t item, size_t slot) {
    const size_t from = begin + item * kSegsPerItem;
    probe_segs(probes.ForSlot(slot), from, std::min(from + kSegsPerItem, end));
  });
}

// Takes one seg's result in seg order.
void TakeResult(LevelData& level, Console& console, const SegRecord& seg, const SegResult& result, int32_t thold,
                bool mark, size_t first_marker, Report& report) {
  ProgressTick(console);
  // On a tie the earlier seg keeps the record.
  if (result.count > report.max_planes) {
    report.max_planes = result.count;
    report.max_sector = result.sector;
    report.max_linedef = seg.linedef;
  }
  // Only a count strictly above the threshold is an overflow.
  if (result.count <= thold) return;
  const int32_t sector = visplane::SegSector(level, seg);
  // Suppressed warnings still get their markers.
  if (mark) AddOverflowMarker(level.things, first_marker, result.view_x, result.view_y, result.view_angle);
  ReportOverflow(level, console, seg, sector, result, report.sector_warnings);
}

}  // namespace

int32_t AngleInDegrees(uint32_t view_angle) {
  // 360/65536 exactly; rounded half up, so 65445 to 65535 print 360.
  return static_cast<int32_t>(view_angle * 0.0054931640625 + 0.5);
}

void AddOverflowMarker(std::vector<Thing>& things, size_t first_marker, int32_t x, int32_t y, uint32_t angle) {
  // Only this analysis's markers count; the map's own things never do.
  for (size_t i = first_marker; i < things.size(); ++i) {
    if (std::abs(x - things[i].x) <= kMarkerRadius && std::abs(y - things[i].y) <= kMarkerRadius) return;
  }
  Thing marker;
  marker.x = static_cast<int16_t>(x);
  marker.y = static_cast<int16_t>(y);
  marker.angle = static_cast<int16_t>(static_cast<int32_t>(angle * 0.0001220703125) * 45);
  marker.type = kMarkerType;
  marker.flags = kMarkerFlags;
  things.push_back(marker);
}

void FindVisplaneOverflows(LevelData& level, Console& console, ThreadPool* pool, const Node& root, int32_t thold,
                           bool mark, uint64_t steps_per_seg) {
  Print(console, "%s\n", "\nLooking for visplane overflows\n");
  AnalysisMap map{level, std::vector<SectorEnvelope>(level.sectors.size())};
  BuildSectorEnvelopes(map);
  ViewProbe base;
  base.map = &map;
  InitViewProbe(base);
  // The tree is laid out and indexed once, before any probe is copied, so
  // that no probe changes what the others read.
  LayOutTree(root, base.tables.tree);
  base.tables.tree_root = &root;
  IndexLaidOutTree(base.tables);
  Probes probes{base, std::vector<std::unique_ptr<ViewProbe>>(PoolSlots(pool))};

  const size_t first_marker = level.things.size();
  const std::vector<SegRecord>& segs = level.segs;
  std::vector<SegResult> results(std::min(segs.size(), kSegsPerRound));
  Report report;
  // The steps are summed in seg order, so the analysis stops after the same
  // seg on any number of threads.
  const uint64_t bound = steps_per_seg * segs.size();
  uint64_t steps = 0;
  bool stopped = false;
  for (size_t begin = 0; begin < segs.size() && !stopped; begin += kSegsPerRound) {
    const size_t end = std::min(begin + kSegsPerRound, segs.size());
    ProbeRound(root, segs, begin, end, pool, base, probes, results);
    for (size_t i = begin; i < end; ++i) {
      TakeResult(level, console, segs[i], results[i - begin], thold, mark, first_marker, report);
      steps += results[i - begin].work;
      if (steps > bound && i + 1 < segs.size()) {
        Print(console,
              "Warning: Map %s: the visplane analysis passed its bound of %llu steps (%llu for each of its %zu "
              "segs) at seg %zu and stopped; the segs after it are not probed\n",
              level.map_name, static_cast<unsigned long long>(bound), static_cast<unsigned long long>(steps_per_seg),
              segs.size(), i);
        stopped = true;
        break;
      }
    }
  }

  // When no view of the map could be set up, the maximum is the smallest
  // 32-bit number and the linedef and sector are 0.
  Print(console, " \nMaximum number of visplanes=%d, near linedef %d, sector %d\n", report.max_planes,
        report.max_linedef, report.max_sector);
}
