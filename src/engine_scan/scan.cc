// The scan: spots on a lattice where a player fits, plus the map's player
// starts, deathmatch starts and teleport destinations; each viewed at evenly
// spaced angles (things at their own), then looked at again more closely
// around every view that comes near a limit, so that the worst view of an
// overflowing place is found. Views run on the pool; each view's row has its
// fixed place, so the rows do not depend on the thread count.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine_scan/engine_scan.h"

namespace {

constexpr int kPlayerRadius = 16;
constexpr int kPlayerHeight = 56;
constexpr int kViewHeight = 41;
constexpr int kHeadRoom = 4;
constexpr int kBlockingFlag = 1;

// How near a limit a count must come for a closer look (the visplanes' is
// a setting).
constexpr int kNearSolidsegs = kMaxSolidsegs - 4;
constexpr int kNearOpenings = kMaxOpenings - kMaxOpenings / 10;

struct Spot {
  int x = 0, y = 0;
  SpotPlace place;
};

struct LineTouch {
  bool blocked = false;
  int floor = INT_MIN, ceiling = INT_MAX;
};

int Sign(int64_t value) { return (value > 0) - (value < 0); }

// The lines the player's box at (x, y) crosses, as the engine's position
// check finds them: a line whose box overlaps the player's box and whose
// line has corners of the player's box on both sides.
LineTouch TouchLines(const VanillaMapRecords& map, const LineGrid& grid, int x, int y) {
  LineTouch touch;
  if (grid.columns == 0) return touch;
  int64_t left = x - kPlayerRadius, right = x + kPlayerRadius, bottom = y - kPlayerRadius, top = y + kPlayerRadius;
  // Whether the line blocks the player; otherwise it narrows the gap.
  auto consider = [&](int i) {
    const VanillaLine& line = map.lines[i];
    const int64_t ax = map.vertex_x[line.v1], ay = map.vertex_y[line.v1];
    const int64_t bx = map.vertex_x[line.v2], by = map.vertex_y[line.v2];
    if (right <= std::min(ax, bx) || left >= std::max(ax, bx) || top <= std::min(ay, by) ||
        bottom >= std::max(ay, by)) {
      return false;
    }
    int64_t dx = bx - ax, dy = by - ay;
    int sides = 0;
    for (int64_t cx : {left, right}) {
      for (int64_t cy : {bottom, top}) sides |= 1 << (1 + Sign(dx * (cy - ay) - dy * (cx - ax)));
    }
    if (sides == 1 || sides == 4 || sides == 2) return false;  // all corners on one side or on the line
    if (line.left_side < 0 || (line.flags & kBlockingFlag)) return true;
    for (int side : {line.right_side, line.left_side}) {
      if (side < 0 || side >= static_cast<int>(map.sides.size())) continue;
      int sector = map.sides[side].sector;
      if (sector < 0 || sector >= static_cast<int>(map.sectors.size())) continue;
      touch.floor = std::max<int>(touch.floor, map.sectors[sector].floor);
      touch.ceiling = std::min<int>(touch.ceiling, map.sectors[sector].ceiling);
    }
    return false;
  };
  // In the order the cells (row by row) and then the linedefs meet the box,
  // each line once where its box first meets the box's cells: the first
  // blocking line ends the search, and the gap found up to it stays.
  std::vector<NearLine> near;
  const CellRange range = FindBoxCells(grid, static_cast<double>(left), static_cast<double>(bottom),
                                       static_cast<double>(right), static_cast<double>(top));
  FindNearLines(map, grid, range, near);
  for (const NearLine& line : near) {
    if (consider(line.linedef)) {
      touch.blocked = true;
      return touch;
    }
  }
  return touch;
}

int32_t Fixed(int units) { return static_cast<int32_t>(static_cast<uint32_t>(units) << 16); }

// How close the view comes to a fatal limit, as the largest share of a
// limit used, when some count is near one; 0 when none is. The drawseg cap
// only warns, so it earns no closer look.
double NearShare(const ViewCounts& counts, int near_visplanes) {
  if (counts.visplanes < near_visplanes && counts.solidsegs < kNearSolidsegs && counts.openings < kNearOpenings) {
    return 0;
  }
  return std::max({static_cast<double>(counts.visplanes) / kMaxVisplanes,
                   static_cast<double>(counts.solidsegs) / kMaxSolidsegs,
                   static_cast<double>(counts.openings) / kMaxOpenings});
}

struct ViewJob {
  size_t spot = 0;  ///< in the batch's spots
  uint16_t angle = 0;
};

// Calls work(first, last, slot) for chunks of [0, count) on the pool.
template <typename Work>
void ParallelChunks(size_t count, ThreadPool* pool, size_t chunk, const Work& work) {
  RunLoop(pool, (count + chunk - 1) / chunk, [&](size_t item, size_t slot) {
    work(item * chunk, std::min(count, (item + 1) * chunk), static_cast<int>(slot));
  });
}

// Runs every job on the pool, each writing its own row; `frames` holds one
// frame's scratch per slot of the pool, reused from view to view.
void RunViews(const VanillaMap& model, const Projection& projection, const std::vector<Spot>& spots,
              const std::vector<ViewJob>& jobs, std::vector<ScanRow>& rows, std::vector<FrameStatePtr>& frames,
              ThreadPool* pool) {
  rows.resize(jobs.size());
  ParallelChunks(jobs.size(), pool, 64, [&](size_t begin, size_t end, int thread) {
    FrameStatePtr& frame = frames[thread];
    if (!frame) frame = MakeFrameState();
    for (size_t j = begin; j < end; ++j) {
      const Spot& spot = spots[jobs[j].spot];
      ScanRow& row = rows[j];
      row.x = spot.x;
      row.y = spot.y;
      row.z = spot.place.z;
      row.angle = jobs[j].angle;
      row.sector = spot.place.sector;
      ViewPoint view{Fixed(spot.x), Fixed(spot.y), Fixed(spot.place.z), static_cast<uint32_t>(jobs[j].angle) << 16};
      row.counts = RenderView(model, projection, view, *frame);
    }
  });
}

// PlaceSpot for every point, on the threads.
std::vector<SpotPlace> PlaceSpots(const VanillaMapRecords& map, const LineGrid& grid, const VanillaMap& model,
                                  const ScanSettings& options, const std::vector<std::pair<int, int>>& points,
                                  ThreadPool* pool) {
  std::vector<SpotPlace> places(points.size());
  ParallelChunks(points.size(), pool, 256, [&](size_t begin, size_t end, int) {
    for (size_t i = begin; i < end; ++i) {
      places[i] = PlaceSpot(map, grid, model, options, points[i].first, points[i].second);
    }
  });
  return places;
}

std::vector<uint16_t> EvenAngles(int count, int offset) {
  std::vector<uint16_t> angles;
  for (int k = 0; k < count; ++k) {
    angles.push_back(static_cast<uint16_t>((static_cast<int64_t>(k) * 65536 / count + offset) & 0xffff));
  }
  return angles;
}

// The engine turns a thing's degrees into whole eighths of a turn.
uint16_t ThingAngle(int degrees) { return static_cast<uint16_t>(static_cast<int16_t>(degrees) / 45 * 8192); }

bool IsViewThing(int type) { return (type >= 1 && type <= 4) || type == 11 || type == 14; }

}  // namespace

