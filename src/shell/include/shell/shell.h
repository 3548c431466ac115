// The program shell: the command line, the program flow and the per-map
// build sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "base/thread_pool.h"
#include "console/console.h"

struct LumpItem;
struct VanillaResources;

/// The options of the command line.
struct Options {
  int32_t vp = 0;                     ///< -vp: visplane-aware partition selection (a count; non-zero is on)
  int32_t vpwarn = 0;                 ///< -vpwarn / -warnvp: report visplane overflows
  int32_t noreject = 0;               ///< -noreject: keep each map's REJECT lump from the input
  int32_t noprog = 0;                 ///< -noprog: silence the progress spinner
  int32_t vpmark = 0;                 ///< -vpmark / -markvp: mark overflows with player starts
  int32_t xnod = 0;                   ///< -xnod: extended nodes even for maps the original layout holds
  int32_t znod = 0;                   ///< -znod: extended nodes, wherever written, compressed
  int32_t factor = 17;                ///< -factor: cost of one seg split
  int32_t thold = 128;                ///< -thold: visplane count above which a view overflows
  int32_t vanilla = 0;                ///< -vanilla: the tree the original engine draws best, and its limits reported
  const char* output_name = nullptr;  ///< -o or the second positional argument
  const char* input_name = nullptr;   ///< the first positional argument
};

/// The options of the command line, or the end of the run with the usage
/// text (status 1). The names point into argv.
Options ParseCommandLine(int argc, char** argv);
/// Writes the usage text to standard output and ends with status 1.
[[noreturn]] void PrintUsage();
/// Writes the two-line banner to standard output.
void PrintBanner();

/// What the build of every map is asked to do.
struct BuildSettings {
  int32_t factor = 17;            ///< cost of one seg split (-factor)
  bool visplane_chooser = false;  ///< the visplane-aware partition chooser (-vp)
  bool find_overflows = false;    ///< the visplane overflow analysis (-vpwarn or -vpmark)
  bool mark_overflows = false;    ///< overflows marked with player starts (-vpmark)
  int32_t thold = 128;            ///< visplane count above which a view overflows (-thold)
  bool keep_reject = false;       ///< each map keeps the REJECT it came with (-noreject)
  bool extended_nodes = false;    ///< extended nodes for every map (-xnod)
  bool compress_nodes = false;    ///< extended nodes compressed (-znod)
  bool vanilla = false;           ///< the tree the engine model draws best, and its verdict (-vanilla)
};

/// The build settings the options ask for.
BuildSettings SettingsFromOptions(const Options& options);

/// The map lumps that a build with these settings makes anew: the archive
/// reader leaves them out of the maps, unread.
std::vector<std::string> RebuiltMapLumps(const BuildSettings& settings);

/// Rebuilds one map: its marker's lump list gets every derived lump, its
/// messages go to the console, and its large loops are spread over the pool
/// (none: all here). Under -vanilla the engine model looks up the archive's
/// textures and flats in `vanilla`.
void BuildMap(LumpItem& marker, const BuildSettings& settings, Console& console, ThreadPool* pool,
              const VanillaResources* vanilla = nullptr);

/// The whole run, from the banner to the exit status (0 when it completed).
int RunKelnor(int argc, char** argv);
