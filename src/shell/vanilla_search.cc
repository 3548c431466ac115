// -vanilla's search region by region: a subtree of the tree is built again
// from its own segs with other recipes, and kept when the hot views of the
// search's sample that can see its region pass fewer limits. Only those views
// are drawn again for each candidate; the others cannot reach a subtree whose
// box lies outside their field of view, so their results stand. Regions are
// visited from the root down, a kept subtree's own regions after it, and the
// search ends when no hot view passes a limit or the regions run out.
//
// Every candidate of a region is built and judged on its own, on any thread;
// the choice goes by the counts alone, the earlier recipe winning ties, so
// the tree found is the same for any number of threads.
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <numbers>
#include <set>
#include <tuple>

#include "base/base.h"
#include "console/console.h"
#include "vanilla_tree.h"

namespace {

int32_t Fixed(int units) { return static_cast<int32_t>(static_cast<uint32_t>(units) << 16); }

// The seg of a SEGS record, with the geometry the choosers read.
Seg SegOfRecord(const LevelData& level, const SegRecord& record) {
  Seg seg{};
  SetSegEnds(level, seg, record.start, record.end);
  seg.angle = record.angle;
  seg.linedef = record.linedef;
  seg.flip = record.flip;
  seg.offset = record.offset;
  const Linedef& line = level.linedefs[record.linedef];
  const uint32_t side = record.flip ? line.left_side : line.right_side;
  seg.sector = side < level.sidedefs.size() && IsValidSector(level, level.sidedefs[side].sector)
                   ? level.sidedefs[side].sector
                   : -1;
  return seg;
}

void AppendSubsectorSegs(const LevelData& level, uint32_t subsector, SegList& list) {
  const SubsectorRecord& sub = level.subsectors[subsector];
  for (uint32_t i = 0; i < sub.num_segs; ++i) list.push_back(SegOfRecord(level, level.segs[sub.first_seg + i]));
}

// The segs of a subtree's subsectors, in the order the builder emits them:
// the left subtree, the right one, then the node's own left and right
// subsectors.
void CollectSegs(const LevelData& level, const Node& node, SegList& list) {
  if (node.left_node) CollectSegs(level, *node.left_node, list);
  if (node.right_node) CollectSegs(level, *node.right_node, list);
  if (!node.left_node) AppendSubsectorSegs(level, node.left_child, list);
  if (!node.right_node) AppendSubsectorSegs(level, node.right_child, list);
}

// The numbers of the SEGS records of a subtree's subsectors.
void CollectSegNumbers(const LevelData& level, const Node& node, std::vector<uint32_t>& numbers) {
  auto subsector = [&](uint32_t number) {
    const SubsectorRecord& sub = level.subsectors[number];
    for (uint32_t i = 0; i < sub.num_segs; ++i) numbers.push_back(sub.first_seg + i);
  };
  if (node.left_node) {
    CollectSegNumbers(level, *node.left_node, numbers);
  } else {
    subsector(node.left_child);
  }
  if (node.right_node) {
    CollectSegNumbers(level, *node.right_node, numbers);
  } else {
    subsector(node.right_child);
  }
}

int32_t CountNodes(const Node& node) {
  return 1 + (node.left_node ? CountNodes(*node.left_node) : 0) + (node.right_node ? CountNodes(*node.right_node) : 0);
}

// The tables of the tree alone, renumbered in the builder's order: what a
// replaced subtree left behind is dropped, and so are split vertices that no
// seg names any more. The map's own vertices keep their numbers.
struct Compactor {
  const LevelData& from;
  std::vector<SegRecord> segs;
  std::vector<SubsectorRecord> subsectors;