SpotPlace PlaceSpot(const VanillaMapRecords& map, const LineGrid& grid, const VanillaMap& model,
                    const ScanSettings& options, int x, int y) {
  SpotPlace place;
  place.sector = FindPointSector(model, Fixed(x), Fixed(y));
  const VanillaSector& sector = map.sectors[place.sector < static_cast<int>(map.sectors.size()) ? place.sector : 0];
  LineTouch touch = TouchLines(map, grid, x, y);
  int floor = std::max<int>(sector.floor, touch.floor);
  int ceiling = std::min<int>(sector.ceiling, touch.ceiling);
  place.fits = !touch.blocked && ceiling - floor >= kPlayerHeight && IsPointInsideMap(model, Fixed(x), Fixed(y));
  switch (options.eye) {
    case EyeRule::kBox:
      place.z = std::min(floor + kViewHeight, ceiling - kHeadRoom);
      break;
    case EyeRule::kSpawn:
      place.z = std::min(sector.floor + kViewHeight, sector.ceiling - kHeadRoom);
      break;
    case EyeRule::kHeight:
      place.z = sector.floor + options.eye_height;
      break;
  }
  return place;
}

bool ScanHasFault(const MapScan& scan) { return !scan.error.empty() || scan.fatal_views > 0; }

namespace {

// The lattice's points are placed and viewed this many at a time, so that
// the scan holds a batch of views, never all of them.
constexpr size_t kBatchPoints = 1 << 15;
// The closer look goes to at most this many spots: a map where most views
// come near a limit would otherwise have it run some twenty views for each.
constexpr size_t kMostNearSpots = 1 << 16;

// Views already run, by place and angle.
uint64_t ViewKey(int x, int y, uint16_t angle) {
  return static_cast<uint64_t>(static_cast<uint16_t>(x)) << 32 | static_cast<uint64_t>(static_cast<uint16_t>(y)) << 16 |
         angle;
}

// How far past its limits a view goes: the largest share of a fatal limit
// used, or of the drawseg cap for a view that passes only that; 0 for a
// view that passes none.
double PassedShare(const ViewCounts& counts) {
  if (counts.verdict != Verdict::kOk) {
    return std::max({static_cast<double>(counts.visplanes) / kMaxVisplanes,
                     static_cast<double>(counts.solidsegs) / kMaxSolidsegs,
                     static_cast<double>(counts.openings) / kMaxOpenings});
  }
  return counts.drawsegs > kMaxDrawsegs ? static_cast<double>(counts.drawsegs) / kMaxDrawsegs : 0;
}

// The candidates for the worst places: the views that pass a fatal limit,
// and those that pass the drawseg cap alone, each kind bounded to the
// kMostPassing that pass furthest (the first ones among equals), which is
// more than any list of a handful of places looks through.
constexpr size_t kMostPassing = 1 << 16;
struct WorstPlaces {
  struct Passing {
    double share = 0;
    int64_t order = 0;
    ScanRow row;
  };
  std::vector<Passing> fatal, capped;

