// kelnor-mapgen: writes a PWAD of seeded test maps for the builder.
//
//   kelnor-mapgen [--seed N] [--lines L] [--maps M] [--shape rooms|turned|tiled|cells|triangles|spiral|grid]
//                 [--extreme] [--dirty] -o out.wad
//
// The same arguments always give the same archive. Exit status 0 on success,
// 1 for a wrong command line or an output that cannot be written, 3 when a
// generated map failed its own geometry check (a generator fault).
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "mapgen.h"
#include "records/records.h"

namespace {

constexpr int32_t kMostLines = 65536;
constexpr int32_t kMostMaps = 99;

[[noreturn]] void Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "kelnor-mapgen: %s\n", problem);
  std::fprintf(stderr,
               "usage: kelnor-mapgen [--seed N] [--lines L] [--maps M]\n"
               "                     [--shape rooms|turned|tiled|cells|triangles|spiral|grid] [--extreme] [--dirty]\n"
               "                     -o out.wad\n"
               "  --seed N     random seed (default 1)\n"
               "  --lines L    approximate linedefs per map, 4 to %d (default 500)\n"
               "  --maps M     maps MAP01.. in the archive, 1 to %d (default 1)\n"
               "  --shape S    rooms: axis-aligned rooms; turned: rooms at random angles, jittered;\n"
               "               tiled: one room pattern repeated; cells: a hall floored with a grid of\n"
               "               differently lit cells, made to overflow the original renderer;\n"
               "               triangles: a hall holding a grid of small triangles of two-sided\n"
               "               lines, turned at random, with more subsectors than linedefs;\n"
               "               spiral: a hall round a thin band wound as a spiral, whose tree is\n"
               "               about as high as the map has lines; grid: a square of 8-unit sectors,\n"
               "               each with its own floor and light, seen almost whole from anywhere\n"
               "               (default rooms)\n"
               "  --extreme    spread the map to the 16-bit coordinate limits (room shapes)\n"
               "  --dirty      add zero-length linedefs and unused vertices (room shapes)\n",
               kMostLines, kMostMaps);
  std::exit(1);
}

bool ParseNumber(const char* text, uint64_t* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return false;
  *value = parsed;
  return true;
}

int32_t ParseCount(const char* text, int32_t least, int32_t most, const char* what) {
  uint64_t value = 0;
  if (!ParseNumber(text, &value) || value < static_cast<uint64_t>(least) || value > static_cast<uint64_t>(most)) {
    Usage((std::string("bad ") + what).c_str());
  }
  return static_cast<int32_t>(value);
}

void AppendLump(std::vector<uint8_t>& data, std::vector<uint8_t>& directory, const char* name,
                const std::vector<uint8_t>& bytes) {
  uint8_t entry[16] = {};
  PutUint32(entry, static_cast<uint32_t>(12 + data.size()));
  PutUint32(entry + 4, static_cast<uint32_t>(bytes.size()));
  std::memcpy(entry + 8, name, std::min<size_t>(std::strlen(name), 8));
  directory.insert(directory.end(), entry, entry + 16);
  data.insert(data.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> BuildArchive(const std::vector<std::string>& names, const std::vector<GeneratedTables>& maps) {
  std::vector<uint8_t> data, directory;
  for (size_t i = 0; i < maps.size(); ++i) {
    AppendLump(data, directory, names[i].c_str(), {});
    AppendLump(data, directory, "THINGS", EncodeThings(maps[i].things));
    AppendLump(data, directory, "LINEDEFS", EncodeLinedefs(maps[i].linedefs));
    AppendLump(data, directory, "SIDEDEFS", EncodeSidedefs(maps[i].sidedefs));
    AppendLump(data, directory, "VERTEXES", EncodeVertices(maps[i].vertices));
    AppendLump(data, directory, "SECTORS", EncodeSectors(maps[i].sectors));
  }
  std::vector<uint8_t> archive(12 + data.size() + directory.size());
  std::memcpy(archive.data(), "PWAD", 4);
  PutUint32(archive.data() + 4, static_cast<uint32_t>(directory.size() / 16));
  PutUint32(archive.data() + 8, static_cast<uint32_t>(12 + data.size()));
  std::copy(data.begin(), data.end(), archive.begin() + 12);
  std::copy(directory.begin(), directory.end(), archive.begin() + 12 + static_cast<std::ptrdiff_t>(data.size()));
  return archive;
}

int main(int argc, char** argv) {
  MapRequest request;
  int32_t num_maps = 1;
  const char* output = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--seed") {
      if (!ParseNumber(value, &request.seed)) Usage("bad seed");
      ++i;
    } else if (arg == "--lines") {
      request.lines = ParseCount(value, 4, kMostLines, "line count");
      ++i;
    } else if (arg == "--maps") {
      num_maps = ParseCount(value, 1, kMostMaps, "map count");
      ++i;
    } else if (arg == "--shape") {
      const std::string shape = value != nullptr ? value : "";
      if (shape == "rooms") {
        request.shape = MapShape::kRooms;
      } else if (shape == "turned") {
        request.shape = MapShape::kTurned;
      } else if (shape == "tiled") {
        request.shape = MapShape::kTiled;
      } else if (shape == "cells") {
        request.shape = MapShape::kCells;
      } else if (shape == "triangles") {
        request.shape = MapShape::kTriangles;
      } else if (shape == "spiral") {
        request.shape = MapShape::kSpiral;
      } else if (shape == "grid") {
        request.shape = MapShape::kGrid;
      } else {
        Usage("bad shape");
      }
      ++i;
    } else if (arg == "--extreme") {
      request.extreme = true;
    } else if (arg == "--dirty") {
      request.dirty = true;
    } else if (arg == "-o" || arg == "--output") {
      if (value == nullptr) Usage("-o needs a file name");
      output = value;
      ++i;
    } else if (arg == "-h" || arg == "--help") {
      Usage(nullptr);
    } else {
      Usage(("unknown argument " + arg).c_str());
    }
  }
  if (output == nullptr) Usage("no output file (-o)");

  std::vector<std::string> names;
  std::vector<GeneratedTables> maps;
  for (int32_t m = 0; m < num_maps; ++m) {
    const int32_t number = m + 1;
    names.push_back(std::string("MAP") + static_cast<char>('0' + number / 10) + static_cast<char>('0' + number % 10));
    // Each map draws from a stream of its own, so MAP02 is the same map
    // whether or not further maps follow it.
    MapRequest map_request = request;
    Rng mix{request.seed ^ (0xD1B54A32D192ED03ULL * static_cast<uint64_t>(m + 1))};
    map_request.seed = mix.Next();
    if (request.shape == MapShape::kCells) {
      maps.push_back(GenerateCells(map_request));
    } else if (request.shape == MapShape::kTriangles) {
      maps.push_back(GenerateTriangles(map_request));
    } else if (request.shape == MapShape::kSpiral) {
      maps.push_back(GenerateSpiral(map_request));
    } else if (request.shape == MapShape::kGrid) {
      maps.push_back(GenerateGrid(map_request));
    } else {
      maps.push_back(GenerateMap(map_request));
    }
  }
  const std::vector<uint8_t> archive = BuildArchive(names, maps);
  FILE* file = std::fopen(output, "wb");
  if (file == nullptr || std::fwrite(archive.data(), 1, archive.size(), file) != archive.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "kelnor-mapgen: cannot write %s: %s\n", output, std::strerror(errno));
    return 1;
  }
  return 0;
}
