// What the visplane analysis costs per seg on maps whose node trees run deep
// on one side, next to freedoom2.wad's MAP12, a large real map: the median
// wall time of `-vpwarn -vpmark` less that of a plain build, divided by the
// segs of the built map. A walk that grows with the tree's depth per query
// shows here as a per-seg cost far above MAP12's.
// Usage: kelnor_per_seg_cost [build-dir] [source-dir] [runs]
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_child.h"

namespace {

uint32_t GetUint32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void PutUint32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct Entry {
  uint32_t pos, size;
  std::string name;
};

std::vector<Entry> Directory(const std::vector<uint8_t>& wad) {
  std::vector<Entry> entries;
  if (wad.size() < 12) return entries;
  const uint32_t count = GetUint32(&wad[4]), offset = GetUint32(&wad[8]);
  for (uint32_t i = 0; i < count && offset + 16ull * (i + 1) <= wad.size(); ++i) {
    const uint8_t* p = &wad[offset + 16 * i];
    entries.push_back({GetUint32(p), GetUint32(p + 4), std::string(reinterpret_cast<const char*>(p + 8),
                                                                   strnlen(reinterpret_cast<const char*>(p + 8), 8))});
  }
  return entries;
}

// A PWAD of the marker and the ten lumps that follow it.
std::vector<uint8_t> ExtractMap(const std::vector<uint8_t>& wad, const std::string& marker) {
  const std::vector<Entry> entries = Directory(wad);
  size_t first = 0;
  while (first < entries.size() && entries[first].name != marker) ++first;
  const size_t end = std::min(entries.size(), first + 11);
  std::vector<uint8_t> out(12);
  std::vector<uint8_t> directory;
  for (size_t i = first; i < end; ++i) {
    uint8_t record[16] = {};
    PutUint32(record, static_cast<uint32_t>(out.size()));
    PutUint32(record + 4, entries[i].size);
    std::memcpy(record + 8, entries[i].name.data(), entries[i].name.size());
    directory.insert(directory.end(), record, record + 16);
    out.insert(out.end(), wad.begin() + entries[i].pos, wad.begin() + entries[i].pos + entries[i].size);
  }
  std::memcpy(out.data(), "PWAD", 4);
  PutUint32(&out[4], static_cast<uint32_t>(end - first));
  PutUint32(&out[8], static_cast<uint32_t>(out.size()));
  out.insert(out.end(), directory.begin(), directory.end());
  return out;
}


double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = argc > 1 ? argv[1] : "build";
  const std::string source = argc > 2 ? argv[2] : ".";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  char dir_template[] = "/tmp/kelnor-per-seg-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const std::string dir = dir_template;
  const std::string kelnor = build + "/kelnor";

  struct Case {
    std::string name, path;
  };
  std::vector<Case> cases = {{"deep-tree.wad MAP01", source + "/tests/data/deep-tree.wad"},
                             {"deep-tree-500.wad MAP01", source + "/tests/data/deep-tree-500.wad"}};
  const std::vector<uint8_t> freedoom2 = ReadFile("/usr/share/games/doom/freedoom2.wad");
  if (!freedoom2.empty()) {
    WriteFile(dir + "/map12.wad", ExtractMap(freedoom2, "MAP12"));
    cases.push_back({"freedoom2.wad MAP12", dir + "/map12.wad"});
  }
  std::printf("%-26s %7s %10s %12s %14s\n", "map", "segs", "plain (s)", "-vpwarn -vpmark (s)", "analysis per seg (ms)");
  for (const Case& c : cases) {
    const std::string out = dir + "/out.wad";
    std::vector<double> plain, analysed;
    for (int i = 0; i < runs; ++i) {
      plain.push_back(RunQuietly({kelnor, "-noprog", c.path, "-o", out}).seconds);
      analysed.push_back(RunQuietly({kelnor, "-noprog", "-vpwarn", "-vpmark", c.path, "-o", out}).seconds);
    }
    size_t segs = 0;
    for (const Entry& e : Directory(ReadFile(out))) {
      if (e.name == "SEGS") segs += e.size / 12;
    }
    const double cost = segs ? (Median(analysed) - Median(plain)) * 1000 / segs : 0;
    std::printf("%-26s %7zu %10.2f %12.2f %14.3f\n", c.name.c_str(), segs, Median(plain), Median(analysed), cost);
    std::remove(out.c_str());
  }
  std::remove((dir + "/map12.wad").c_str());
  rmdir(dir.c_str());
  return 0;
}
