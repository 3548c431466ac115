// Benchmarks of the visplane analysis on real map data: the freedoom2.wad map
// with the most linedefs (or the archive named by KELNOR_BENCH_WAD, the map
// named by KELNOR_BENCH_MAP), loaded and built as a run builds it. They time
// the envelopes, the per-map tables, each pass of every view, the visibility
// test alone, and ProbeSeg over all segs, so a change shows where it helps.
//
// The level tables are process-wide and other benchmarks use them too, so
// each benchmark here swaps its map in and swaps the previous tables back out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "level/level.h"
#include "nodes/nodes.h"
#include "shell/shell.h"
#include "visplane/internal.h"
#include "wad/wad.h"

namespace {

struct AnalysisMap {
  bool loaded = false;
  LevelData level;                 ///< the map after its tree build
  std::vector<uint8_t> sector_marks;
  std::vector<SectorEnvelope> envelopes;
  std::unique_ptr<Node> root;
};

AnalysisMap analysis_map;

// Puts the benchmark's map into the process-wide tables for one benchmark
// and gives the previous tables back afterwards.
struct MapInUse {
  MapInUse() { Swap(); }
  ~MapInUse() { Swap(); }
  static void Swap() {
    std::swap(level, analysis_map.level);
    std::swap(sector_marks, analysis_map.sector_marks);
    std::swap(envelopes, analysis_map.envelopes);
  }
};

LumpItem* ChooseMap(Archive& archive, const char* wanted) {
  LumpItem* chosen = nullptr;
  size_t most = 0;
  for (LumpItem& item : archive.top_list) {
    if (!item.is_map) continue;
    if (wanted != nullptr) {
      if (LumpNameEquals(item.name, wanted)) return &item;
      continue;
    }
    const LumpItem* lines = FindLump(item.map_lumps, "LINEDEFS");
    if (lines != nullptr && lines->data.size() > most) {
      most = lines->data.size();
      chosen = &item;
    }
  }
  return chosen;
}

// Loads and builds the map in the benchmark's own tables, as BuildMap does up
// to the analysis.
void LoadAnalysisMap() {
  if (analysis_map.loaded) return;
  MapInUse in_use;
  options = Options{};
  options.noprog = 1;
  const char* path = std::getenv("KELNOR_BENCH_WAD");
  if (path == nullptr) path = "/usr/share/games/doom/freedoom2.wad";
  Archive archive = ReadWad(path, false);
  LumpItem* map = ChooseMap(archive, std::getenv("KELNOR_BENCH_MAP"));
  if (map == nullptr) {
    std::fprintf(stderr, "no such map in %s\n", path);
    std::exit(1);
  }
  level = LevelData{};
  std::memcpy(level.map_name, map->name, 8);
  LoadThings(map->map_lumps);
  LoadLinedefs(map->map_lumps);
  LoadVertexesAndRemoveZeroLengthLines(map->map_lumps);
  LoadSidedefs(map->map_lumps);
  LoadSectors(map->map_lumps);
  SegList segs = MakeSegs();
  FindExtents(segs);
  sector_marks.assign(level.sectors.size(), 0);
  partition_chooser = PickPartition;
  analysis_map.root = BuildNode(std::move(segs));
  if (!analysis_map.root) {
    std::fprintf(stderr, "%s has no tree\n", level.map_name);
    std::exit(1);
  }
  envelopes.assign(level.sectors.size(), SectorEnvelope{});
  BuildSectorEnvelopes();
  std::printf("%s: %zu segs, %zu subsectors, %zu sectors\n", level.map_name, level.segs.size(),
              level.subsectors.size(), level.sectors.size());
  analysis_map.loaded = true;
}

// Calls view(probe) for every view of every stride-th seg that can be set up.
template <typename View>
void ForEachView(ViewProbe& probe, size_t stride, View view) {
  for (size_t i = 0; i < level.segs.size(); i += stride) {
    for (const ViewTurn& turn : kViewTurns) {
      if (SetUpView(probe, level.segs[i], turn)) view(probe);
    }
  }
}

void BM_AnalysisSectorEnvelopes(benchmark::State& state) {
  LoadAnalysisMap();
  MapInUse in_use;
  for (auto _ : state) {
    envelopes.assign(level.sectors.size(), SectorEnvelope{});
    BuildSectorEnvelopes();
    benchmark::DoNotOptimize(envelopes.data());
  }
}
BENCHMARK(BM_AnalysisSectorEnvelopes)->Unit(benchmark::kMicrosecond);

void BM_AnalysisInitViewProbe(benchmark::State& state) {
  LoadAnalysisMap();
  MapInUse in_use;
  ViewProbe probe;
  for (auto _ : state) {
    InitViewProbe(probe);
    benchmark::DoNotOptimize(probe.tables.walls.data());
  }
}
BENCHMARK(BM_AnalysisInitViewProbe)->Unit(benchmark::kMicrosecond);

void BM_AnalysisOcclusionPass(benchmark::State& state) {
  LoadAnalysisMap();
  MapInUse in_use;
  ViewProbe probe;
  InitViewProbe(probe);
  LayOutTree(*analysis_map.root, probe.tables.tree);
  int64_t views = 0;
  for (auto _ : state) {
    ForEachView(probe, 1, [&](ViewProbe& p) {
      RunOcclusionPass(p);
      ++views;
    });
  }
  state.counters["views"] = benchmark::Counter(static_cast<double>(views), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalysisOcclusionPass)->Unit(benchmark::kMillisecond);

// Only the counting passes are timed; each needs its view's occlusion pass first.
void BM_AnalysisCountingPass(benchmark::State& state) {
  LoadAnalysisMap();
  MapInUse in_use;
  ViewProbe probe;
  InitViewProbe(probe);
  LayOutTree(*analysis_map.root, probe.tables.tree);
  for (auto _ : state) {
    std::chrono::steady_clock::duration counting{};
    ForEachView(probe, 1, [&](ViewProbe& p) {
      RunOcclusionPass(p);
      const auto start = std::chrono::steady_clock::now();
      RunCountingPass(p);
      counting += std::chrono::steady_clock::now() - start;
      benchmark::DoNotOptimize(p.plane_count);
    });
    state.SetIterationTime(std::chrono::duration<double>(counting).count());
  }
}
BENCHMARK(BM_AnalysisCountingPass)->UseManualTime()->Unit(benchmark::kMillisecond);

// The visibility test alone, against the occluders of real views: every
// countable seg of the map asked about, for the views of every 16th seg.
void BM_AnalysisVisiblePlanes(benchmark::State& state) {
  LoadAnalysisMap();
  MapInUse in_use;
  ViewProbe probe;
  InitViewProbe(probe);
  LayOutTree(*analysis_map.root, probe.tables.tree);
  int64_t tests = 0;
  for (auto _ : state) {
    std::chrono::steady_clock::duration testing{};
    ForEachView(probe, 16, [&](ViewProbe& p) {
      RunOcclusionPass(p);
      const MapTables& tables = p.tables;
      const auto start = std::chrono::steady_clock::now();
      for (size_t n = 0; n < level.subsectors.size(); ++n) {
        if (tables.subsector_sector[n] < 0) continue;
        const Sector& sector = level.sectors[tables.subsector_sector[n]];
        for (uint32_t c = tables.first_counted[n]; c < tables.first_counted[n + 1]; ++c) {
          benchmark::DoNotOptimize(VisiblePlanes(level.segs[tables.counted[c].seg], sector, p));
          ++tests;
        }
      }
      testing += std::chrono::steady_clock::now() - start;
    });
    state.SetIterationTime(std::chrono::duration<double>(testing).count());
  }
  state.counters["tests"] = benchmark::Counter(static_cast<double>(tests), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalysisVisiblePlanes)->UseManualTime()->Unit(benchmark::kMillisecond);

// What FindVisplaneOverflows spends per map, without its printing.
void BM_AnalysisProbeAllSegs(benchmark::State& state) {
  LoadAnalysisMap();
  MapInUse in_use;
  ViewProbe probe;
  for (auto _ : state) {
    InitViewProbe(probe);
    for (const SegRecord& seg : level.segs) benchmark::DoNotOptimize(ProbeSeg(*analysis_map.root, seg, probe));
  }
  state.counters["max_planes"] = probe.max_planes;
}
BENCHMARK(BM_AnalysisProbeAllSegs)->Unit(benchmark::kMillisecond);

}  // namespace
