// Micro-benchmarks of the node builder's inner stages and of the blockmap on
// real map data: the freedoom2.wad map with the most linedefs (or the archive
// named by KELNOR_BENCH_WAD). One build of its tree records every list the
// partition chooser saw, so the benchmarks replay the work of a whole build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blockmap/blockmap.h"
#include "level/level.h"
#include "nodes/nodes.h"
#include "wad/wad.h"

namespace {

struct RecordedBuild {
  bool loaded = false;
  LevelData level;                                                  ///< the map's tables
  Console console;                                                  ///< without spinner
  NodeBuild build{level, console, 17, PickPartition, {}, nullptr};  ///< the build that records
  SegList root;                                                     ///< the map's segs, as MakeSegs made them
  std::vector<SegList> divided;     ///< every list the chooser was given, in build order
  std::vector<int> partitions;      ///< the chooser's answer for each
  std::vector<SegList> halves;      ///< both halves of every division: what IsConvex is asked about
  size_t vertices_after_build = 0;  ///< the vertex table's size once the halves exist
  SegExtents extents = {};
};

RecordedBuild recorded;

int RecordingChooser(NodeBuild& build, const SegList& list) {
  const int p = PickPartition(build, list);
  recorded.divided.push_back(list);
  recorded.partitions.push_back(p);
  return p;
}

void LoadLargestMap(const char* path) {
  Archive archive = ReadWad(path, {"SEGS", "SSECTORS", "NODES", "BLOCKMAP", "REJECT"});
  LumpItem* largest = nullptr;
  size_t most = 0;
  for (LumpItem& item : archive.top_list) {
    if (!item.IsMap()) continue;
    const LumpItem* lines = FindLump(item.MapLumps(), "LINEDEFS");
    if (lines != nullptr && lines->data.size() > most) {
      most = lines->data.size();
      largest = &item;
    }
  }
  if (largest == nullptr) {
    std::fprintf(stderr, "no map in %s\n", path);
    std::exit(1);
  }
  LevelData& level = recorded.level;
  std::memcpy(level.map_name, largest->name, 8);
  LoadThings(level, largest->MapLumps());
  LoadLinedefs(level, largest->MapLumps());
  LoadVertexesAndRemoveZeroLengthLines(level, recorded.console, largest->MapLumps());
  LoadSidedefs(level, largest->MapLumps());
  LoadSectors(level, largest->MapLumps());
}

const RecordedBuild& Recorded() {
  if (recorded.loaded) return recorded;
  recorded.console.spinner = false;
  const char* path = std::getenv("KELNOR_BENCH_WAD");
  LoadLargestMap(path != nullptr ? path : "/usr/share/games/doom/freedoom2.wad");
  LevelData& level = recorded.level;
  recorded.root = MakeSegs(level, recorded.console);
  recorded.extents = FindExtents(recorded.root);
  recorded.build.sector_marks.assign(level.sectors.size(), 0);
  recorded.build.chooser = RecordingChooser;
  BuildNode(recorded.build, recorded.root);
  recorded.build.chooser = PickPartition;
  for (size_t i = 0; i < recorded.divided.size(); ++i) {
    SegList right, left;
    SplitSegList(level, recorded.divided[i], recorded.partitions[i] < 0 ? 0 : recorded.partitions[i], right, left);
    recorded.halves.push_back(std::move(right));
    recorded.halves.push_back(std::move(left));
  }
  recorded.vertices_after_build = level.vertices.size();
  recorded.loaded = true;
  std::printf("%s: %zu segs, %zu lists divided\n", level.map_name, recorded.root.size(), recorded.divided.size());
  return recorded;
}

void BM_PickPartitionRoot(benchmark::State& state) {
  RecordedBuild& r = recorded;
  Recorded();
  for (auto _ : state) benchmark::DoNotOptimize(PickPartition(r.build, r.root));
}
BENCHMARK(BM_PickPartitionRoot)->Unit(benchmark::kMillisecond);

void BM_PickPartitionWholeBuild(benchmark::State& state) {
  RecordedBuild& r = recorded;
  Recorded();
  for (auto _ : state) {
    for (const SegList& list : r.divided) benchmark::DoNotOptimize(PickPartition(r.build, list));
  }
}
BENCHMARK(BM_PickPartitionWholeBuild)->Unit(benchmark::kMillisecond);

void BM_PickPartitionVisplaneWholeBuild(benchmark::State& state) {
  RecordedBuild& r = recorded;
  Recorded();
  for (auto _ : state) {
    for (const SegList& list : r.divided) benchmark::DoNotOptimize(PickPartitionVisplane(r.build, list));
  }
}
BENCHMARK(BM_PickPartitionVisplaneWholeBuild)->Unit(benchmark::kMillisecond);

void BM_SplitSegListWholeBuild(benchmark::State& state) {
  RecordedBuild& r = recorded;
  Recorded();
  SegList right, left;
  for (auto _ : state) {
    for (size_t i = 0; i < r.divided.size(); ++i) {
      SplitSegList(r.level, r.divided[i], r.partitions[i] < 0 ? 0 : r.partitions[i], right, left);
      benchmark::DoNotOptimize(right.data());
      benchmark::DoNotOptimize(left.data());
    }
    // Cut segs append vertices; later rounds start from the same table.
    r.level.vertices.resize(r.vertices_after_build);
  }
}
BENCHMARK(BM_SplitSegListWholeBuild)->Unit(benchmark::kMillisecond);

void BM_IsConvexWholeBuild(benchmark::State& state) {
  const RecordedBuild& r = Recorded();
  for (auto _ : state) {
    for (const SegList& half : r.halves) benchmark::DoNotOptimize(IsConvex(r.level, half));
  }
}
BENCHMARK(BM_IsConvexWholeBuild)->Unit(benchmark::kMillisecond);

void BM_BuildBlockmap(benchmark::State& state) {
  RecordedBuild& r = recorded;
  Recorded();
  for (auto _ : state) {
    Blockmap blockmap =
        BuildBlockmap(r.level, r.console, r.extents.min_x, r.extents.max_x, r.extents.min_y, r.extents.max_y);
    benchmark::DoNotOptimize(blockmap.lists.data());
  }
}
BENCHMARK(BM_BuildBlockmap)->Unit(benchmark::kMillisecond);

}  // namespace
