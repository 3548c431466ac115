// The per-map build sequence: load and clean the map, build the segs, the
// node tree, SEGS and SSECTORS, REJECT and BLOCKMAP, run the visplane
// analysis when asked, and number the tree into NODES. Under -vanilla the
// tree is the one the engine model likes best, and its verdict is printed.
// Everything the build works on is its own: two maps may be built at once.
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/base.h"
#include "blockmap/blockmap.h"
#include "level/level.h"
#include "nodes/nodes.h"
#include "reject/reject.h"
#include "shell/shell.h"
#include "vanilla_tree.h"
#include "visplane_estimate/visplane_estimate.h"
#include "wad/wad.h"

namespace {

void LoadMap(LevelData& level, Console& console, LumpList& map) {
  LoadThings(level, map);
  LoadLinedefs(level, map);
  LoadVertexesAndRemoveZeroLengthLines(level, console, map);
  LoadSidedefs(level, map);
  LoadSectors(level, map);
}

void PrintTreeStatistics(const LevelData& level, Console& console, const Node& root) {
  Print(console, "%lu NODES created, with %lu SSECTORS.\n", static_cast<unsigned long>(level.num_nodes),
        static_cast<unsigned long>(level.subsectors.size()));
  Print(console, "Found %lu used vertices\n", static_cast<unsigned long>(level.vertices.size()));
  Print(console, "Heights of left and right subtrees = (%u,%u)\n", TreeHeight(root.left_node.get()),
        TreeHeight(root.right_node.get()));
}

// Chooses the NODES layout of the finished tree and says what engines can
// read it: extended nodes where the original records cannot number the tree
// (or -xnod asks for them), else the original records, with a warning where
// the original engine, reading the numbers signed, would misread them.
bool ChooseExtendedLayout(const LevelData& level, const BuildSettings& settings, Console& console, const Node& root) {
  if (!FitsOriginalLayout(level)) {
    Print(console,
          "Map %s does not fit the original node format; its nodes are written as extended nodes, which only "
          "limit-removing engines read\n",
          level.map_name);
    return true;
  }
  if (settings.extended_nodes) return true;
  size_t count = 0;
  if (const char* what = SignedFieldOverflow(level, count)) {
    Print(console,
          "Warning: Map %s has %u %s; the original engine reads no more than 32768, so it needs a limit-removing "
          "engine\n",
          level.map_name, static_cast<unsigned>(count), what);
  }
  int16_t x = 0, y = 0;
  FirstNodeOrigin(root, x, y);
  // "XNOD" and "ZNOD" read as the first node's origin.
  if ((x == 20056 || x == 20058) && y == 17487) {
    Print(console, "Warning: Map %s's NODES lump begins like an extended one; limit-removing engines will misread it\n",
          level.map_name);
  }
  return false;
}

void StoreBuiltTables(const LevelData& level, LumpList& map, bool extended) {
  // The cleaned tables replace the input's: splitting may have added vertices,
  // and zero-length linedefs are gone. Extended nodes carry the split
  // vertices, the segs and the subsectors in NODES, and these stay empty.
  if (extended) {
    const std::vector<Vertex> cleaned(level.vertices.begin(),
                                      level.vertices.begin() + static_cast<std::ptrdiff_t>(level.num_map_vertices));
    FindLump(map, "VERTEXES")->data = EncodeVertices(cleaned);
  } else {
    FindLump(map, "VERTEXES")->data = EncodeVertices(level.vertices);
  }
  FindLump(map, "LINEDEFS")->data = EncodeLinedefs(level.linedefs);
  ReplaceLump(map, "SEGS", extended ? std::vector<uint8_t>() : EncodeSegs(level.segs));
  ReplaceLump(map, "SSECTORS", extended ? std::vector<uint8_t>() : EncodeSubsectors(level.subsectors));
  AddReject(level, map);
}

std::vector<uint8_t> MakeBlockmap(const LevelData& level, Console& console, const SegExtents& extents) {
  Blockmap blockmap = BuildBlockmap(level, console, extents.min_x, extents.max_x, extents.min_y, extents.max_y);
  std::vector<uint8_t> lump = JoinBlockmap(console, blockmap, level.map_name);
  Print(console, "Completed blockmap building\n");
  return lump;
}

// The blockmap of a map whose tree is built on the pool, made on a worker
// beside the tree: it needs only the linedefs and the map's own vertices,
// which it takes a copy of, since the tree build adds split vertices to the
// level's table. Its messages and spinner calls are kept, and passed on to
// the map's console at the point where the blockmap is made on one thread.
struct BlockmapBeside {
  LevelData lines;
  SegExtents extents;
  Console console;
  std::vector<uint8_t> lump;
  ThreadPool* pool = nullptr;
  std::shared_ptr<PoolBatch> batch;

