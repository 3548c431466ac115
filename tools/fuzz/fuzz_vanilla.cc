// libFuzzer target over kelnor-check --vanilla: the input bytes are an
// archive, read from memory; its texture and flat names are taken from it,
// and every map found is checked, scanned through the renderer model on a
// lattice coarse enough for a handful of spots whatever the map's size, and
// its scan line and dump rows formatted. A damaged tree, missing names, wild
// indices and coordinates at the ends of their range must give a reason or
// counts, never a crash, a sanitizer report, a leak or a hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../check/vanilla_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = std::make_shared<std::vector<uint8_t>>(data, data + size);
  VanillaResources resources;
  std::string error;
  if (!LoadVanillaResourcesFromBytes(*file, resources, error)) return 0;
  std::vector<MapLumps> maps;
  if (!ReadArchiveBytes(std::move(file), "in.wad", maps, error)) return 0;
  static FILE* sink = std::fopen("/dev/null", "w");
  for (const MapLumps& lumps : maps) {
    MapData map;
    CheckMap(lumps, CheckOptions{}, map);
    VanillaOptions options;
    options.enabled = true;
    options.scan.angles = 4;
    int extent = 1;
    if (!map.vertices.empty()) {
      auto [min_x, max_x] = std::minmax_element(map.vertices.begin(), map.vertices.end(),
                                                [](const Vertex& a, const Vertex& b) { return a.x < b.x; });
      auto [min_y, max_y] = std::minmax_element(map.vertices.begin(), map.vertices.end(),
                                                [](const Vertex& a, const Vertex& b) { return a.y < b.y; });
      extent = std::max({1, max_x->x - min_x->x, max_y->y - min_y->y});
    }
    options.scan.grid = std::max(16, extent / 8);
    MapScan scan = ScanMap(lumps, map, resources, options, nullptr, sink);
    if (FormatScanLine(lumps.name, scan).empty()) __builtin_trap();
  }
  return 0;
}
