// The program shell: the command line, the program flow and the per-map
// build sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/base.h"
#include "base/thread_pool.h"
#include "console/console.h"

struct LumpItem;

/// The option variables, filled once by ParseCommandLine.
struct Options {
  int32_t vp = 0;        ///< -vp: visplane-aware partition selection (a count; non-zero is on)
  int32_t vpwarn = 0;    ///< -vpwarn / -warnvp: report visplane overflows
  int32_t noreject = 0;  ///< -noreject: keep each map's REJECT lump from the input
  int32_t noprog = 0;    ///< -noprog: silence the progress spinner
  int32_t vpmark = 0;    ///< -vpmark / -markvp: mark overflows with player starts
  int32_t xnod = 0;      ///< -xnod: extended nodes even for maps the original layout holds
  int32_t znod = 0;      ///< -znod: extended nodes, wherever written, compressed
  int32_t factor = 17;   ///< -factor: cost of one seg split
  int32_t thold = 128;   ///< -thold: visplane count above which a view overflows
  const char* output_name = nullptr;  ///< -o or the second positional argument
  const char* input_name = nullptr;   ///< the first positional argument
};

/// The process-wide options, read-only once parsed.
extern Options options;

/// Fills `options` from the command line or ends with the usage text (status 1).
void ParseCommandLine(int argc, char** argv);
/// Writes the usage text to standard output and ends with status 1.
[[noreturn]] void PrintUsage();
/// Writes the two-line banner to standard output.
void PrintBanner();

/// Rebuilds one map with the options: its marker's lump list gets every
/// derived lump, its messages go to the console, and its large loops are
/// spread over the pool (none: all here).
void BuildMap(LumpItem& marker, Console& console, ThreadPool* pool);

/// The whole run, from the banner to the exit status (0 when it completed).
int RunKelnor(int argc, char** argv);
