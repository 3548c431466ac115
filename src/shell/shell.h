// The program shell: console and exit statuses, fatal errors, checked memory,
// the progress spinner, the command line, the program flow and the per-map
// build sequence.
#pragma once

#include <cstddef>
#include <cstdint>

struct LumpItem;

/// The option variables, filled once by ParseCommandLine.
struct Options {
  int32_t vp = 0;        ///< -vp: visplane-aware partition selection (a count; non-zero is on)
  int32_t vpwarn = 0;    ///< -vpwarn / -warnvp: report visplane overflows
  int32_t noreject = 0;  ///< -noreject: keep each map's REJECT lump from the input
  int32_t noprog = 0;    ///< -noprog: silence the progress spinner
  int32_t vpmark = 0;    ///< -vpmark / -markvp: mark overflows with player starts
  int32_t factor = 17;   ///< -factor: cost of one seg split
  int32_t thold = 128;   ///< -thold: visplane count above which a view overflows
  const char* output_name = nullptr;  ///< -o or the second positional argument
  const char* input_name = nullptr;   ///< the first positional argument
};

/// The process-wide options.
extern Options options;

/// How the process ends after a fatal error or the usage text. The program
/// uses std::exit; tests and the fuzzer put a routine here that must not return.
using ExitRoutine = void (*)(int status);
extern ExitRoutine exit_routine;

/// Writes "\nProgram Error: *** <message> ***\n" to standard error and ends
/// the process with status 5.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Allocates size bytes (zero included) or ends the run with "out of memory".
void* CheckedAlloc(size_t size);
/// Resizes a block from CheckedAlloc or ends the run with "out of memory".
void* CheckedRealloc(void* block, size_t size);

/// Turns the spinner on standard error: one character every 32nd call.
void ProgressTick();
/// The spinner's call counter (8 bits, wrapping); tests reset it.
extern uint8_t progress_counter;

/// Fills `options` from the command line or ends with the usage text (status 1).
void ParseCommandLine(int argc, char** argv);
/// Writes the usage text to standard output and ends with status 1.
[[noreturn]] void PrintUsage();
/// Writes the two-line banner to standard output.
void PrintBanner();

/// Rebuilds one map: its marker's lump list gets every derived lump.
void BuildMap(LumpItem& marker);

/// The whole run, from the banner to the exit status (0 when it completed).
int RunKelnor(int argc, char** argv);