  uint32_t Emit(uint32_t subsector) {
    const SubsectorRecord& sub = from.subsectors[subsector];
    subsectors.push_back({sub.num_segs, static_cast<uint32_t>(segs.size())});
    for (uint32_t i = 0; i < sub.num_segs; ++i) segs.push_back(from.segs[sub.first_seg + i]);
    return static_cast<uint32_t>(subsectors.size() - 1);
  }
  void Walk(Node& node) {
    if (node.left_node) Walk(*node.left_node);
    if (node.right_node) Walk(*node.right_node);
    if (!node.left_node) node.left_child = Emit(node.left_child);
    if (!node.right_node) node.right_child = Emit(node.right_child);
  }
};

void CompactTables(LevelData& level, Node& root) {
  Compactor compactor{level, {}, {}};
  compactor.Walk(root);
  const size_t kept = level.num_map_vertices;
  std::vector<uint32_t> number(level.vertices.size(), UINT32_MAX);
  for (size_t v = 0; v < kept && v < number.size(); ++v) number[v] = static_cast<uint32_t>(v);
  for (const SegRecord& seg : compactor.segs) {
    for (uint32_t v : {seg.start, seg.end}) {
      if (number[v] == UINT32_MAX) number[v] = 0;  // used; numbered below
    }
  }
  std::vector<Vertex> vertices(level.vertices.begin(), level.vertices.begin() + static_cast<std::ptrdiff_t>(kept));
  for (size_t v = kept; v < number.size(); ++v) {
    if (number[v] == UINT32_MAX) continue;
    number[v] = static_cast<uint32_t>(vertices.size());
    vertices.push_back(level.vertices[v]);
  }
  for (SegRecord& seg : compactor.segs) {
    seg.start = number[seg.start];
    seg.end = number[seg.end];
  }
  level.vertices = std::move(vertices);
  level.segs = std::move(compactor.segs);
  level.subsectors = std::move(compactor.subsectors);
  level.num_nodes = CountNodes(root);
}

// Whether a view's field of view meets a box (top, bottom, left, right):
// the box holds the eye, or the angles of its corners seen from the eye
// overlap the 90 degrees of the view, with a margin of a few degrees for the
// engine's rounding.
bool ViewMeetsBox(const HotView& hot, const int16_t box[4]) {
  constexpr int kNear = 2;
  const double top = box[0], bottom = box[1], left = box[2], right = box[3];
  const double x = hot.x, y = hot.y;
  if (x >= left - kNear && x <= right + kNear && y >= bottom - kNear && y <= top + kNear) return true;
  constexpr double kTurn = 2 * std::numbers::pi;
  const double facing = hot.angle * kTurn / 65536;
  auto relative = [&](double cx, double cy) {
    double a = std::atan2(cy - y, cx - x) - facing;
    a = std::remainder(a, kTurn);
    return a;
  };
  const double corners[4][2] = {{left, bottom}, {left, top}, {right, bottom}, {right, top}};
  const double first = relative(corners[0][0], corners[0][1]);
  double low = first, high = first;
  for (int k = 1; k < 4; ++k) {
    const double a = first + std::remainder(relative(corners[k][0], corners[k][1]) - first, kTurn);
    low = std::min(low, a);
    high = std::max(high, a);
  }
  const double half_view = (45.0 + 3.0) * kTurn / 360;
  for (double shift : {-kTurn, 0.0, kTurn}) {
    if (high + shift >= -half_view && low + shift <= half_view) return true;
  }
  return false;
}

// Whether a split vertex of the segs from `first_seg` on lies further off
// its seg's linedef than rounding to whole units can put it: the pieces of a
// region are cut again when its subtree is built anew, and the rounding of
// the cuts may add up.
bool DriftsOffItsLine(const LevelData& level, size_t first_seg) {
  constexpr double kMostDrift = 0.71;
  for (size_t i = first_seg; i < level.segs.size(); ++i) {
    const SegRecord& seg = level.segs[i];
    const Linedef& line = level.linedefs[seg.linedef];
    const Vertex& a = level.vertices[line.start_vertex];
    const Vertex& b = level.vertices[line.end_vertex];
    const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    if (length == 0) continue;
    for (uint32_t v : {seg.start, seg.end}) {
      if (v < level.num_map_vertices) continue;
      const Vertex& p = level.vertices[v];
      if (std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length > kMostDrift) return true;
    }
  }
  return false;
}

// What a candidate tree makes of some hot views: the weight of each view
// judged (kFatalWeight for one that passes a limit, 1 for one that comes
// within the margin of one, 0 for the others), and their sum.
struct Judgement {
  int64_t fatal = 0;
  bool usable = false;
  std::vector<uint8_t> view_fatal;  ///< per view judged: 2 past a limit, 1 within the margin, 0 neither
};

constexpr int64_t kFatalWeight = 1 << 20;
int64_t ViewWeight(uint8_t status) { return status == 2 ? kFatalWeight : status; }

uint8_t ViewStatus(const ViewCounts& counts, const ViewMargin& margin) {
  if (counts.verdict != Verdict::kOk) return 2;
  return counts.visplanes >= margin.visplanes || counts.solidsegs >= margin.solidsegs;
}

// Judges the views in turn; stops, unfinished, as soon as their weight
// reaches `enough`. With `points`, a tree that weighs less is usable only
// when the `tested` segs break at most `most_faults` of the checker's points.
Judgement JudgeViews(const VanillaMapRecords& records, const VanillaResources& resources, const Projection& projection,
                     const std::vector<HotView>& hot, const std::vector<uint32_t>& which, int64_t enough = INT64_MAX,
                     const PointTest* points = nullptr, const std::vector<uint32_t>* tested = nullptr,
                     int64_t most_faults = 0, const ViewMargin& margin = {}) {
  Judgement judgement;
  std::string error;
  VanillaMapPtr map = LoadVanillaMap(records, resources, error);
  if (!map) return judgement;
  judgement.usable = true;
  FrameStatePtr frame = MakeFrameState();
  judgement.view_fatal.resize(which.size());
  for (size_t i = 0; i < which.size(); ++i) {
    const HotView& view = hot[which[i]];
    const ViewPoint point{Fixed(view.x), Fixed(view.y), Fixed(view.z), static_cast<uint32_t>(view.angle) << 16};
    const uint8_t status = ViewStatus(RenderView(*map, projection, point, *frame), margin);
    judgement.view_fatal[i] = status;
    judgement.fatal += ViewWeight(status);
    if (judgement.fatal >= enough) break;
  }
  // A tree that breaks more of the checker's points is no candidate; only
  // one that would be taken is tested, since most are not.
  if (judgement.fatal < enough && points && CountPointFaults(*points, records, *map, *tested) > most_faults) {
    judgement.usable = false;
  }
  return judgement;
}

// The NODES records of a tree with one subtree put in place of another.
uint16_t AppendRecords(const Node& node, const Node* replaced, const Node& replacement,
                       std::vector<VanillaNode>& nodes) {
  if (&node == replaced) return AppendRecords(replacement, nullptr, replacement, nodes);
  constexpr uint16_t kSubsectorBit = 0x8000;
  VanillaNode record;
  record.child[0] = node.right_node ? AppendRecords(*node.right_node, replaced, replacement, nodes)
                                    : static_cast<uint16_t>(node.right_child | kSubsectorBit);
  record.child[1] = node.left_node ? AppendRecords(*node.left_node, replaced, replacement, nodes)
                                   : static_cast<uint16_t>(node.left_child | kSubsectorBit);
  record.x = node.x;
  record.y = node.y;
  record.dx = node.dx;
  record.dy = node.dy;
  for (int k = 0; k < 4; ++k) {
    record.box[0][k] = node.right_box[k];
    record.box[1][k] = node.left_box[k];
  }
  nodes.push_back(record);
  return static_cast<uint16_t>(nodes.size() - 1);
}

// One way of building a region's subtree again: a recipe and the order of
// its segs, which changes how the choosers break ties.
struct RegionRecipe {
  TreeRecipe recipe;
  int order;  ///< 0 as listed, 1 reversed, 2 rotated to start from the middle
};

std::vector<RegionRecipe> RegionRecipes() {
  static constexpr int32_t kFactors[] = {17, 1, 3, 6, 10, 28, 45};
  std::vector<RegionRecipe> recipes;
  for (bool reversed : {false, true}) {
    for (PartitionChooser chooser : {PickPartition, PickPartitionVisplane}) {
      for (int32_t factor : kFactors) recipes.push_back({{chooser, factor}, reversed ? 1 : 0});
    }
  }
  return recipes;
}

// The finishing pass's recipes: more split costs, and the segs also taken
// from the middle of the list on, which starts the choosers' ties elsewhere.
std::vector<RegionRecipe> FinishingRecipes() {
  static constexpr int32_t kFactors[] = {17, 1, 2, 3, 4, 6, 8, 10, 13, 21, 28, 35, 45};
  std::vector<RegionRecipe> recipes;
  for (int order = 0; order < 3; ++order) {
    for (PartitionChooser chooser : {PickPartition, PickPartitionVisplane}) {
      for (int32_t factor : kFactors) recipes.push_back({{chooser, factor}, order});
    }
  }
  return recipes;
}

// The longer list of recipes goes to the regions of at most this many segs:
// the cost of a candidate grows with its region, and most of what the
// finishing pass mends lies in small ones.
constexpr size_t kMostSegsForMoreRecipes = 800;

struct RegionCandidate {
  LevelData level;
  std::unique_ptr<Node> subtree;
  uint64_t shape = 0;  ///< what SubtreeShape makes of it
  Judgement judgement;
};

// A digest of everything of a subtree that the engine reads: its partition
// lines and boxes, and its subsectors' segs by their places, not their
// numbers. Two subtrees of one digest draw alike.
void MixShape(uint64_t& hash, int64_t value) {
  hash ^= static_cast<uint64_t>(value);
  hash *= 1099511628211ull;
}

void MixSubsectorShape(const LevelData& level, uint32_t subsector, uint64_t& hash) {
  const SubsectorRecord& sub = level.subsectors[subsector];
  MixShape(hash, sub.num_segs);
  for (uint32_t i = 0; i < sub.num_segs; ++i) {
    const SegRecord& seg = level.segs[sub.first_seg + i];
    const Vertex& a = level.vertices[seg.start];
    const Vertex& b = level.vertices[seg.end];
    for (int64_t value : {int64_t{a.x}, int64_t{a.y}, int64_t{b.x}, int64_t{b.y}, int64_t{seg.angle},
                          int64_t{seg.linedef}, int64_t{seg.flip}, int64_t{seg.offset}}) {
      MixShape(hash, value);
    }
  }
}

void MixSubtreeShape(const LevelData& level, const Node& node, uint64_t& hash) {
  for (int64_t value : {int64_t{node.x}, int64_t{node.y}, int64_t{node.dx}, int64_t{node.dy}}) MixShape(hash, value);
  for (int k = 0; k < 4; ++k) {
    MixShape(hash, node.right_box[k]);
    MixShape(hash, node.left_box[k]);
  }
  if (node.right_node) {
    MixSubtreeShape(level, *node.right_node, hash);
  } else {
    MixShape(hash, -1);
    MixSubsectorShape(level, node.right_child, hash);
  }
  if (node.left_node) {
    MixSubtreeShape(level, *node.left_node, hash);
  } else {
    MixShape(hash, -2);
    MixSubsectorShape(level, node.left_child, hash);
  }
}

uint64_t SubtreeShape(const LevelData& level, const Node& node) {
  uint64_t hash = 14695981039346656037ull;
  MixSubtreeShape(level, node, hash);
  return hash;
}

}  // namespace