  // The worker's task reads this record: it must end before the record does.
  ~BlockmapBeside() {
    if (!batch) return;
    try {
      JoinLoop(pool, batch);
    } catch (...) {
    }
  }
};

std::unique_ptr<BlockmapBeside> StartBlockmap(const LevelData& level, const Console& console, ThreadPool* pool,
                                              const SegExtents& extents) {
  if (PoolThreads(pool) == 0) return nullptr;
  auto beside = std::make_unique<BlockmapBeside>();
  std::memcpy(beside->lines.map_name, level.map_name, sizeof level.map_name);
  beside->lines.linedefs = level.linedefs;
  beside->lines.vertices = level.vertices;
  beside->lines.num_map_vertices = level.num_map_vertices;
  beside->extents = extents;
  beside->pool = pool;
  beside->console.spinner = console.spinner;
  beside->console.keep = true;
  beside->console.first_failure = console.first_failure;
  beside->console.place = console.place;
  BlockmapBeside* at = beside.get();
  beside->batch =
      StartLoop(pool, 1, [at](size_t, size_t) { at->lump = MakeBlockmap(at->lines, at->console, at->extents); });
  return beside;
}

// Waits for a blockmap made beside the tree; its failure, if any, is thrown
// here. Without one, the blockmap is made now.
void StoreBlockmap(const LevelData& level, Console& console, LumpList& map, const SegExtents& extents, ThreadPool* pool,
                   std::unique_ptr<BlockmapBeside>& beside) {
  if (!beside) {
    ReplaceLump(map, "BLOCKMAP", MakeBlockmap(level, console, extents));
    return;
  }
  const std::shared_ptr<PoolBatch> batch = std::move(beside->batch);
  JoinLoop(pool, batch);
  PassOnConsole(console, beside->console);
  ReplaceLump(map, "BLOCKMAP", std::move(beside->lump));
  beside.reset();
}

void StoreNodes(const LevelData& level, LumpList& map, const Node& root, bool extended, bool compress) {
  ReplaceLump(map, "NODES", EncodeTree(level, WriteNodeRecords(root), extended, compress));
}

}  // namespace

BuildSettings SettingsFromOptions(const Options& options) {
  BuildSettings settings;
  settings.factor = options.factor;
  settings.visplane_chooser = options.vp != 0;
  settings.find_overflows = options.vpwarn != 0 || options.vpmark != 0;
  settings.mark_overflows = options.vpmark != 0;
  settings.thold = options.thold;
  settings.keep_reject = options.noreject != 0;
  settings.extended_nodes = options.xnod != 0;
  settings.compress_nodes = options.znod != 0;
  settings.vanilla = options.vanilla != 0;
  return settings;
}

std::vector<std::string> RebuiltMapLumps(const BuildSettings& settings) {
  std::vector<std::string> rebuilt = {"SEGS", "SSECTORS", "NODES", "BLOCKMAP"};
  if (!settings.keep_reject) rebuilt.push_back("REJECT");
  return rebuilt;
}

void BuildMap(LumpItem& marker, const BuildSettings& settings, Console& console, ThreadPool* pool,
              const VanillaResources* vanilla) {
  LumpList& map = marker.MapLumps();
  LevelData level;
  std::memcpy(level.map_name, marker.name, 8);
  level.map_name[8] = '\0';
  Print(console, "\nBuilding nodes on %-.8s\n\n", level.map_name);

  LoadMap(level, console, map);
  SegList segs = MakeSegs(level, console);
  // A tree needs a partition and two sides: one seg cannot be divided.
  if (segs.size() < 2) FatalError("Map %s has fewer than two segs", level.map_name);
  // The blockmap grid is placed by the extents of the whole map.
  const SegExtents extents = FindExtents(segs);
  Print(console, "Map goes from (%d,%d) to (%d,%d)\n", extents.min_x, extents.min_y, extents.max_x, extents.max_y);

  const TreeRecipe recipe{settings.visplane_chooser ? PickPartitionVisplane : PickPartition, settings.factor};
  // Under -vanilla other trees are built from the same start.
  std::unique_ptr<TreeStart> start;
  if (settings.vanilla) start.reset(new TreeStart{level, segs});
  // A failure before the blockmap is stored, the tree's or a later step's,
  // comes first; the blockmap's own is then dropped with it.
  std::unique_ptr<BlockmapBeside> blockmap = StartBlockmap(level, console, pool, extents);
  NodeBuild build{level, console, recipe.factor, recipe.chooser, std::vector<uint8_t>(level.sectors.size(), 0), pool};
  std::unique_ptr<Node> root = BuildNode(build, std::move(segs));
  PrintError(console, " \n");
  // Two or more segs always divide: the partition seg itself goes right and
  // the left side, if empty, takes it alone.
  if (!root) FatalError("Map %s could not be divided into subsectors", level.map_name);
  // Every later step works on the tree that -vanilla keeps.
  VanillaChoice choice;
  if (start) {
    const VanillaResources none;
    choice = ChooseVanillaTree(level, root, *start, recipe, console, vanilla ? *vanilla : none, pool);
    start.reset();
  }
  PrintTreeStatistics(level, console, *root);
  const bool extended = ChooseExtendedLayout(level, settings, console, *root);

  StoreBuiltTables(level, map, extended);
  StoreBlockmap(level, console, map, extents, pool, blockmap);
  WarnMisfittingReject(level, console, map);
  if (marker.HadGlNodes()) {
    Print(console, "GL nodes of %s no longer match its new nodes; they are dropped\n", level.map_name);
  }
  if (settings.vanilla) PrintVanillaReport(console, level, choice);
  // Under -vanilla the markers go to the engine model's worst views instead
  // of the analysis's places.
  if (settings.find_overflows) {
    FindVisplaneOverflows(level, console, pool, *root, settings.thold, settings.mark_overflows && !settings.vanilla);
  }
  if (settings.mark_overflows && settings.vanilla) MarkWorstViews(level, choice);
  // The analysis may have added marker things; bytes past the last whole
  // record of the input's THINGS are dropped with the re-encoding.
  if (settings.mark_overflows) ReplaceLump(map, "THINGS", EncodeThings(level.things));
  StoreNodes(level, map, *root, extended, settings.compress_nodes);
}
