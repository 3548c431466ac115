// Interior of the shell: -vanilla's choice of tree by the engine model and
// its report. Only the shell's own files and its tests include this.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/thread_pool.h"
#include "console/console.h"
#include "engine_scan/engine_scan.h"
#include "nodes/nodes.h"
#include "wad/wad.h"

/// What the engine looks up at level start in the archive being written:
/// every lump name and the texture lists.
VanillaResources ArchiveResources(const Archive& archive);

/// Whether the original SEGS, SSECTORS and NODES layout holds the tree.
bool FitsOriginalNodes(const LevelData& level);
/// A map's built tables and tree as the engine model takes them.
VanillaMapRecords TreeRecords(const LevelData& level, const Node& root);

/// The search's own sample of views: a lattice and angles other than the
/// default scan's, things left out, so that a tree is judged on views other
/// than those it is reported on.
ScanSettings SearchSample();

/// How well the engine draws a tree on the search's sample: the views that
/// pass a fatal limit, fewer is better.
struct TreeScore {
  int64_t fatal_views = 0;
  bool usable = false;  ///< the engine can load the tree at all
  bool operator<(const TreeScore& other) const;
};

/// A view of the search's sample, where it stands and where it looks.
struct HotView {
  int x = 0, y = 0, z = 0;  ///< map units; z is the eye
  uint16_t angle = 0;       ///< 65536ths of a turn
};

/// A view and what a tree made of it.
struct CloseView {
  HotView view;
  ViewCounts counts;
};

/// A tree scanned with the search's sample: its score, its views that pass
/// a limit and that come near one, and those that come close to one or pass
/// it, with their counts.
struct SampleScan {
  TreeScore score;
  int64_t views = 0;
  std::vector<HotView> fatal, near;
  std::vector<CloseView> close;
  /// The visplanes of every view, by ViewKey.
  std::unordered_map<uint64_t, int> visplanes;
};
/// A view's place and angle as one number.
inline uint64_t ViewKey(const HotView& view) {
  return static_cast<uint64_t>(static_cast<uint16_t>(view.x)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(view.y)) << 16 | view.angle;
}
SampleScan ScanSample(const LevelData& level, const Node& root, const VanillaResources& resources, ThreadPool* pool);

/// Rounds of the search region by region, each judged on the whole sample.
constexpr int kSearchRounds = 3;

/// One way of building a map's tree: the chooser and the split cost.
struct TreeRecipe {
  PartitionChooser chooser;
  int32_t factor;
};
/// The recipes the search tries after the first tree's: both choosers over a
/// spread of split costs, the first tree's own recipe left out.
std::vector<TreeRecipe> SearchRecipes(const TreeRecipe& first);

/// The most hot views that the search draws again for its candidates.
constexpr size_t kMostHotViews = 1024;
/// The hot views: the views that pass a limit (an even spread of them when
/// there are many), the lists taken in turn, then to fill the rest the
/// views that come near one; each view once.
std::vector<HotView> PickHotViews(const std::vector<const std::vector<HotView>*>& fatal,
                                  const std::vector<const std::vector<HotView>*>& near);

/// What the search region by region did.
struct RegionCounts {
  size_t regions = 0;                       ///< regions whose subtree was built again
  size_t subtrees = 0;                      ///< subtrees built for them
  size_t kept = 0;                          ///< subtrees kept
  int64_t first_fatal = 0, last_fatal = 0;  ///< hot views past a limit before and after
};
/// The point test of kelnor-check --strict, made ready for one map: the
/// grid of its own lines, which no tree changes.
struct PointTest {
  LineGrid grid;
};
PointTest MakePointTest(const VanillaMapRecords& records);
/// How many of the given segs (numbers of records.segs) have their point,
/// a unit in front of the middle of their part of the linedef, in another
/// sector as the engine finds it through map's tree, and not excused as the
/// checker excuses one: a fault of kelnor-check --strict each.
int64_t CountPointFaults(const PointTest& test, const VanillaMapRecords& records, const VanillaMap& map,
                         const std::vector<uint32_t>& segs);
/// How many hot views a tree makes pass a limit: fewer is better. With
/// most_faults 0 or more, a tree with more point faults than that is not
/// usable.
TreeScore ScoreHotViews(const LevelData& level, const Node& root, const VanillaResources& resources,
                        const std::vector<HotView>& hot, int64_t most_faults = -1);
