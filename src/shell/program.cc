// The program flow: banner, command line, reading, every map in archive
// order, writing. Nothing is written before the last map is built, so a
// fatal error in any map leaves no output at all.
#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <exception>

#include "nodes/nodes.h"
#include "shell/shell.h"
#include "wad/wad.h"

namespace {

// Building a tree, analysing it, numbering it and releasing it each recurse
// once per tree level, and a damaged map can make a tree tens of thousands of
// levels deep: one line chosen again and again, each time cutting a unit off
// the same seg. That needs more than the usual 8 MiB of stack, and much more
// in a sanitizer build. So the maps are built on a thread whose stack has room
// for the deepest tree the vertex limit allows; the size is address space,
// only the pages a build touches are ever used.
constexpr size_t kMapBuildStackSize = size_t{1} << 30;

struct MapBuilds {
  Archive* archive;
  std::exception_ptr failure;  ///< an exception that ended the builds, for the waiting thread
};

void BuildEveryMap(Archive& archive) {
  for (LumpItem& item : archive.top_list) {
    if (item.is_map) {
      BuildMap(item);
    } else if (item.is_udmf_map) {
      // A text map's lumps pass through as ordinary lumps; say so at its place
      // among the maps, so that nobody takes it for built.
      std::printf("\nWarning: Map %-.8s is in the UDMF format; it is written unchanged\n", item.name);
    }
  }
}

void* RunMapBuilds(void* argument) {
  MapBuilds& builds = *static_cast<MapBuilds*>(argument);
  try {
    BuildEveryMap(*builds.archive);
  } catch (...) {
    // An exit routine that throws (tests, the fuzzer) ends the run on the caller's thread.
    builds.failure = std::current_exception();
  }
  return nullptr;
}

// The maps are still built one after another: this thread only waits. Where
// no such thread can be made, they are built here.
void BuildMaps(Archive& archive) {
  MapBuilds builds{&archive, nullptr};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, kMapBuildStackSize) == 0 &&
              pthread_create(&thread, &attributes, RunMapBuilds, &builds) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    BuildEveryMap(archive);
    return;
  }
  pthread_join(thread, nullptr);
  if (builds.failure) std::rethrow_exception(builds.failure);
}

}  // namespace

int RunKelnor(int argc, char** argv) {
  // Unbuffered, so messages keep their true order against the spinner on stderr.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  PrintBanner();
  ParseCommandLine(argc, argv);
  Archive archive = ReadWad(options.input_name, options.noreject != 0);
  std::printf("\nCreating nodes using tunable factor of %d\n", options.factor);
  if (options.vp != 0) {
    std::printf("\nTaking special measures to reduce the chances of visplane overflow\n");
    partition_chooser = PickPartitionVisplane;
  }
  BuildMaps(archive);
  WriteWad(archive, options.output_name);
  return 0;
}
