// The program flow: banner, command line, reading, every map in archive
// order, writing. Nothing is written before the last map is built, so a
// fatal error in any map leaves no output at all.
//
// The maps are built on worker threads, several at once, each into a
// console of its own that keeps what it writes. Those are written out in
// archive order as the maps finish, the spinner drawn from the counter the
// maps before left, so the streams are the same for every number of threads.
// The first map in archive order that fails ends the run after the output of
// the maps before it; maps after it are stopped and never written.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include "base/base.h"
#include "console/console.h"
#include "nodes/nodes.h"
#include "shell/shell.h"
#include "vanilla_tree.h"
#include "wad/wad.h"

namespace {

// Building a tree, analysing it, numbering it and releasing it each recurse
// once per tree level, and a damaged map can make a tree tens of thousands of
// levels deep: one line chosen again and again, each time cutting a unit off
// the same seg. That needs more than the usual 8 MiB of stack, and much more
// in a sanitizer build. So the maps are built on threads whose stack has room
// for the deepest tree the vertex limit allows; the size is address space,
// only the pages a build touches are ever used.
constexpr size_t kMapBuildStackSize = size_t{1} << 30;

// One map's place among the maps (or a text map's, which is only named).
struct MapRun {
  LumpItem* item = nullptr;
  Console console;
  bool failed = false;            ///< a fatal error ended the build; its text ends the console
  std::exception_ptr unexpected;  ///< any other exception that ended the build
  bool ended = false;             ///< under MapRuns::mutex
};

struct MapRuns {
  BuildSettings settings;
  std::vector<MapRun> runs;
  ThreadPool* pool = nullptr;  ///< for the loops inside a build; none: each build runs alone
  VanillaResources vanilla;    ///< under -vanilla: the archive's textures and flats
  std::atomic<size_t> first_failure{SIZE_MAX};
  std::mutex mutex;
  std::condition_variable ended;
};

void NoteFailure(std::atomic<size_t>& first_failure, size_t place) {
  size_t seen = first_failure.load();
  while (place < seen && !first_failure.compare_exchange_weak(seen, place)) {
  }
}

// Builds one map into its console. A fatal error is kept as the console's
// last text; a build that a failed map before it made pointless stops.
void RunMap(MapRuns& maps, size_t place) {
  MapRun& run = maps.runs[place];
  if (maps.first_failure.load() >= place) {
    try {
      if (run.item->IsMap()) {
        BuildMap(*run.item, maps.settings, run.console, maps.pool, &maps.vanilla);
      } else {
        // A text map's lumps pass through as ordinary lumps; say so at its
        // place among the maps, so that nobody takes it for built.
        Print(run.console, "\nWarning: Map %-.8s is in the UDMF format; it is written unchanged\n", run.item->name);
      }
    } catch (const FatalFailure& failure) {
      PrintError(run.console, failure.text);
      run.failed = true;
      NoteFailure(maps.first_failure, place);
    } catch (const BuildCancelled&) {
    } catch (...) {
      run.unexpected = std::current_exception();
      run.failed = true;
      NoteFailure(maps.first_failure, place);
    }
  }
  std::lock_guard<std::mutex> lock(maps.mutex);
  run.ended = true;
  maps.ended.notify_all();
}

void CollectMaps(Archive& archive, bool spinner, MapRuns& maps) {
  for (LumpItem& item : archive.top_list) {
    if (item.IsMap() || item.IsUdmfMap()) maps.runs.emplace_back().item = &item;
  }
  for (size_t place = 0; place < maps.runs.size(); ++place) {
    Console& console = maps.runs[place].console;
    console.spinner = spinner;
    console.first_failure = &maps.first_failure;
    console.place = place;
  }
}

// One thread: the maps are built one after another, each writing at once.
bool BuildMapsInTurn(MapRuns& maps) {
  uint8_t counter = 0;
  for (size_t place = 0; place < maps.runs.size(); ++place) {
    MapRun& run = maps.runs[place];
    run.console.counter = counter;
    RunMap(maps, place);
    counter = run.console.counter;
    if (run.unexpected) std::rethrow_exception(run.unexpected);
    if (run.failed) return false;
  }
  return true;
}

// Writes each map's console in archive order as soon as it has ended.
bool WriteMapsInOrder(MapRuns& maps) {
  uint8_t counter = 0;
  for (MapRun& run : maps.runs) {
    {
      std::unique_lock<std::mutex> lock(maps.mutex);
      maps.ended.wait(lock, [&] { return run.ended; });
    }
    counter = ReplayConsole(run.console, counter);
    run.console = Console{};
    if (run.failed) return false;
  }
  return true;
}

// The order in which the maps are started: the largest first, so that the
// map that takes longest is not left to start last while the others finish,
// and a map's size is the bytes of its lumps, which its build time grows
// with. What is written does not depend on it: the consoles are written in
// archive order, and a failed map stops only the maps after it in that order.
std::vector<size_t> LargestMapsFirst(const MapRuns& maps) {
  std::vector<uint64_t> sizes(maps.runs.size(), 0);
  for (size_t place = 0; place < maps.runs.size(); ++place) {
    for (const LumpItem& lump : maps.runs[place].item->MapLumps()) sizes[place] += lump.data.size();
  }
  std::vector<size_t> order(maps.runs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

// Builds every map; false when one failed, its fatal error written.
bool BuildMaps(Archive& archive, const Options& options, ThreadPool* pool) {
  MapRuns maps;
  maps.settings = SettingsFromOptions(options);
  CollectMaps(archive, options.noprog == 0, maps);
  if (maps.settings.vanilla) maps.vanilla = ArchiveResources(archive);
  // Where no worker can be started, the maps are built here.
  if (PoolThreads(pool) == 0) return BuildMapsInTurn(maps);
  if (PoolThreads(pool) == 1) {
    bool built = false;
    WaitLoop(pool, StartLoop(pool, 1, [&](size_t, size_t) { built = BuildMapsInTurn(maps); }));
    return built;
  }
  maps.pool = pool;
  for (MapRun& run : maps.runs) run.console.keep = true;
  const std::vector<size_t> order = LargestMapsFirst(maps);
  auto batch = StartLoop(pool, maps.runs.size(), [&](size_t item, size_t) { RunMap(maps, order[item]); });
  // A failed map has already stopped the ones after it at their next
  // spinner call; the others are waited for before the run ends.
  const bool built = WriteMapsInOrder(maps);
  WaitLoop(pool, batch);
  for (const MapRun& run : maps.runs) {
    if (run.unexpected) std::rethrow_exception(run.unexpected);
    if (run.failed) break;
  }
  return built;
}

// Work that the run need not wait for, each on a thread of its own: ending
// the workers while the archive is written (waking and joining them all
// takes a moment), giving back the archive's memory while the file syncs.
// Joined when the run leaves Run, however it leaves.
struct Aside {
  std::vector<std::thread> threads;
  Aside() { threads.reserve(2); }
  ~Aside() {
    for (std::thread& thread : threads) thread.join();
  }
};

// The task owns what it ends: should no thread start, that ends here, with
// the task, as the failed start destroys it.
template <typename Task>
void RunAside(Aside& aside, Task task) {
  try {
    aside.threads.emplace_back(std::move(task));
  } catch (const std::system_error&) {
  }
}

void Run(int argc, char** argv) {
  PrintBanner();
  const Options options = ParseCommandLine(argc, argv);
  // The workers read the archive, then build the maps.
  auto pool = StartThreadPool(ThreadsFromEnvironment(), kMapBuildStackSize);
  Archive archive = ReadWad(options.input_name, RebuiltMapLumps(SettingsFromOptions(options)), pool.get());
  // GL nodes describe the tree and vertices that the rebuild replaces.
  DropStaleGlNodes(archive);
  std::printf("\nCreating nodes using tunable factor of %d\n", options.factor);
  if (options.vp != 0) std::printf("\nTaking special measures to reduce the chances of visplane overflow\n");
  if (!BuildMaps(archive, options, pool.get())) {
    exit_routine(5);
    std::abort();  // an exit routine that returns would leave the run in an undefined state
  }
  Aside aside;
  RunAside(aside, [ending = std::move(pool)]() mutable { ending.reset(); });
  WriteWad(archive, options.output_name,
           [&] { RunAside(aside, [released = std::move(archive)]() mutable { released = Archive(); }); });
}

}  // namespace

int RunKelnor(int argc, char** argv) {
  // Unbuffered, so messages keep their true order against the spinner on stderr.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#ifdef SIGPIPE
  // A reader that stops early (`kelnor ... | head`) must not end the run
  // before the archive is written: the messages it no longer takes are lost,
  // the archive is not. A FIFO output whose reader goes away is then a
  // failed write, reported as such.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  try {
    Run(argc, argv);
  } catch (const FatalFailure& failure) {
    std::fputs(failure.text.c_str(), stderr);
    exit_routine(5);
    std::abort();  // an exit routine that returns would leave the run in an undefined state
  }
  return 0;
}