  static bool Further(const Passing& a, const Passing& b) {
    return a.share != b.share ? a.share > b.share : a.order < b.order;
  }
  static void Keep(std::vector<Passing>& list, size_t most) {
    if (list.size() <= most) return;
    std::nth_element(list.begin(), list.begin() + most, list.end(), Further);
    list.resize(most);
  }
  void Offer(const ScanRow& row, int64_t order) {
    const double share = PassedShare(row.counts);
    if (share <= 0) return;
    std::vector<Passing>& list = row.counts.verdict != Verdict::kOk ? fatal : capped;
    list.push_back({share, order, row});
    if (list.size() >= 2 * kMostPassing) Keep(list, kMostPassing);
  }
  // The furthest first, skipping a view within 64 units on both axes of
  // one already listed.
  std::vector<ScanRow> List() {
    std::vector<Passing>& list = fatal.empty() ? capped : fatal;
    Keep(list, kMostPassing);
    std::sort(list.begin(), list.end(), Further);
    std::vector<ScanRow> worst;
    for (const Passing& passing : list) {
      if (worst.size() >= kReportedWorstViews) break;
      const ScanRow& row = passing.row;
      const bool near = std::any_of(worst.begin(), worst.end(), [&](const ScanRow& listed) {
        return std::abs(listed.x - row.x) <= 64 && std::abs(listed.y - row.y) <= 64;
      });
      if (!near) worst.push_back(row);
    }
    return worst;
  }
};

// A spot of the first pass with a view near a limit, and its worst view.
struct NearSpot {
  size_t order = 0;  ///< the spot's number
  Spot spot;
  uint16_t angle = 0;
  double share = 0;
};

// The scan of one map: the views run in batches, each row folded into the
// totals, the dump and the heat map in scan order, then thrown away.
struct Scanner {
  const VanillaMapRecords& map;
  const VanillaMap& model;
  const Projection& projection;
  const ScanSettings& options;
  const LineGrid& grid;
  ThreadPool* pool;
  const ScanSink& sink;
  MapScan& scan;
  std::vector<FrameStatePtr> frames = {};
  size_t num_spots = 0;             ///< spots numbered so far
  std::vector<NearSpot> near = {};  ///< the first pass's spots with a view near a limit, the worst kept
  int64_t num_near = 0;             ///< all of them