std::vector<HotView> PickHotViews(const std::vector<const std::vector<HotView>*>& fatal,
                                  const std::vector<const std::vector<HotView>*>& near) {
  // The views that pass a limit take up to three quarters, each list in turn
  // an even spread of what is left of them; the views near a limit fill the
  // rest, so that a subtree that mends some views by breaking others is seen
  // to.
  std::vector<HotView> hot;
  std::set<std::tuple<int, int, int, uint16_t>> taken;
  auto spread = [&](const std::vector<HotView>& views, size_t most) {
    std::vector<HotView> fresh;
    for (const HotView& view : views) {
      if (!taken.count({view.x, view.y, view.z, view.angle})) fresh.push_back(view);
    }
    const size_t count = std::min(most, fresh.size());
    for (size_t i = 0; i < count; ++i) {
      const HotView& view = fresh[i * fresh.size() / count];
      if (taken.insert({view.x, view.y, view.z, view.angle}).second) hot.push_back(view);
    }
  };
  for (const std::vector<HotView>* list : fatal) spread(*list, kMostHotViews * 3 / 4 - hot.size());
  for (const std::vector<HotView>* list : near) spread(*list, kMostHotViews - hot.size());
  return hot;
}

int64_t CountTreePointFaults(const LevelData& level, const Node& root, const VanillaResources& resources) {
  std::string error;
  const VanillaMapRecords records = TreeRecords(level, root);
  VanillaMapPtr map = LoadVanillaMap(records, resources, error);
  if (!map) return 0;
  std::vector<uint32_t> all(records.segs.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
  return CountPointFaults(MakePointTest(records), records, *map, all);
}

TreeScore ScoreHotViews(const LevelData& level, const Node& root, const VanillaResources& resources,
                        const std::vector<HotView>& hot, int64_t most_faults) {
  std::vector<uint32_t> all(hot.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
  ProjectionPtr projection = MakeProjection(ViewWindow{});
  const VanillaMapRecords records = TreeRecords(level, root);
  std::vector<uint32_t> segs;
  PointTest points;
  if (most_faults >= 0) {
    segs.resize(records.segs.size());
    for (size_t i = 0; i < segs.size(); ++i) segs[i] = static_cast<uint32_t>(i);
    points = MakePointTest(records);
  }
  const Judgement judgement = JudgeViews(records, resources, *projection, hot, all, INT64_MAX,
                                         most_faults >= 0 ? &points : nullptr, &segs, most_faults);
  TreeScore score;
  score.usable = judgement.usable;
  score.fatal_views = judgement.fatal / kFatalWeight;
  return score;
}

RegionCounts RefineTreeByRegions(LevelData& level, std::unique_ptr<Node>& root, const std::vector<HotView>& hot,
                                 const VanillaResources& resources, ThreadPool* pool, const RefineSettings& settings) {
  RegionCounts counts;
  if (hot.empty()) return counts;
  ProjectionPtr projection = MakeProjection(ViewWindow{});
  // What the current tree makes of each hot view.
  std::vector<uint8_t> fatal(hot.size(), 0);
  {
    std::vector<uint32_t> all(hot.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
    const Judgement first = JudgeViews(TreeRecords(level, *root), resources, *projection, hot, all, INT64_MAX, nullptr,
                                       nullptr, 0, settings.margin);
    if (!first.usable) return counts;
    fatal = first.view_fatal;
  }
  int64_t passing = 0;
  for (uint8_t status : fatal) passing += ViewWeight(status);
  // The map's own lines, which the point test casts its rays against, are
  // the same under every tree.
  const PointTest points = MakePointTest(TreeRecords(level, *root));
  counts.first_fatal = std::count(fatal.begin(), fatal.end(), 2);
  const std::vector<RegionRecipe> few_recipes = RegionRecipes();
  const std::vector<RegionRecipe> more_recipes = settings.more_recipes ? FinishingRecipes() : few_recipes;

  // The regions to try, as the places in the tree that hold their subtrees,
  // the root's children first.
  std::deque<std::unique_ptr<Node>*> regions;
  auto add_children = [&](Node& node) {
    if (node.right_node) regions.push_back(&node.right_node);
    if (node.left_node) regions.push_back(&node.left_node);
  };
  add_children(*root);
  size_t fruitless = 0, rebuilt = 0;
  while (rebuilt < settings.most_rebuilt_segs && !regions.empty() && passing > 0 &&
         counts.regions < settings.most_regions && fruitless < settings.most_fruitless) {
    std::unique_ptr<Node>& place = *regions.front();
    regions.pop_front();
    Node& node = *place;
    int16_t box[4] = {std::max(node.right_box[0], node.left_box[0]), std::min(node.right_box[1], node.left_box[1]),
                      std::min(node.right_box[2], node.left_box[2]), std::max(node.right_box[3], node.left_box[3])};
    // The views that may see the region, those that pass a limit now
    // first: a candidate under which as many pass is no better, and its
    // judgement stops there. With the guards judged apart, the views clear
    // of the limits now are drawn only for the candidates that do better on
    // the others.
    std::vector<uint32_t> seen, guards;
    int64_t seen_fatal = 0;
    for (int pass = 2; pass >= 0; --pass) {
      for (size_t i = 0; i < hot.size(); ++i) {
        if (fatal[i] != pass || !ViewMeetsBox(hot[i], box)) continue;
        (pass == 0 && settings.guards_apart ? guards : seen).push_back(static_cast<uint32_t>(i));
        seen_fatal += ViewWeight(fatal[i]);
      }
    }
    // No view that passes a limit sees the region, nor any region within it.
    if (seen_fatal == 0) continue;
    ++counts.regions;

    SegList segs;
    CollectSegs(level, node, segs);
    rebuilt += segs.size();
    // The checker's points that the region's segs break now: a candidate
    // may break no more.
    int64_t faults = 0;
    {
      std::vector<uint32_t> numbers;
      CollectSegNumbers(level, node, numbers);
      std::string error;
      const VanillaMapRecords records = TreeRecords(level, *root);
      VanillaMapPtr map = LoadVanillaMap(records, resources, error);
      if (map) faults = CountPointFaults(points, records, *map, numbers);
    }
    const std::vector<RegionRecipe>& recipes = segs.size() <= kMostSegsForMoreRecipes ? more_recipes : few_recipes;
    std::vector<RegionCandidate> candidates(recipes.size());
    auto candidate_records = [&](const RegionCandidate& candidate) {
      VanillaMapRecords records = TreeRecords(candidate.level, *root);
      records.nodes.clear();
      AppendRecords(*root, &node, *candidate.subtree, records.nodes);
      return records;
    };
    RunLoop(pool, recipes.size(), [&](size_t item, size_t) {
      RegionCandidate& candidate = candidates[item];
      const RegionRecipe& recipe = recipes[item];
      candidate.level = level;
      Console quiet;
      quiet.spinner = false;
      quiet.keep = true;
      NodeBuild build{candidate.level,
                      quiet,
                      recipe.recipe.factor,
                      recipe.recipe.chooser,
                      std::vector<uint8_t>(candidate.level.sectors.size(), 0),
                      nullptr};
      SegList list = segs;
      if (recipe.order == 1) std::reverse(list.begin(), list.end());
      if (recipe.order == 2) {
        std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2), list.end());
      }
      try {
        candidate.subtree = BuildNode(build, std::move(list));
      } catch (const FatalFailure&) {
        candidate.subtree.reset();
      }
      if (!candidate.subtree || !FitsOriginalNodes(candidate.level) ||
          DriftsOffItsLine(candidate.level, level.segs.size())) {
        candidate.subtree.reset();
        return;
      }
      candidate.shape = SubtreeShape(candidate.level, *candidate.subtree);
    });
    // A candidate drawn as the region's subtree is drawn now, or as an
    // earlier candidate, cannot do better than it: only the others are
    // judged.
    const uint64_t current_shape = SubtreeShape(level, node);
    std::vector<size_t> judged;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!candidates[i].subtree || candidates[i].shape == current_shape) continue;
      bool repeated = false;
      for (size_t j : judged) repeated = repeated || candidates[j].shape == candidates[i].shape;
      if (!repeated) judged.push_back(i);
    }
    RunLoop(pool, judged.size(), [&](size_t item, size_t) {
      RegionCandidate& candidate = candidates[judged[item]];
      const VanillaMapRecords records = candidate_records(candidate);
      // The subtree's segs follow the tree's.
      std::vector<uint32_t> placed(candidate.level.segs.size() - level.segs.size());
      for (size_t i = 0; i < placed.size(); ++i) placed[i] = static_cast<uint32_t>(level.segs.size() + i);
      candidate.judgement =
          JudgeViews(records, resources, *projection, hot, seen, seen_fatal, &points, &placed, faults, settings.margin);
    });
    counts.subtrees += recipes.size();
    // The best candidate, the earlier recipe winning ties; with the guards
    // apart, the best of those that keep the guards clear, the first few
    // tried in turn.
    std::vector<size_t> better;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const Judgement& judgement = candidates[i].judgement;
      if (candidates[i].subtree && judgement.usable && judgement.fatal < seen_fatal) better.push_back(i);
    }
    std::stable_sort(better.begin(), better.end(),
                     [&](size_t a, size_t b) { return candidates[a].judgement.fatal < candidates[b].judgement.fatal; });
    size_t best = SIZE_MAX;
    int64_t best_fatal = seen_fatal;
    constexpr size_t kMostGuardedTries = 4;
    for (size_t k = 0; k < better.size() && k < kMostGuardedTries; ++k) {
      RegionCandidate& candidate = candidates[better[k]];
      if (!guards.empty()) {
        const int64_t room = seen_fatal - candidate.judgement.fatal;
        const Judgement guarded = JudgeViews(candidate_records(candidate), resources, *projection, hot, guards, room,
                                             nullptr, nullptr, 0, settings.margin);
        if (!guarded.usable || guarded.fatal >= room) continue;
        candidate.judgement.fatal += guarded.fatal;
        candidate.judgement.view_fatal.insert(candidate.judgement.view_fatal.end(), guarded.view_fatal.begin(),
                                              guarded.view_fatal.end());
      }
      best = better[k];
      best_fatal = candidate.judgement.fatal;
      break;
    }
    seen.insert(seen.end(), guards.begin(), guards.end());
    fruitless = best == SIZE_MAX ? fruitless + 1 : 0;
    if (best != SIZE_MAX) {
      RegionCandidate& kept = candidates[best];
      level = std::move(kept.level);
      place = std::move(kept.subtree);
      CompactTables(level, *root);
      for (size_t i = 0; i < seen.size(); ++i) fatal[seen[i]] = kept.judgement.view_fatal[i];
      passing += best_fatal - seen_fatal;
      ++counts.kept;
    }
    add_children(*place);
  }
  counts.last_fatal = std::count(fatal.begin(), fatal.end(), 2);
  return counts;
}
