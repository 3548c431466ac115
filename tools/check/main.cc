// kelnor-check in.wad [MAP...]: one line per map, then a summary. Exit
// status 0 when no map has a fault, 1 when one has, 2 for a usage error or an
// archive that cannot be read.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "check.h"

MapReport CheckMap(const MapLumps& lumps) {
  MapReport report;
  MapData map;
  CheckFormats(lumps, &map, &report);
  CheckSegs(map, &report);
  CheckTreeStructure(&map, &report);
  CheckTreeGeometry(map, &report);
  CheckPoints(map, &report);
  CheckBlockmap(map, &report);
  return report;
}

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = std::toupper(static_cast<unsigned char>(c));
  return text;
}

// The maps named on the command line, in archive order, or all of them.
bool SelectMaps(std::vector<MapLumps>* maps, const std::vector<std::string>& wanted, const char* path) {
  if (wanted.empty()) return true;
  for (const std::string& name : wanted) {
    if (std::none_of(maps->begin(), maps->end(), [&](const MapLumps& map) { return map.name == name; })) {
      std::fprintf(stderr, "kelnor-check: %s has no map %s\n", path, name.c_str());
      return false;
    }
  }
  std::erase_if(*maps, [&](const MapLumps& map) {
    return std::find(wanted.begin(), wanted.end(), map.name) == wanted.end();
  });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kelnor-check in.wad [MAP...]\n");
    return 2;
  }
  std::vector<MapLumps> maps;
  std::string error;
  if (!ReadArchiveMaps(argv[1], &maps, &error)) {
    std::fprintf(stderr, "kelnor-check: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::string> wanted;
  for (int i = 2; i < argc; ++i) wanted.push_back(Upper(argv[i]));
  if (!SelectMaps(&maps, wanted, argv[1])) return 2;
  int faulty = 0;
  for (const MapLumps& map : maps) {
    MapReport report = CheckMap(map);
    if (report.HasFaults()) ++faulty;
    std::printf("%s\n", FormatMapLine(map.name, report).c_str());
  }
  std::printf("checked %zu maps: %d with faults\n", maps.size(), faulty);
  return faulty ? 1 : 0;
}
