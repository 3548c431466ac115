// The scan: spots on a lattice where a player fits, plus the map's player
// starts, deathmatch starts and teleport destinations; each viewed at evenly
// spaced angles (things at their own), then looked at again more closely
// around every view that comes near a limit, so that the worst view of an
// overflowing place is found. Views run on every thread; each view's row has
// its fixed place, so the rows do not depend on the thread count.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <thread>
#include <unordered_set>

#include "vanilla_scan.h"

namespace {

constexpr int kPlayerRadius = 16;
constexpr int kPlayerHeight = 56;
constexpr int kViewHeight = 41;
constexpr int kHeadRoom = 4;
constexpr int16_t kBlockingFlag = 1;

// How near a limit a count must come for a closer look.
constexpr int kNearVisplanes = kMaxVisplanes - 8;
constexpr int kNearSolidsegs = kMaxSolidsegs - 4;
constexpr int kNearOpenings = kMaxOpenings - kMaxOpenings / 10;

struct Spot {
  int x = 0, y = 0;
  SpotPlace place;
  std::vector<uint16_t> angles;
};

struct LineTouch {
  bool blocked = false;
  int floor = INT_MIN, ceiling = INT_MAX;
};

int Sign(int64_t value) { return (value > 0) - (value < 0); }

// The lines the player's box at (x, y) crosses, as the engine's position
// check finds them: a line whose box overlaps the player's box and whose
// line has corners of the player's box on both sides.
LineTouch TouchLines(const MapData& map, const LineGrid& grid, int x, int y) {
  LineTouch touch;
  if (grid.columns == 0) return touch;
  int64_t left = x - kPlayerRadius, right = x + kPlayerRadius, bottom = y - kPlayerRadius, top = y + kPlayerRadius;
  auto cell = [](int64_t value, int64_t origin) { return static_cast<int>((value - origin) >= 0 ? (value - origin) / 64 : -1 - (origin - value - 1) / 64); };
  int c0 = std::max(0, cell(left, grid.origin_x)), c1 = std::min(grid.columns - 1, cell(right, grid.origin_x));
  int r0 = std::max(0, cell(bottom, grid.origin_y)), r1 = std::min(grid.rows - 1, cell(top, grid.origin_y));
  // Whether the line blocks the player; otherwise it narrows the gap.
  auto consider = [&](int i) {
    const Linedef& line = map.linedefs[i];
    const Vertex& a = map.vertices[Index(line.start_vertex)];
    const Vertex& b = map.vertices[Index(line.end_vertex)];
    if (right <= std::min(a.x, b.x) || left >= std::max(a.x, b.x) || top <= std::min(a.y, b.y) ||
        bottom >= std::max(a.y, b.y)) {
      return false;
    }
    int64_t dx = b.x - a.x, dy = b.y - a.y;
    int sides = 0;
    for (int64_t cx : {left, right}) {
      for (int64_t cy : {bottom, top}) sides |= 1 << (1 + Sign(dx * (cy - a.y) - dy * (cx - a.x)));
    }
    if (sides == 1 || sides == 4 || sides == 2) return false;  // all corners on one side or on the line
    int right_side = SideIndex(line.right_side), left_side = SideIndex(line.left_side);
    if (left_side < 0 || (line.flags & kBlockingFlag)) return true;
    for (int side : {right_side, left_side}) {
      if (side < 0 || side >= static_cast<int>(map.sidedefs.size())) continue;
      int sector = Index(map.sidedefs[side].sector);
      if (sector >= static_cast<int>(map.sectors.size())) continue;
      touch.floor = std::max<int>(touch.floor, map.sectors[sector].floor_height);
      touch.ceiling = std::min<int>(touch.ceiling, map.sectors[sector].ceiling_height);
    }
    return false;
  };
  // In the order the cells (row by row) and then the linedefs meet the box,
  // each line once where its box first meets the box's cells: the first
  // blocking line ends the search, and the gap found up to it stays.
  std::vector<std::tuple<int, int, int>> order;  // row, column, linedef
  auto add = [&](const WideLine& cells) {
    order.emplace_back(std::max(r0, cells.first_row), std::max(c0, cells.first_column), cells.linedef);
  };
  for (int row = r0; row <= r1; ++row) {
    for (int column = c0; column <= c1; ++column) {
      for (int i : grid.cells[static_cast<size_t>(row) * grid.columns + column]) add(LineCells(map, grid, i));
    }
  }
  for (const WideLine& line : grid.wide) {
    if (line.last_column < c0 || line.first_column > c1 || line.last_row < r0 || line.first_row > r1) continue;
    add(line);
  }
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  for (const auto& [row, column, i] : order) {
    if (consider(i)) {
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
double NearShare(const ViewCounts& counts) {
  if (counts.visplanes < kNearVisplanes && counts.solidsegs < kNearSolidsegs && counts.openings < kNearOpenings) {
    return 0;
  }
  return std::max({static_cast<double>(counts.visplanes) / kMaxVisplanes,
                   static_cast<double>(counts.solidsegs) / kMaxSolidsegs,
                   static_cast<double>(counts.openings) / kMaxOpenings});
}

struct ViewJob {
  int spot = 0;
  uint16_t angle = 0;
};

// Calls work(first, last, thread) for chunks of [0, count) on up to
// `threads` threads, numbered from 0.
template <typename Work>
void ParallelChunks(size_t count, int threads, size_t chunk, const Work& work) {
  std::atomic<size_t> next{0};
  auto worker = [&](int thread) {
    for (;;) {
      size_t begin = next.fetch_add(chunk);
      if (begin >= count) return;
      work(begin, std::min(count, begin + chunk), thread);
    }
  };
  threads = std::max(1, std::min<int>(threads, static_cast<int>((count + chunk - 1) / chunk)));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(worker, t);
  worker(0);
  for (std::thread& thread : pool) thread.join();
}

// Runs every job on the threads, each writing its own row.
void RunViews(const VanillaMap& model, const Projection& projection, const std::vector<Spot>& spots,
              const std::vector<ViewJob>& jobs, std::vector<ScanRow>& rows, int threads) {
  size_t first_row = rows.size();
  rows.resize(first_row + jobs.size());
  // One frame's scratch per thread, reused from view to view.
  std::vector<FrameStatePtr> frames(std::max(1, threads));
  ParallelChunks(jobs.size(), threads, 64, [&](size_t begin, size_t end, int thread) {
    FrameStatePtr& frame = frames[thread];
    if (!frame) frame = MakeFrameState();
    for (size_t j = begin; j < end; ++j) {
      const Spot& spot = spots[jobs[j].spot];
      ScanRow& row = rows[first_row + j];
      row.x = spot.x;
      row.y = spot.y;
      row.z = spot.place.z;
      row.angle = jobs[j].angle;
      row.sector = spot.place.sector;
      ViewPoint view{Fixed(spot.x), Fixed(spot.y), Fixed(spot.place.z), static_cast<uint32_t>(jobs[j].angle) << 16};
      row.counts = RenderView(model, projection, view, frame.get());
    }
  });
}

// PlaceSpot for every point, on the threads.
std::vector<SpotPlace> PlaceSpots(const MapData& map, const LineGrid& grid, const VanillaMap& model,
                                  const VanillaOptions& options, const std::vector<std::pair<int, int>>& points,
                                  int threads) {
  std::vector<SpotPlace> places(points.size());
  ParallelChunks(points.size(), threads, 256, [&](size_t begin, size_t end, int) {
    for (size_t i = begin; i < end; ++i) places[i] = PlaceSpot(map, grid, model, options, points[i].first, points[i].second);
  });
  return places;
}

std::vector<uint16_t> EvenAngles(int count) {
  std::vector<uint16_t> angles;
  for (int k = 0; k < count; ++k) angles.push_back(static_cast<uint16_t>(static_cast<int64_t>(k) * 65536 / count));
  return angles;
}

// The engine turns a thing's degrees into whole eighths of a turn.
uint16_t ThingAngle(int16_t degrees) { return static_cast<uint16_t>((degrees / 45) * 8192); }

bool IsViewThing(int type) { return (type >= 1 && type <= 4) || type == 11 || type == 14; }

}  // namespace

SpotPlace PlaceSpot(const MapData& map, const LineGrid& grid, const VanillaMap& model, const VanillaOptions& options,
                    int x, int y) {
  SpotPlace place;
  place.sector = PointSector(model, Fixed(x), Fixed(y));
  const Sector& sector = map.sectors[place.sector < static_cast<int>(map.sectors.size()) ? place.sector : 0];
  LineTouch touch = TouchLines(map, grid, x, y);
  int floor = std::max<int>(sector.floor_height, touch.floor);
  int ceiling = std::min<int>(sector.ceiling_height, touch.ceiling);
  place.fits = !touch.blocked && ceiling - floor >= kPlayerHeight && PointInsideMap(model, Fixed(x), Fixed(y));
  switch (options.eye) {
    case EyeRule::kBox:
      place.z = std::min(floor + kViewHeight, ceiling - kHeadRoom);
      break;
    case EyeRule::kSpawn:
      place.z = std::min(sector.floor_height + kViewHeight, sector.ceiling_height - kHeadRoom);
      break;
    case EyeRule::kHeight:
      place.z = sector.floor_height + options.eye_height;
      break;
  }
  return place;
}

// As for kelnor: a whole number of at least 1, at most 1024 used; any other
// value, or none, asks for one thread per hardware thread.
int ScanThreads() {
  constexpr long kMostThreads = 1024;
  const char* text = std::getenv("KELNOR_THREADS");
  long count = 0;
  if (text && *text) {
    for (const char* c = text; *c; ++c) {
      if (*c < '0' || *c > '9') {
        count = 0;
        break;
      }
      count = count > kMostThreads ? count : count * 10 + (*c - '0');
    }
  }
  if (count == 0) count = std::thread::hardware_concurrency();
  if (count == 0) count = 1;
  return static_cast<int>(std::min(count, kMostThreads));
}

bool ScanHasFault(const MapScan& scan) {
  if (!scan.error.empty()) return true;
  for (const ScanRow& row : scan.rows) {
    if (row.counts.verdict != Verdict::kOk) return true;
  }
  return false;
}

MapScan ScanMap(const MapLumps& lumps, const MapData& map, const VanillaResources& resources,
                const VanillaOptions& options, int threads) {
  MapScan scan;
  scan.names_checked = resources.have_textures && resources.have_flats;
  VanillaMapPtr model = LoadVanillaMap(VanillaRecordsOf(map), resources, &scan.error);
  if (!model) return scan;
  ProjectionPtr projection = MakeProjection(options.window);
  LineGrid grid = BuildLineGrid(map);

  // Lattice spots where a player fits, row by row from the bottom.
  std::vector<Spot> spots;
  std::vector<uint16_t> angles = EvenAngles(options.angles);
  if (!map.vertices.empty()) {
    int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
    for (const Vertex& v : map.vertices) {
      min_x = std::min<int>(min_x, v.x), max_x = std::max<int>(max_x, v.x);
      min_y = std::min<int>(min_y, v.y), max_y = std::max<int>(max_y, v.y);
    }
    int n = options.grid;
    auto first_multiple = [n](int value) { return value >= 0 ? (value + n - 1) / n * n : -((-value) / n * n); };
    std::vector<std::pair<int, int>> points;
    for (int y = first_multiple(min_y); y <= max_y; y += n)
      for (int x = first_multiple(min_x); x <= max_x; x += n) points.push_back({x, y});
    std::vector<SpotPlace> places = PlaceSpots(map, grid, *model, options, points, threads);
    for (size_t i = 0; i < points.size(); ++i)
      if (places[i].fits) spots.push_back({points[i].first, points[i].second, places[i], angles});
  }
  // Things a player views from, at their own angle.
  if (const MapLump* things = lumps.Find("THINGS")) {
    for (const Thing& thing : DecodeThings(things->bytes)) {
      if (!IsViewThing(thing.type)) continue;
      SpotPlace place = PlaceSpot(map, grid, *model, options, thing.x, thing.y);
      spots.push_back({thing.x, thing.y, place, {ThingAngle(thing.angle)}});
    }
  }
  std::vector<ViewJob> jobs;
  for (size_t s = 0; s < spots.size(); ++s) {
    for (uint16_t angle : spots[s].angles) jobs.push_back({static_cast<int>(s), angle});
  }
  RunViews(*model, *projection, spots, jobs, scan.rows, threads);

  // A closer look around every spot with a view near a limit: around its
  // worst view, the angles between its neighbours at four times the
  // resolution, and the places of a lattice a quarter as wide over the
  // half-cells around it, at the worst angle.
  // Views already run or planned, by place and angle.
  auto key = [](int x, int y, uint16_t angle) {
    return static_cast<uint64_t>(static_cast<uint16_t>(x)) << 32 | static_cast<uint64_t>(static_cast<uint16_t>(y)) << 16 |
           angle;
  };
  std::unordered_set<uint64_t> seen;
  seen.reserve(jobs.size() * 2);
  for (const ViewJob& job : jobs) seen.insert(key(spots[job.spot].x, spots[job.spot].y, job.angle));
  std::vector<int> worst_job(spots.size(), -1);
  std::vector<double> worst_share(spots.size(), 0);
  for (size_t j = 0; j < jobs.size(); ++j) {
    double share = NearShare(scan.rows[j].counts);
    if (share > 0 && share > worst_share[jobs[j].spot]) {
      worst_share[jobs[j].spot] = share;
      worst_job[jobs[j].spot] = static_cast<int>(j);
    }
  }
  int fine_step = std::max(1, 65536 / (4 * options.angles));
  int step = std::max(1, options.grid / 4), reach = options.grid / 2;
  size_t num_coarse = spots.size();
  std::vector<ViewJob> fine_jobs;
  auto add_view = [&](int x, int y, const SpotPlace& place, int angle, int* index) {
    uint16_t a = static_cast<uint16_t>(angle & 0xffff);
    if (!seen.insert(key(x, y, a)).second) return;
    if (*index < 0) {
      spots.push_back({x, y, place, {}});
      *index = static_cast<int>(spots.size()) - 1;
    }
    fine_jobs.push_back({*index, a});
  };
  // The places around the spots, each placed once, on the threads.
  auto around = [&](size_t s, auto visit) {
    for (int dy = -reach; dy <= reach; dy += step) {
      for (int dx = -reach; dx <= reach; dx += step) {
        int x = spots[s].x + dx, y = spots[s].y + dy;
        if ((dx != 0 || dy != 0) && x >= -32768 && x <= 32767 && y >= -32768 && y <= 32767) visit(x, y);
      }
    }
  };
  std::map<std::pair<int, int>, size_t> place_of;
  std::vector<std::pair<int, int>> near_points;
  for (size_t s = 0; s < num_coarse; ++s) {
    if (worst_job[s] < 0) continue;
    around(s, [&](int x, int y) {
      if (place_of.emplace(std::make_pair(x, y), near_points.size()).second) near_points.push_back({x, y});
    });
  }
  std::vector<SpotPlace> near_places = PlaceSpots(map, grid, *model, options, near_points, threads);
  for (size_t s = 0; s < num_coarse; ++s) {
    if (worst_job[s] < 0) continue;
    int worst_angle = jobs[worst_job[s]].angle;
    int own = -1;
    for (int k = -3; k <= 3; ++k) add_view(spots[s].x, spots[s].y, spots[s].place, worst_angle + k * fine_step, &own);
    around(s, [&](int x, int y) {
      const SpotPlace& place = near_places[place_of[{x, y}]];
      int index = -1;
      if (place.fits) add_view(x, y, place, worst_angle, &index);
    });
  }
  RunViews(*model, *projection, spots, fine_jobs, scan.rows, threads);

  // The worst of each place's views, for the heat map: the lattice's spots
  // stand for a whole cell, the closer look's for a quarter of one.
  std::vector<HeatSpot> heat(spots.size());
  for (size_t s = 0; s < spots.size(); ++s) {
    heat[s] = {spots[s].x, spots[s].y, s < num_coarse ? options.grid : step, 0, false};
  }
  auto note = [&](const std::vector<ViewJob>& stage, size_t first_row) {
    for (size_t j = 0; j < stage.size(); ++j) {
      const ViewCounts& counts = scan.rows[first_row + j].counts;
      HeatSpot& spot = heat[stage[j].spot];
      spot.visplanes = std::max(spot.visplanes, counts.visplanes);
      spot.fatal |= counts.verdict != Verdict::kOk;
    }
  };
  note(jobs, 0);
  note(fine_jobs, jobs.size());
  scan.spots = std::move(heat);
  return scan;
}
