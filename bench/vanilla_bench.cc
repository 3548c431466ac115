// Benchmark of the original renderer's walk for one view on real map data:
// freedoom2.wad's MAP12 with its shipped nodes (or KELNOR_BENCH_WAD and
// KELNOR_BENCH_VANILLA_MAP), viewed from the points of a 128-unit lattice that
// lie inside the map, eye 41 units over the floor, at eight angles each. Each
// iteration renders the next view of that list, so the time per iteration is
// the time of one view over a spread of real views.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "engine_model/engine_model.h"
#include "level/level.h"
#include "wad/wad.h"

namespace {

struct BenchMap {
  VanillaMapPtr map;
  std::vector<ViewPoint> views;
};

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lumps of the named map, built ones included.
bool FindMapLumps(const std::vector<uint8_t>& file, const char* wanted, VanillaMapRecords* records,
                  std::vector<Sector>* sectors) {
  if (file.size() < 12) return false;
  uint32_t count = GetUint32(&file[4]), directory = GetUint32(&file[8]);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = &file[directory + 16 * i];
    if (!LumpNameEquals(reinterpret_cast<const char*>(entry + 8), wanted)) continue;
    auto lump = [&](uint32_t k) {
      const uint8_t* e = &file[directory + 16 * (i + k)];
      return std::span<const uint8_t>(&file[GetUint32(e)], GetUint32(e + 4));
    };
    // THINGS, LINEDEFS, SIDEDEFS, VERTEXES, SEGS, SSECTORS, NODES, SECTORS.
    for (const Vertex& v : DecodeVertices(lump(4))) {
      records->vertex_x.push_back(v.x);
      records->vertex_y.push_back(v.y);
    }
    for (const Linedef& l : DecodeLinedefs(lump(2)))
      records->lines.push_back({static_cast<uint16_t>(l.start_vertex), static_cast<uint16_t>(l.end_vertex),
                                static_cast<uint16_t>(l.flags), l.right_side == kNoSidedef ? -1 : l.right_side,
                                l.left_side == kNoSidedef ? -1 : l.left_side});
    for (const Sidedef& s : DecodeSidedefs(lump(3))) {
      VanillaSide side;
      std::memcpy(side.upper, s.upper_texture, 8);
      std::memcpy(side.lower, s.lower_texture, 8);
      std::memcpy(side.middle, s.middle_texture, 8);
      side.sector = static_cast<uint16_t>(s.sector);
      records->sides.push_back(side);
    }
    *sectors = DecodeSectors(lump(8));
    for (const Sector& s : *sectors) {
      VanillaSector sector;
      sector.floor = s.floor_height;
      sector.ceiling = s.ceiling_height;
      std::memcpy(sector.floor_flat, s.floor_flat, 8);
      std::memcpy(sector.ceiling_flat, s.ceiling_flat, 8);
      sector.light = s.light;
      records->sectors.push_back(sector);
    }
    for (const SegRecord& s : DecodeSegs(lump(5)))
      records->segs.push_back({static_cast<uint16_t>(s.start), static_cast<uint16_t>(s.end), s.angle,
                               static_cast<uint16_t>(s.linedef), s.flip});
    for (const SubsectorRecord& s : DecodeSubsectors(lump(6)))
      records->subsectors.push_back({s.num_segs, static_cast<uint16_t>(s.first_seg)});
    for (const NodeRecord& n : DecodeNodes(lump(7))) {
      VanillaNode node;
      node.x = n.x, node.y = n.y, node.dx = n.dx, node.dy = n.dy;
      for (int k = 0; k < 4; ++k) node.box[0][k] = n.right_box[k], node.box[1][k] = n.left_box[k];
      node.child[0] = n.right_child, node.child[1] = n.left_child;
      records->nodes.push_back(node);
    }
    return true;
  }
  return false;
}

const BenchMap& LoadBenchMap() {
  static BenchMap bench;
  if (bench.map) return bench;
  const char* path = std::getenv("KELNOR_BENCH_WAD");
  if (!path) path = "/usr/share/games/doom/freedoom2.wad";
  const char* name = std::getenv("KELNOR_BENCH_VANILLA_MAP");
  if (!name) name = "MAP12";
  VanillaMapRecords records;
  std::vector<Sector> sectors;
  if (!FindMapLumps(ReadFile(path), name, &records, &sectors)) {
    std::fprintf(stderr, "no map %s in %s\n", name, path);
    std::exit(1);
  }
  std::string error;
  bench.map = LoadVanillaMap(records, VanillaResources(), error);
  if (!bench.map) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    std::exit(1);
  }
  int min_x = *std::min_element(records.vertex_x.begin(), records.vertex_x.end());
  int max_x = *std::max_element(records.vertex_x.begin(), records.vertex_x.end());
  int min_y = *std::min_element(records.vertex_y.begin(), records.vertex_y.end());
  int max_y = *std::max_element(records.vertex_y.begin(), records.vertex_y.end());
  for (int y = min_y / 128 * 128; y <= max_y; y += 128) {
    for (int x = min_x / 128 * 128; x <= max_x; x += 128) {
      if (!IsPointInsideMap(*bench.map, x << 16, y << 16)) continue;
      const Sector& sector = sectors[FindPointSector(*bench.map, x << 16, y << 16)];
      int z = std::min(sector.floor_height + 41, sector.ceiling_height - 4);
      for (uint32_t a = 0; a < 8; ++a) bench.views.push_back({x << 16, y << 16, z << 16, a << 29});
    }
  }
  std::printf("%s: %zu segs, %zu subsectors, %zu views\n", name, records.segs.size(), records.subsectors.size(),
              bench.views.size());
  return bench;
}

void BM_VanillaView(benchmark::State& state) {
  const BenchMap& bench = LoadBenchMap();
  ProjectionPtr projection = MakeProjection(ViewWindow());
  FrameStatePtr frame = MakeFrameState();
  size_t next = 0;
  int64_t planes = 0;
  for (auto _ : state) {
    ViewCounts counts = RenderView(*bench.map, *projection, bench.views[next], *frame);
    planes += counts.visplanes;
    if (++next == bench.views.size()) next = 0;
  }
  benchmark::DoNotOptimize(planes);
  state.counters["views"] = static_cast<double>(bench.views.size());
}
// Each repetition covers the whole list of views several times over.
BENCHMARK(BM_VanillaView)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
