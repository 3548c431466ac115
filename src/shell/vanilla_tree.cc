// -vanilla: the tree that the original engine draws best, as its renderer
// model counts, and the model's verdict on the written map in the log.
//
// The first tree is scanned as kelnor-check --vanilla scans a map. When no
// view passes a limit there is nothing to gain and that scan is the report.
// Otherwise the map is built again with other recipes (both choosers over a
// spread of split costs), each judged on a sample of views of the search's
// own, and the best is kept when it beats the first; the kept tree is then
// scanned again with the default scan for the report, so that the report
// never rests on the views the tree was picked by. Every recipe's build and
// judgement is independent of the others and of the thread count, and the
// choice goes by the scores alone, the earlier recipe winning ties.
#include "vanilla_tree.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "records/records.h"
#include "shell/shell.h"

namespace {

// How many visplanes make a view hot: the search's lattice is coarse, and a
// place whose lattice views come this near the limit may hold views past it.
constexpr int kHotVisplanes = kMaxVisplanes - 16;

std::string UpperName(const char name[8]) {
  std::string text = LumpName(name);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One recipe's tree, built from the start of the map's build.
struct Candidate {
  LevelData level;
  std::unique_ptr<Node> root;
  TreeScore score;
};

void BuildCandidate(const TreeStart& start, const TreeRecipe& recipe, const Console& console,
                    const VanillaResources& resources, const std::vector<HotView>& hot, int64_t most_faults,
                    ThreadPool* pool, Candidate& candidate) {
  candidate.level = start.level;
  // The recipe's messages and spinner are nobody's: only the kept tree's
  // statistics are printed. A failed build earlier in archive order still
  // stops it.
  Console quiet;
  quiet.spinner = false;
  quiet.keep = true;
  quiet.first_failure = console.first_failure;
  quiet.place = console.place;
  NodeBuild build{candidate.level,
                  quiet,
                  recipe.factor,
                  recipe.chooser,
                  std::vector<uint8_t>(candidate.level.sectors.size(), 0),
                  pool};
  try {
    candidate.root = BuildNode(build, start.segs);
  } catch (const FatalFailure&) {
    // A recipe whose tree the format cannot hold is not a candidate.
    candidate.root.reset();
  }
  if (!candidate.root || !FitsOriginalNodes(candidate.level)) return;
  candidate.score = ScoreHotViews(candidate.level, *candidate.root, resources, hot, most_faults);
}

// A view that comes near a fatal limit without passing it.
bool NearALimit(const ViewCounts& counts) {
  return counts.visplanes >= kHotVisplanes || counts.solidsegs >= kMaxSolidsegs - 4 ||
         counts.openings >= kMaxOpenings - kMaxOpenings / 10;
}

// The finishing pass runs when at most this many views of the sample pass a
// limit with the best tree: it aims at a few places left, and a map that
// passes limits nearly everywhere would spend on it a round's cost many times
// over for little.
constexpr int64_t kMostFinishFatal = 64;

// A view close enough to a limit for the finishing pass to look around it.
bool CloseToALimit(const ViewCounts& counts) {
  return counts.visplanes >= kMaxVisplanes - 6 || counts.solidsegs >= kMaxSolidsegs - 2;
}

// 1234567 as "1,234,567".
std::string Thousands(int64_t value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

std::unique_ptr<Node> CopyTree(const Node& node) {
  auto copy = std::make_unique<Node>();
  copy->x = node.x;
  copy->y = node.y;
  copy->dx = node.dx;
  copy->dy = node.dy;
  std::copy(std::begin(node.right_box), std::end(node.right_box), copy->right_box);
  std::copy(std::begin(node.left_box), std::end(node.left_box), copy->left_box);
  copy->right_child = node.right_child;
  copy->left_child = node.left_child;
  copy->cross = node.cross;
  if (node.right_node) copy->right_node = CopyTree(*node.right_node);
  if (node.left_node) copy->left_node = CopyTree(*node.left_node);
  return copy;
}

VanillaResources ArchiveResources(const Archive& archive) {
  VanillaResources resources;
  const LumpItem* texture1 = nullptr;
  const LumpItem* texture2 = nullptr;
  auto add = [&](const LumpItem& item) {
    std::string name = UpperName(item.name);
    if (name == "F_START") resources.have_flats = true;
    // The last lump of a name is the one the engine reads.
    if (name == "TEXTURE1") texture1 = &item;
    if (name == "TEXTURE2") texture2 = &item;
    resources.lump_names.push_back(std::move(name));
  };
  for (const LumpItem& item : archive.top_list) {
    add(item);
    for (const LumpItem& lump : item.MapLumps()) add(lump);
  }
  // A damaged texture list lets the model check no names at all; the
  // checker then reports the damage, the builder has nothing to add.
  if (texture1 != nullptr) {
    std::string error;
    std::vector<uint8_t> bytes(texture1->data.begin(), texture1->data.end());
    resources.have_textures = ReadTextureNames(bytes, "TEXTURE1", resources.texture_names, error);
    if (resources.have_textures && texture2 != nullptr) {
      bytes.assign(texture2->data.begin(), texture2->data.end());
      resources.have_textures = ReadTextureNames(bytes, "TEXTURE2", resources.texture_names, error);
    }
    if (!resources.have_textures) resources.texture_names.clear();
  }
  return resources;
}

bool FitsOriginalNodes(const LevelData& level) {
  // The original SEGS, SSECTORS and NODES numbers, and the 15 bits of a
  // subsector child (0x7FFF reads as subsector 0).
  return level.vertices.size() <= 0x10000 && level.segs.size() <= 0x10000 && level.subsectors.size() < 0x7FFF &&
         level.num_nodes < 0x8000;
}

VanillaMapRecords TreeRecords(const LevelData& level, const Node& root) {
  const std::vector<NodeRecord> nodes = WriteNodeRecords(root);
  const MapRecordLists lists{level.vertices, level.linedefs,   level.sidedefs, level.sectors,
                             level.segs,     level.subsectors, nodes,          level.things};
  return ConvertMapRecords(lists, NumberReading::kOriginalEngine);
}

ScanSettings SearchSample() {
  ScanSettings sample;
  // Points at 12 + multiples of 32 lie neither on the default 32-unit
  // lattice nor on the 8-unit steps of its closer look (12 + 32k is 4 more
  // than a multiple of 8), so the search shares no view with the default
  // scan. Its angles are the default's own: the walls of most maps run
  // along the axes and the diagonals, and views along them are the ones
  // that look down rows of arches. The closer look around the views near a
  // limit finds each tree's worst places, as the default scan's does.
  sample.grid = 32;
  sample.grid_offset = 12;
  sample.angles = 8;
  sample.angle_offset = 0;
  sample.things = false;
  sample.closer_look = true;
  sample.near_visplanes = kHotVisplanes;
  return sample;
}

bool TreeScore::operator<(const TreeScore& other) const {
  if (usable != other.usable) return usable;
  return fatal_views < other.fatal_views;
}

SampleScan ScanSample(const LevelData& level, const Node& root, const VanillaResources& resources, ThreadPool* pool) {
  SampleScan result;
  const MapScan scan =
      ScanVanillaMap(TreeRecords(level, root), resources, SearchSample(), pool, [&](const ScanRow& row) {
        const HotView view{row.x, row.y, row.z, row.angle};
        result.visplanes[ViewKey(view)] = row.counts.visplanes;
        if (row.counts.verdict != Verdict::kOk || CloseToALimit(row.counts)) result.close.push_back({view, row.counts});
        if (row.counts.verdict != Verdict::kOk) {
          result.fatal.push_back(view);
        } else if (NearALimit(row.counts)) {
          result.near.push_back(view);
        }
      });
  result.score.usable = scan.error.empty();
  result.score.fatal_views = scan.fatal_views;
  result.views = scan.views;
  return result;
}

std::vector<TreeRecipe> SearchRecipes(const TreeRecipe& first) {
  // Low split costs make small subsectors and deep trees, high ones follow
  // the walls; which walks fewer subsectors for the worst views varies by
  // map, so a spread of both choosers is tried.
  static constexpr int32_t kFactors[] = {17, 1, 3, 6, 10, 28, 45};
  const PartitionChooser other = first.chooser == PickPartition ? PickPartitionVisplane : PickPartition;
  std::vector<TreeRecipe> recipes;
  for (PartitionChooser chooser : {first.chooser, other}) {
    if (chooser != first.chooser) recipes.push_back({chooser, first.factor});
    for (int32_t factor : kFactors) {
      if (factor == first.factor) continue;
      recipes.push_back({chooser, factor});
    }
  }
  return recipes;
}

VanillaChoice ChooseVanillaTree(LevelData& level, std::unique_ptr<Node>& root, const TreeStart& start,
                                const TreeRecipe& first, Console& console, const VanillaResources& resources,
                                ThreadPool* pool) {
  VanillaChoice choice;
  if (!FitsOriginalNodes(level)) {
    choice.report.error = kExtendedNodesFault;
    return choice;
  }
  choice.report = ScanVanillaMap(TreeRecords(level, *root), resources, ScanSettings{}, pool);
  // Nothing passes (or the engine cannot load the map at all): the first
  // tree stays, and its scan is the report.
  if (!choice.report.error.empty() || choice.report.fatal_views == 0) return choice;
  choice.searched = true;

  // The first tree on the search's own sample, and its hot views.
  SampleScan first_scan = ScanSample(level, *root, resources, pool);
  choice.sample_views = first_scan.views;
  choice.first_score = first_scan.score;
  choice.kept_score = first_scan.score;
  std::vector<HotView> hot = PickHotViews({&first_scan.fatal}, {&first_scan.near});
  choice.hot_views = static_cast<int64_t>(hot.size());

  // Whole trees of other recipes, judged on the hot views; each build and
  // judgement runs on its own, and the loops inside them spread over the
  // pool too.
  const std::vector<TreeRecipe> recipes = SearchRecipes(first);
  std::vector<Candidate> candidates(recipes.size() + 1);
  choice.trees = recipes.size();
  candidates[0].score = ScoreHotViews(level, *root, resources, hot);
  // A tree that breaks more of the checker's points than the first one is
  // no candidate.
  const int64_t faults = CountTreePointFaults(level, *root, resources);
  RunLoop(pool, recipes.size(), [&](size_t item, size_t) {
    BuildCandidate(start, recipes[item], console, resources, hot, faults, pool, candidates[item + 1]);
  });
  size_t base = 0;
  for (size_t i = 1; i < candidates.size(); ++i) {
    if (candidates[i].root && candidates[i].score < candidates[base].score) base = i;
  }

  // The best of them refined region by region, in rounds: each round's tree
  // is scanned with the whole sample, whose hot views then join the next
  // round's, so that places a changed subtree made hot are seen to. The
  // tree with the fewest views past a limit on the whole sample is kept
  // when it has fewer than the first tree.
  LevelData work_level = base == 0 ? level : candidates[base].level;
  std::unique_ptr<Node> work_root = CopyTree(base == 0 ? *root : *candidates[base].root);
  std::vector<std::vector<HotView>> fatal_lists = {std::move(first_scan.fatal)};
  std::vector<std::vector<HotView>> near_lists = {std::move(first_scan.near)};
  LevelData best_level;
  std::unique_ptr<Node> best_root;
  SampleScan first_rest, best_scan;
  first_rest.score = first_scan.score;
  first_rest.close = std::move(first_scan.close);
  first_rest.visplanes = std::move(first_scan.visplanes);
  TreeScore best_score = choice.first_score;
  for (int round = 0; round < kSearchRounds; ++round) {
    const RegionCounts counts = RefineTreeByRegions(work_level, work_root, hot, resources, pool);
    choice.regions.regions += counts.regions;
    choice.regions.subtrees += counts.subtrees;
    choice.regions.kept += counts.kept;
    // Nothing changed: the tree's scan would bring no new hot views. The
    // first round's tree is scanned all the same when it is another
    // recipe's.
    if (counts.kept == 0 && (round > 0 || base == 0)) break;
    if (!FitsOriginalNodes(work_level)) break;
    SampleScan scan = ScanSample(work_level, *work_root, resources, pool);
    if (scan.score < best_score) {
      best_score = scan.score;
      best_scan.score = scan.score;
      best_scan.close = scan.close;
      best_scan.visplanes = scan.visplanes;
      best_level = work_level;
      best_root = CopyTree(*work_root);
    }
    if (scan.score.fatal_views == 0 || counts.kept == 0) break;
    // This tree's hot views come first, then those of the trees before.
    fatal_lists.insert(fatal_lists.begin(), std::move(scan.fatal));
    near_lists.insert(near_lists.begin(), std::move(scan.near));
    std::vector<const std::vector<HotView>*> fatal, near;
    for (const auto& list : fatal_lists) fatal.push_back(&list);
    for (const auto& list : near_lists) near.push_back(&list);
    hot = PickHotViews(fatal, near);
  }
  // The finishing pass, on the best tree so far (the first when none beat it).
  const bool refined = best_root != nullptr;
  if (!refined) {
    best_level = level;
    best_root = CopyTree(*root);
    best_scan = std::move(first_rest);
  }
  RegionCounts finish;
  const bool finished = best_score.fatal_views <= kMostFinishFatal && !best_scan.close.empty() &&
                        FinishTree(best_level, best_root, best_scan, resources, pool, finish);
  if (finished) best_score = best_scan.score;
  choice.regions.regions += finish.regions;
  choice.regions.subtrees += finish.subtrees;
  // Subtrees kept count only when their tree is the one kept.
  if (!refined) choice.regions.kept = 0;
  choice.regions.kept += finish.kept;
  if (!refined && !finished) return choice;
  choice.kept = refined ? base : 0;
  choice.regions_kept = true;
  choice.kept_score = best_score;
  level = std::move(best_level);
  root = std::move(best_root);
  choice.report = ScanVanillaMap(TreeRecords(level, *root), resources, ScanSettings{}, pool);
  return choice;
}

void PrintVanillaReport(Console& console, const LevelData& level, const VanillaChoice& choice) {
  const std::string name = LumpName(level.map_name);
  Print(console, "Vanilla: %s\n", FormatScanLine(name, choice.report).c_str());
  for (const ScanRow& row : choice.report.worst_views) {
    Print(console, "Vanilla: %s\n", FormatWorstLine(name, row).c_str());
  }
  if (!choice.searched) return;
  // What the search saw on its own sample, apart from the verdict above,
  // and the frames of the written map that the drawseg cap cuts short.
  Print(console,
        "Vanilla search: %s: %s of the %s views of its own sample pass a limit with the first tree, %s with the "
        "kept one; %zu other trees and %zu subtrees in %zu regions tried on up to %s hot views, %zu subtrees "
        "kept; %s of %s views of the written map pass the drawseg cap\n",
        name.c_str(), Thousands(choice.first_score.fatal_views).c_str(), Thousands(choice.sample_views).c_str(),
        Thousands(choice.kept_score.fatal_views).c_str(), choice.trees, choice.regions.subtrees, choice.regions.regions,
        Thousands(static_cast<int64_t>(kMostHotViews)).c_str(), choice.regions_kept ? choice.regions.kept : size_t{0},
        Thousands(choice.report.capped_views).c_str(), Thousands(choice.report.views).c_str());
}

void MarkWorstViews(LevelData& level, const VanillaChoice& choice) {
  for (const ScanRow& row : choice.report.worst_views) {
    // The nearest eighth of a turn, in degrees.
    const int16_t angle = static_cast<int16_t>((row.angle + 4096) / 8192 % 8 * 45);
    level.things.push_back({static_cast<int16_t>(row.x), static_cast<int16_t>(row.y), angle, 1, 7});
  }
}
