// Benchmarks of the visplane analysis on real map data: the freedoom2.wad map
// with the most linedefs (or the archive named by KELNOR_BENCH_WAD, the map
// named by KELNOR_BENCH_MAP), loaded and built as a run builds it. They time
// the envelopes, the per-map tables, each pass of every view, the visibility
// test alone, and ProbeSeg over all segs, so a change shows where it helps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "internal.h"
#include "level/level.h"
#include "nodes/nodes.h"
#include "wad/wad.h"

namespace {

// The benchmarks' map, loaded once and shared by them all.
struct BenchMap {
  bool loaded = false;
  LevelData level;             ///< the map after its tree build
  AnalysisMap map{level, {}};  ///< with its envelopes
  std::unique_ptr<Node> root;
};

BenchMap bench;

LumpItem* ChooseMap(Archive& archive, const char* wanted) {
  LumpItem* chosen = nullptr;
  size_t most = 0;
  for (LumpItem& item : archive.top_list) {
    if (!item.IsMap()) continue;
    if (wanted != nullptr) {
      if (LumpNameEquals(item.name, wanted)) return &item;
      continue;
    }
    const LumpItem* lines = FindLump(item.MapLumps(), "LINEDEFS");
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
  if (bench.loaded) return;
  LevelData& level = bench.level;
  Console console;
  console.spinner = false;
  const char* path = std::getenv("KELNOR_BENCH_WAD");
  if (path == nullptr) path = "/usr/share/games/doom/freedoom2.wad";
  Archive archive = ReadWad(path, {"SEGS", "SSECTORS", "NODES", "BLOCKMAP", "REJECT"});
  LumpItem* map = ChooseMap(archive, std::getenv("KELNOR_BENCH_MAP"));
  if (map == nullptr) {
    std::fprintf(stderr, "no such map in %s\n", path);
    std::exit(1);
  }
  std::memcpy(level.map_name, map->name, 8);
  LoadThings(level, map->MapLumps());
  LoadLinedefs(level, map->MapLumps());
  LoadVertexesAndRemoveZeroLengthLines(level, console, map->MapLumps());
  LoadSidedefs(level, map->MapLumps());
  LoadSectors(level, map->MapLumps());
  SegList segs = MakeSegs(level, console);
  NodeBuild build{level, console, 17, PickPartition, std::vector<uint8_t>(level.sectors.size(), 0), nullptr};
  bench.root = BuildNode(build, std::move(segs));
  if (!bench.root) {
    std::fprintf(stderr, "%s has no tree\n", level.map_name);
    std::exit(1);
  }
  bench.map.envelopes.assign(level.sectors.size(), SectorEnvelope{});
  BuildSectorEnvelopes(bench.map);
  std::printf("%s: %zu segs, %zu subsectors, %zu sectors\n", level.map_name, level.segs.size(), level.subsectors.size(),
              level.sectors.size());
  bench.loaded = true;
}

// Calls view(probe) for every view of every stride-th seg that can be set up.
template <typename View>
void ForEachView(ViewProbe& probe, size_t stride, View view) {
  for (size_t i = 0; i < bench.level.segs.size(); i += stride) {
    for (const ViewTurn& turn : kViewTurns) {
      if (SetUpView(probe, bench.level.segs[i], turn)) view(probe);
    }
  }
}

void BM_AnalysisSectorEnvelopes(benchmark::State& state) {
  LoadAnalysisMap();
  for (auto _ : state) {
    bench.map.envelopes.assign(bench.level.sectors.size(), SectorEnvelope{});
    BuildSectorEnvelopes(bench.map);
    benchmark::DoNotOptimize(bench.map.envelopes.data());
  }
}
BENCHMARK(BM_AnalysisSectorEnvelopes)->Unit(benchmark::kMicrosecond);

void BM_AnalysisInitViewProbe(benchmark::State& state) {
  LoadAnalysisMap();
  ViewProbe probe;
  probe.map = &bench.map;
  for (auto _ : state) {
    InitViewProbe(probe);
    benchmark::DoNotOptimize(probe.tables.walls.data());
  }
}
BENCHMARK(BM_AnalysisInitViewProbe)->Unit(benchmark::kMicrosecond);

void BM_AnalysisOcclusionPass(benchmark::State& state) {
  LoadAnalysisMap();
  ViewProbe probe;
  probe.map = &bench.map;
  InitViewProbe(probe);
  LayOutTree(*bench.root, probe.tables.tree);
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
  ViewProbe probe;
  probe.map = &bench.map;
  InitViewProbe(probe);
  LayOutTree(*bench.root, probe.tables.tree);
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
  ViewProbe probe;
  probe.map = &bench.map;
  InitViewProbe(probe);
  LayOutTree(*bench.root, probe.tables.tree);
  int64_t tests = 0;
  for (auto _ : state) {
    std::chrono::steady_clock::duration testing{};
    ForEachView(probe, 16, [&](ViewProbe& p) {
      RunOcclusionPass(p);
      const MapTables& tables = p.tables;
      const auto start = std::chrono::steady_clock::now();
      for (size_t n = 0; n < bench.level.subsectors.size(); ++n) {
        if (tables.subsector_sector[n] < 0) continue;
        const Sector& sector = bench.level.sectors[tables.subsector_sector[n]];
        for (uint32_t c = tables.first_counted[n]; c < tables.first_counted[n + 1]; ++c) {
          benchmark::DoNotOptimize(VisiblePlanes(bench.level.segs[tables.counted[c].seg], sector, p));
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
  ViewProbe probe;
  probe.map = &bench.map;
  for (auto _ : state) {
    InitViewProbe(probe);
    for (const SegRecord& seg : bench.level.segs) benchmark::DoNotOptimize(ProbeSeg(*bench.root, seg, probe));
  }
  state.counters["max_planes"] = probe.max_planes;
}
BENCHMARK(BM_AnalysisProbeAllSegs)->Unit(benchmark::kMillisecond);

}  // namespace
