// -vanilla's finishing pass: after the rounds, the places of the search's
// sample that still pass a limit or come close to one are looked at more
// densely, from points between the sample's own (never on the 8-unit steps
// that the default scan looks from, nor at a player start or teleport
// destination) and at angles between its own, and the tree is refined once
// more on those views, a view within a margin of a limit counting against a
// tree as well: a place where the sample's views stay clear of the limits
// has room for the views between them.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "vanilla_tree.h"

namespace {

int32_t Fixed(int units) { return static_cast<int32_t>(static_cast<uint32_t>(units) << 16); }

// The dense look's points lie 2 and 6 units to either side of a sample
// view's point on each axis. The sample's points are 4 more than multiples
// of 8, so these are 2 or 6 more: never the default scan's multiples of 8,
// and with the sample's own a lattice 4 units wide. Its angles are the
// view's own and half a fine step (a 64th of a turn) to either side, which
// the default scan's whole fine steps never take.
constexpr int kDenseOffsets[] = {-6, -2, 2, 6};
constexpr int kDenseTurns[] = {0, -1024, 1024};
// The most places of the sample looked at densely, the closest to a limit
// first.
constexpr size_t kMostDenseSeeds = 512;

double Closeness(const ViewCounts& counts) {
  return std::max(static_cast<double>(counts.visplanes) / kMaxVisplanes,
                  static_cast<double>(counts.solidsegs) / kMaxSolidsegs) +
         (counts.verdict != Verdict::kOk ? 1.0 : 0.0);
}

}  // namespace

std::vector<CloseView> LookDensely(const LevelData& level, const Node& root, const VanillaResources& resources,
                                   const std::vector<CloseView>& seeds, ThreadPool* pool) {
  std::vector<CloseView> dense;
  const VanillaMapRecords records = TreeRecords(level, root);
  std::string error;
  VanillaMapPtr model = LoadVanillaMap(records, resources, error);
  if (!model) return dense;
  const LineGrid grid = BuildLineGrid(records);
  const ScanSettings sample = SearchSample();
  std::set<std::pair<int, int>> things;
  for (const VanillaThing& thing : records.things) things.insert({thing.x, thing.y});

  std::vector<size_t> order(seeds.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return Closeness(seeds[a].counts) > Closeness(seeds[b].counts); });
  if (order.size() > kMostDenseSeeds) order.resize(kMostDenseSeeds);
  std::sort(order.begin(), order.end());

  // The points, each placed once, and their views.
  std::vector<std::pair<int, int>> points;
  std::map<std::pair<int, int>, size_t> point_of;
  std::vector<size_t> view_point;
  std::set<std::tuple<int, int, uint16_t>> taken;
  for (size_t s : order) {
    for (int dy : kDenseOffsets) {
      for (int dx : kDenseOffsets) {
        const int x = seeds[s].view.x + dx, y = seeds[s].view.y + dy;
        if (x < -32768 || x > 32767 || y < -32768 || y > 32767 || (x % 8 == 0 && y % 8 == 0)) continue;
        if (things.count({x, y})) continue;
        const size_t point = point_of.emplace(std::pair<int, int>{x, y}, points.size()).first->second;
        if (point == points.size()) points.push_back({x, y});
        for (int turn : kDenseTurns) {
          const uint16_t angle = static_cast<uint16_t>(seeds[s].view.angle + turn);
          if (!taken.insert({x, y, angle}).second) continue;
          dense.push_back({{x, y, 0, angle}, {}});
          view_point.push_back(point);
        }
      }
    }
  }
  std::vector<SpotPlace> places(points.size());
  RunLoop(pool, points.size(), [&](size_t i, size_t) {
    places[i] = PlaceSpot(records, grid, *model, sample, points[i].first, points[i].second);
  });
  std::vector<CloseView> fitting;
  for (size_t i = 0; i < dense.size(); ++i) {
    const SpotPlace& place = places[view_point[i]];
    if (!place.fits) continue;
    dense[i].view.z = place.z;
    fitting.push_back(dense[i]);
  }
  RenderCloseViews(*model, fitting, pool);
  return fitting;
}

void RenderCloseViews(const VanillaMap& model, std::vector<CloseView>& views, ThreadPool* pool) {
  ProjectionPtr projection = MakeProjection(ViewWindow{});
  std::vector<FrameStatePtr> frames(PoolSlots(pool));
  constexpr size_t kChunk = 32;
  RunLoop(pool, (views.size() + kChunk - 1) / kChunk, [&](size_t item, size_t slot) {
    FrameStatePtr& frame = frames[slot];
    if (!frame) frame = MakeFrameState();
    for (size_t i = item * kChunk; i < std::min(views.size(), (item + 1) * kChunk); ++i) {
      const HotView& view = views[i].view;
      const ViewPoint point{Fixed(view.x), Fixed(view.y), Fixed(view.z), static_cast<uint32_t>(view.angle) << 16};
      views[i].counts = RenderView(model, *projection, point, *frame);
    }
  });
}

