// What the visplane analysis costs per seg on maps whose node trees run deep
// on one side, next to freedoom2.wad's MAP12, a large real map: the median
// wall time of `-vpwarn -vpmark` less that of a plain build, divided by the
// segs of the built map. A walk that grows with the tree's depth per query
// shows here as a per-seg cost far above MAP12's.
// Usage: kelnor_per_seg_cost [build-dir] [source-dir] [runs]
#include <fcntl.h>
#include <sys/wait.h>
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
#include "wad_files.h"

namespace {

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