  // Runs the jobs of a batch's spots and folds their rows; `first_spot` is
  // the number of the batch's first spot. Calls near(spot, angle, share) for
  // each spot whose worst view came near a limit, when asked.
  void Run(const std::vector<Spot>& spots, const std::vector<ViewJob>& jobs, size_t first_spot, bool look_near) {
    std::vector<ScanRow> rows;
    RunViews(model, projection, spots, jobs, rows, frames, pool);
    if (options.heat_map) {
      for (size_t s = 0; s < spots.size(); ++s) {
        scan.spots.push_back({spots[s].x, spots[s].y, first_spot < num_coarse_ ? options.grid : fine_step_, 0, false});
      }
    }
    std::vector<double> worst_share(look_near ? spots.size() : 0, 0);
    std::vector<int64_t> worst_job(look_near ? spots.size() : 0, -1);
    for (size_t j = 0; j < jobs.size(); ++j) {
      Fold(rows[j], first_spot + jobs[j].spot);
      if (!look_near) continue;
      double share = NearShare(rows[j].counts, options.near_visplanes);
      if (share > 0 && share > worst_share[jobs[j].spot]) {
        worst_share[jobs[j].spot] = share;
        worst_job[jobs[j].spot] = static_cast<int64_t>(j);
      }
    }
    for (size_t s = 0; s < worst_job.size(); ++s) {
      if (worst_job[s] >= 0) AddNear({first_spot + s, spots[s], jobs[worst_job[s]].angle, worst_share[s]});
    }
  }

  void Fold(const ScanRow& row, size_t spot) {
    worst_places.Offer(row, scan.views);
    ++scan.views;
    if (row.counts.verdict != Verdict::kOk) ++scan.fatal_views;
    if (row.counts.drawsegs > kMaxDrawsegs) ++scan.capped_views;
    const int ViewCounts::*counts[4] = {&ViewCounts::visplanes, &ViewCounts::drawsegs, &ViewCounts::openings,
                                        &ViewCounts::solidsegs};
    for (int k = 0; k < 4; ++k) {
      if (scan.views == 1 || row.counts.*counts[k] > scan.worst[k].counts.*counts[k]) scan.worst[k] = row;
    }
    if (sink) sink(row);
    if (options.heat_map) {
      HeatSpot& heat = scan.spots[spot];
      heat.visplanes = std::max(heat.visplanes, row.counts.visplanes);
      heat.fatal |= row.counts.verdict != Verdict::kOk;
    }
  }

  // The closer look goes to the kMostNearSpots spots whose worst view comes
  // nearest a limit, the first ones among equals.
  static bool Nearer(const NearSpot& a, const NearSpot& b) {
    return a.share != b.share ? a.share > b.share : a.order < b.order;
  }
  void AddNear(const NearSpot& spot) {
    ++num_near;
    near.push_back(spot);
    if (near.size() >= 2 * kMostNearSpots) KeepNearest();
  }
  void KeepNearest() {
    if (near.size() <= kMostNearSpots) return;
    std::nth_element(near.begin(), near.begin() + kMostNearSpots, near.end(), Nearer);
    near.resize(kMostNearSpots);
  }