namespace {

// A view within this of a limit counts against a tree in the finishing pass.
constexpr ViewMargin kFinishMargin{kMaxVisplanes - 3, kMaxSolidsegs - 1};
// A view of the sample with this many visplanes that has risen by more than
// kMostRise since the tree before the pass stops the pass's tree.
constexpr int kRisenVisplanes = kMaxVisplanes - 12;
constexpr int kMostRise = 8;
// The most views the finishing pass judges its candidates on: past a limit,
// within the margin, and clear of it.
constexpr size_t kMostFinishViews[3] = {128, 128, 256};

int Status(const ViewCounts& counts) {
  if (counts.verdict != Verdict::kOk) return 2;
  return counts.visplanes >= kFinishMargin.visplanes || counts.solidsegs >= kFinishMargin.solidsegs;
}

// Views past a limit and within the margin of one, of the sample and of the
// dense look: what the finishing pass lowers.
struct FinishTally {
  int64_t sample_fatal = 0, fatal = 0, close = 0;
  bool operator<(const FinishTally& other) const { return std::tie(fatal, close) < std::tie(other.fatal, other.close); }
};

FinishTally Tally(int64_t sample_fatal, const std::vector<CloseView>& close, const std::vector<CloseView>& dense) {
  FinishTally tally;
  tally.sample_fatal = sample_fatal;
  tally.fatal = sample_fatal;
  for (const CloseView& view : close) tally.close += Status(view.counts) == 1;
  for (const CloseView& view : dense) {
    const int status = Status(view.counts);
    tally.fatal += status == 2;
    tally.close += status == 1;
  }
  return tally;
}

}  // namespace

bool FinishTree(LevelData& level, std::unique_ptr<Node>& root, SampleScan& scan, const VanillaResources& resources,
                ThreadPool* pool, RegionCounts& counts) {
  const std::vector<CloseView>& close = scan.close;
  std::vector<CloseView> dense = LookDensely(level, *root, resources, close, pool);
  // Views past a limit first, then those within the margin, then the rest,
  // which a candidate must not bring into the margin: of each kind all the
  // sample's (at most kMostFinishFatal pass a limit), then an even spread of
  // the dense look's.
  std::vector<HotView> hot;
  bool any = false;
  for (int status = 2; status >= 0; --status) {
    std::vector<HotView> kind;
    for (const std::vector<CloseView>* list : {&close, static_cast<const std::vector<CloseView>*>(&dense)}) {
      for (const CloseView& view : *list) {
        if (Status(view.counts) != status) continue;
        (status == 2 && list == &close ? hot : kind).push_back(view.view);
      }
    }
    const size_t count = std::min(kind.size(), kMostFinishViews[2 - status]);
    for (size_t i = 0; i < count; ++i) hot.push_back(kind[i * kind.size() / count]);
    any |= status > 0 && !hot.empty();
  }
  if (!any) return false;
  LevelData work_level = level;
  std::unique_ptr<Node> work_root = CopyTree(*root);
  RefineSettings settings;
  settings.margin = kFinishMargin;
  settings.more_recipes = true;
  settings.guards_apart = true;
  // Half a round's regions: each costs the longer list of recipes here.
  settings.most_regions = 64;
  settings.most_fruitless = 24;
  const FinishTally before = Tally(scan.score.fatal_views, close, dense);
  const bool cautious = scan.score.fatal_views == 0;
  size_t kept = 0;
  // A second attempt goes on from the first's tree when that did better on
  // all the views but made more of the sample's pass a limit: those views
  // join its hot views, first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RegionCounts refined = RefineTreeByRegions(work_level, work_root, hot, resources, pool, settings);
    counts.regions += refined.regions;
    counts.subtrees += refined.subtrees;
    kept += refined.kept;
    if (refined.kept == 0 || !FitsOriginalNodes(work_level)) return false;

    // The refined tree on the whole sample and the dense views: kept when no
    // more of the sample's views pass a limit and fewer views pass a limit or
    // come within the margin of one; and, when no view of the sample passed
    // a limit before, when no view of the sample comes near a limit from
    // well below it. That keeps out a tree that lowers the places near a
    // limit by raising another that the sample sees only from further off,
    // where the views between its points may pass a limit: a risk worth
    // taking only for a tree that mends views the sample sees pass one.
    SampleScan refined_scan = ScanSample(work_level, *work_root, resources, pool);
    if (!refined_scan.score.usable) return false;
    std::vector<CloseView> redrawn = dense;
    {
      std::string error;
      VanillaMapPtr model = LoadVanillaMap(TreeRecords(work_level, *work_root), resources, error);
      if (!model) return false;
      RenderCloseViews(*model, redrawn, pool);
    }
    const FinishTally after = Tally(refined_scan.score.fatal_views, refined_scan.close, redrawn);
    if (!(after < before)) return false;
    for (const auto& [key, visplanes] : refined_scan.visplanes) {
      if (!cautious) break;
      if (visplanes < kRisenVisplanes) continue;
      const auto was = scan.visplanes.find(key);
      if (was != scan.visplanes.end() && visplanes - was->second > kMostRise) return false;
    }
    if (after.sample_fatal > before.sample_fatal) {
      std::vector<HotView> again;
      for (const CloseView& view : refined_scan.close) {
        if (Status(view.counts) == 2) again.push_back(view.view);
      }
      hot.insert(hot.begin(), again.begin(), again.end());
      continue;
    }
    counts.kept += kept;
    level = std::move(work_level);
    root = std::move(work_root);
    scan = std::move(refined_scan);
    return true;
  }
  return false;
}