/// The point faults of a whole tree.
int64_t CountTreePointFaults(const LevelData& level, const Node& root, const VanillaResources& resources);

/// A view that passes no limit but comes this near one (visplanes or
/// solidsegs at or above these) counts against a tree too, far less than one
/// that passes a limit; by default none does.
struct ViewMargin {
  int visplanes = INT_MAX;
  int solidsegs = INT_MAX;
};
/// How a search region by region goes.
struct RefineSettings {
  ViewMargin margin;
  bool more_recipes = false;   ///< the finishing pass's longer list of recipes
  bool guards_apart = false;   ///< the views clear of the limits judged only for the candidates better on the others
  size_t most_regions = 128;   ///< regions tried at most
  size_t most_fruitless = 48;  ///< the search ends after this many regions in a row where no candidate did better
  /// The search ends once the regions it built again hold this many segs in
  /// all: a large map's regions are large, and its rounds would otherwise
  /// cost many times a small map's.
  size_t most_rebuilt_segs = 100000;
};
/// Builds subtrees of the tree again with other recipes, region by region
/// from the root down, and keeps each that makes fewer of the hot views
/// that see its region pass a limit. level and root are changed in place;
/// their tables are renumbered whenever a subtree is replaced.
RegionCounts RefineTreeByRegions(LevelData& level, std::unique_ptr<Node>& root, const std::vector<HotView>& hot,
                                 const VanillaResources& resources, ThreadPool* pool,
                                 const RefineSettings& settings = {});

/// Views between the search's own around the given ones, the closest to a
/// limit first, on none of the default scan's points; each drawn with the
/// tree, those where a player fits.
std::vector<CloseView> LookDensely(const LevelData& level, const Node& root, const VanillaResources& resources,
                                   const std::vector<CloseView>& seeds, ThreadPool* pool);
/// Draws each view with the map and keeps its counts.
void RenderCloseViews(const VanillaMap& model, std::vector<CloseView>& views, ThreadPool* pool);

/// The finishing pass: looks densely around the views of `close` (the tree's
/// views of the sample that pass a limit or come close to one), refines the
/// tree on them, a view within a margin of a limit counting too, and keeps
/// the refined tree when the sample and the dense views like it better and
/// no view of the sample rises far towards a limit. `scan` is the tree's
/// scan with the sample; level, root and scan become the kept tree's when
/// it is kept, which it says; adds what it tried to counts.
bool FinishTree(LevelData& level, std::unique_ptr<Node>& root, SampleScan& scan, const VanillaResources& resources,
                ThreadPool* pool, RegionCounts& counts);
/// A copy of a tree.
std::unique_ptr<Node> CopyTree(const Node& node);

/// What -vanilla found for a map.
struct VanillaChoice {
  MapScan report;                     ///< the default scan of the kept tree
  bool searched = false;              ///< the first tree passed a limit, so others were tried
  size_t trees = 0;                   ///< whole trees built with other recipes
  size_t kept = 0;                    ///< 0: the first tree; else the recipe's number, from 1
  RegionCounts regions;               ///< the search region by region
  bool regions_kept = false;          ///< the tree found region by region is the one kept
  int64_t sample_views = 0;           ///< views of the search's own sample of the first tree
  int64_t hot_views = 0;              ///< hot views of the first tree
  TreeScore first_score, kept_score;  ///< on the search's sample, when searched
};

/// The start of a map's build, before its first tree: the tables and the
/// seg list that every other recipe starts from again.
struct TreeStart {
  LevelData level;
  SegList segs;
};

/// Chooses the map's tree: scans the first tree (level and root) with the
/// default scan, and when a view passes a limit builds the other recipes
/// from `start`, keeps the one the search's sample likes best when it beats
/// the first, and scans the kept tree for the report. level and root are
/// replaced by the kept tree.
VanillaChoice ChooseVanillaTree(LevelData& level, std::unique_ptr<Node>& root, const TreeStart& start,
                                const TreeRecipe& first, Console& console, const VanillaResources& resources,
                                ThreadPool* pool);

/// Prints the report's lines, each after "Vanilla: ".
void PrintVanillaReport(Console& console, const LevelData& level, const VanillaChoice& choice);

/// Appends a marker thing (a player start) at each of the report's worst
/// views, facing its angle rounded to 45 degrees.
void MarkWorstViews(LevelData& level, const VanillaChoice& choice);