  WorstPlaces worst_places = {};
  size_t num_coarse_ = SIZE_MAX;  ///< spots of the first pass, once known
  int fine_step_ = 0;             ///< the side of a closer look's square
};

}  // namespace

MapScan ScanVanillaMap(const VanillaMapRecords& map, const VanillaResources& resources, const ScanSettings& options,
                       ThreadPool* pool, const ScanSink& sink) {
  MapScan scan;
  scan.names_checked = resources.have_textures && resources.have_flats;
  VanillaMapPtr model = LoadVanillaMap(map, resources, scan.error);
  if (!model) return scan;
  ProjectionPtr projection = MakeProjection(options.window);
  LineGrid grid = BuildLineGrid(map);
  Scanner scanner{.map = map,
                  .model = *model,
                  .projection = *projection,
                  .options = options,
                  .grid = grid,
                  .pool = pool,
                  .sink = sink,
                  .scan = scan};
  scanner.frames.resize(PoolSlots(pool));
  const int step = std::max(1, options.grid / 4), reach = options.grid / 2;
  scanner.fine_step_ = step;
  const std::vector<uint16_t> angles = EvenAngles(options.angles, options.angle_offset);

  // Lattice spots where a player fits, row by row from the bottom, a batch
  // of points at a time.
  int lattice_x0 = 0, lattice_y0 = 0, max_x = INT_MIN, max_y = INT_MIN;
  const int n = options.grid;
  if (!map.vertex_x.empty()) {
    int min_x = INT_MAX, min_y = INT_MAX;
    for (size_t v = 0; v < map.vertex_x.size(); ++v) {
      min_x = std::min<int>(min_x, map.vertex_x[v]), max_x = std::max<int>(max_x, map.vertex_x[v]);
      min_y = std::min<int>(min_y, map.vertex_y[v]), max_y = std::max<int>(max_y, map.vertex_y[v]);
    }
    // The first point at the offset plus a multiple of n that is not below value.
    const int shift = options.grid_offset;
    auto first_multiple = [n, shift](int value) {
      const int64_t from = int64_t{value} - shift;
      const int64_t k = from >= 0 ? (from + n - 1) / n : -((-from) / n);
      return static_cast<int>(k * n + shift);
    };
    lattice_x0 = first_multiple(min_x);
    lattice_y0 = first_multiple(min_y);
  }
  auto run_points = [&](const std::vector<std::pair<int, int>>& points) {
    std::vector<SpotPlace> places = PlaceSpots(map, grid, *model, options, points, pool);
    std::vector<Spot> spots;
    std::vector<ViewJob> jobs;
    for (size_t i = 0; i < points.size(); ++i) {
      if (!places[i].fits) continue;
      for (uint16_t angle : angles) jobs.push_back({spots.size(), angle});
      spots.push_back({points[i].first, points[i].second, places[i]});
    }
    scanner.Run(spots, jobs, scanner.num_spots, true);
    scanner.num_spots += spots.size();
  };
  std::vector<std::pair<int, int>> points;
  for (int y = lattice_y0; y <= max_y; y += n) {
    for (int x = lattice_x0; x <= max_x; x += n) {
      points.push_back({x, y});
      if (points.size() == kBatchPoints) run_points(points), points.clear();
    }
  }
  if (!points.empty()) run_points(points);

  // Things a player views from, at their own angle.
  std::unordered_set<uint64_t> thing_views;
  if (options.things) {
    std::vector<Spot> spots;
    std::vector<ViewJob> jobs;
    for (const VanillaThing& thing : map.things) {
      if (!IsViewThing(thing.type)) continue;
      SpotPlace place = PlaceSpot(map, grid, *model, options, thing.x, thing.y);
      jobs.push_back({spots.size(), ThingAngle(thing.angle)});
      thing_views.insert(ViewKey(thing.x, thing.y, ThingAngle(thing.angle)));
      spots.push_back({thing.x, thing.y, place});
    }
    scanner.Run(spots, jobs, scanner.num_spots, true);
    scanner.num_spots += spots.size();
  }
  scanner.num_coarse_ = scanner.num_spots;

  // Whether the first pass ran that view: a lattice spot where a player fits
  // at one of the even angles, or a thing's view.
  auto ran = [&](int x, int y, uint16_t angle) {
    if (thing_views.count(ViewKey(x, y, angle))) return true;
    if (map.vertex_x.empty() || x < lattice_x0 || x > max_x || y < lattice_y0 || y > max_y) return false;
    if ((x - lattice_x0) % n != 0 || (y - lattice_y0) % n != 0) return false;
    if (std::find(angles.begin(), angles.end(), angle) == angles.end()) return false;
    return PlaceSpot(map, grid, *model, options, x, y).fits;
  };

  // A closer look around every spot with a view near a limit: around its
  // worst view, the angles between its neighbours at four times the
  // resolution, and the places of a lattice a quarter as wide over the
  // half-cells around it, at the worst angle.
  if (!options.closer_look) scanner.near.clear();
  scanner.KeepNearest();
  scan.near_spots = scanner.num_near;
  scan.near_looked = static_cast<int64_t>(scanner.near.size());
  std::vector<NearSpot>& near = scanner.near;
  std::sort(near.begin(), near.end(), [](const NearSpot& a, const NearSpot& b) { return a.order < b.order; });
  int fine_angle = std::max(1, 65536 / (4 * options.angles));
  std::unordered_set<uint64_t> seen;
  std::vector<Spot> fine_spots;
  std::vector<ViewJob> fine_jobs;
  auto add_view = [&](int x, int y, const SpotPlace& place, int angle, int* index) {
    uint16_t a = static_cast<uint16_t>(angle & 0xffff);
    if (!seen.insert(ViewKey(x, y, a)).second || ran(x, y, a)) return;
    if (*index < 0) {
      fine_spots.push_back({x, y, place});
      *index = static_cast<int>(fine_spots.size()) - 1;
    }
    fine_jobs.push_back({static_cast<size_t>(*index), a});
  };
  // The places around the spots, each placed once, on the threads.
  auto around = [&](const Spot& spot, auto visit) {
    for (int dy = -reach; dy <= reach; dy += step) {
      for (int dx = -reach; dx <= reach; dx += step) {
        int x = spot.x + dx, y = spot.y + dy;
        if ((dx != 0 || dy != 0) && x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767) visit(x, y);
      }
    }
  };
  std::unordered_map<uint32_t, size_t> place_of;
  auto point_key = [](int x, int y) {
    return static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16 | static_cast<uint16_t>(y);
  };
  std::vector<std::pair<int, int>> near_points;
  for (const NearSpot& s : near) {
    around(s.spot, [&](int x, int y) {
      if (place_of.emplace(point_key(x, y), near_points.size()).second) near_points.push_back({x, y});
    });
  }
  std::vector<SpotPlace> near_places = PlaceSpots(map, grid, *model, options, near_points, pool);
  for (const NearSpot& s : near) {
    int own = -1;
    for (int k = -3; k <= 3; ++k) add_view(s.spot.x, s.spot.y, s.spot.place, s.angle + k * fine_angle, &own);
    around(s.spot, [&](int x, int y) {
      const SpotPlace& place = near_places[place_of[point_key(x, y)]];
      int index = -1;
      if (place.fits) add_view(x, y, place, s.angle, &index);
    });
  }
  scanner.Run(fine_spots, fine_jobs, scanner.num_spots, false);
  scan.worst_views = scanner.worst_places.List();
  return scan;
}
