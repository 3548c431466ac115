// How one map's build speeds up with threads: freedoom2.wad's MAP12 and the
// generated 32,000-line maps (rooms, turned, tiled), by default and under
// -vp, each with KELNOR_THREADS=1, 2, 4, 8 and the machine's hardware
// threads. Every run of KELNOR alternates with one of zdbsp on the same map
// (its default run), so that a busy machine slows both alike. Prints per map,
// mode and thread count the median wall time, the speed-up over one thread,
// the ratio to zdbsp's median and the peak memory next to what is allowed
// (twice the input plus 64 MiB per worker). With --save FILE the table is
// also written there (bench/results/ keeps the figures of earlier changes).
// Usage: kelnor_thread_speedup [build-dir] [runs] [--save FILE]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_child.h"
#include "wad_files.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Prints to standard output and to the saved table, if any.
void Report(FILE* saved, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Report(FILE* saved, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  if (saved == nullptr) return;
  va_start(args, format);
  std::vfprintf(saved, format, args);
  va_end(args);
}

}  // namespace

int main(int argc, char** argv) {
  std::string build = "build", save;
  int runs = 5;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--save" && i + 1 < argc) {
      save = argv[++i];
    } else {
      positional.push_back(argv[i]);
    }
  }
  if (!positional.empty()) build = positional[0];
  if (positional.size() > 1) runs = std::max(1, std::atoi(positional[1].c_str()));
  char dir_template[] = "/tmp/kelnor-speedup-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const std::string dir = dir_template;
  const std::string kelnor = build + "/kelnor";
  const std::string zdbsp = access("/usr/bin/zdbsp", X_OK) == 0 ? "/usr/bin/zdbsp" : "";

  struct Case {
    std::string name, path;
  };
  std::vector<Case> cases;
  {
    // Let go of at once: a child started by fork counts the pages it shares
    // with this process in its peak memory.
    const std::vector<uint8_t> freedoom2 = ReadFile("/usr/share/games/doom/freedoom2.wad");
    if (!freedoom2.empty()) {
      WriteFile(dir + "/map12.wad", ExtractMap(freedoom2, "MAP12"));
      cases.push_back({"freedoom2 MAP12", dir + "/map12.wad"});
    }
  }
  for (const char* shape : {"rooms", "turned", "tiled"}) {
    const std::string path = dir + "/" + shape + ".wad";
    const ChildRun made =
        RunQuietly({build + "/kelnor-mapgen", "--seed", "3", "--lines", "32000", "--shape", shape, "-o", path});
    if (made.status == 0) cases.push_back({std::string(shape) + " 32000", path});
  }
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts = {1, 2, 4, 8};
  counts.erase(std::remove_if(counts.begin(), counts.end(), [&](unsigned n) { return n >= hardware; }), counts.end());
  counts.push_back(hardware);

  FILE* saved = save.empty() ? nullptr : std::fopen(save.c_str(), "w");
  Report(saved, "One map against thread count: median of %d runs, each beside a run of zdbsp%s\n", runs,
         zdbsp.empty() ? " (zdbsp is not installed: no ratios)" : "");
  double load[1] = {0};
  if (getloadavg(load, 1) == 1)
    Report(saved, "(%u hardware threads, load average %.1f at the start)\n", hardware, load[0]);
  Report(saved, "%-16s %-4s %7s %9s %8s %9s %7s %9s %9s\n", "map", "mode", "threads", "kelnor_s", "speedup", "zdbsp_s",
         "ratio", "peak_MiB", "allowed");
  const std::string out = dir + "/out.wad", zdbsp_out = dir + "/zdbsp.wad";
  for (const Case& c : cases) {
    struct stat input = {};
    stat(c.path.c_str(), &input);
    for (const bool vp : {false, true}) {
      double one_thread = 0;
      for (const unsigned threads : counts) {
        std::vector<double> times, zdbsp_times;
        long peak_kb = 0;
        for (int i = 0; i < runs; ++i) {
          std::vector<std::string> args = {"/usr/bin/env", "KELNOR_THREADS=" + std::to_string(threads), kelnor,
                                           "-noprog"};
          if (vp) args.push_back("-vp");
          args.insert(args.end(), {c.path, "-o", out});
          const ChildRun run = RunQuietly(args);
          if (run.status != 0) {
            std::fprintf(stderr, "kelnor_thread_speedup: kelnor failed on %s\n", c.name.c_str());
            return 1;
          }
          times.push_back(run.seconds);
          peak_kb = std::max(peak_kb, run.peak_kb);
          if (!zdbsp.empty()) zdbsp_times.push_back(RunQuietly({zdbsp, "-R", "-o", zdbsp_out, c.path}).seconds);
        }
        const double median = Median(times);
        if (threads == 1) one_thread = median;
        const double zdbsp_median = zdbsp_times.empty() ? 0 : Median(zdbsp_times);
        const double allowed_mib = 2.0 * input.st_size / 1048576 + 64.0 * threads;
        Report(saved, "%-16s %-4s %7u %9.3f %8.2f %9.3f %7.2f %9.1f %9.1f\n", c.name.c_str(), vp ? "-vp" : "", threads,
               median, median > 0 ? one_thread / median : 0, zdbsp_median, zdbsp_median > 0 ? median / zdbsp_median : 0,
               peak_kb / 1024.0, allowed_mib);
      }
    }
    std::remove(c.path.c_str());
  }
  if (saved != nullptr) std::fclose(saved);
  std::remove(out.c_str());
  std::remove(zdbsp_out.c_str());
  rmdir(dir.c_str());
  return 0;
}
