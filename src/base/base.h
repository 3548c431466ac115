// The base every part of the program stands on: fatal errors, checked
// memory, the console that a map build writes its messages and its spinner
// to, and the way the process ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// How the process ends after a fatal error or the usage text. The program
/// uses std::exit; tests and the fuzzer put a routine here that must not return.
using ExitRoutine = void (*)(int status);
extern ExitRoutine exit_routine;

/// What FatalError throws: the whole text it stands for on standard error.
/// The run ends with status 5 where it is caught: the program's entry point,
/// or the map build that then ends the run in archive order.
struct FatalFailure {
  std::string text;  ///< "\nProgram Error: *** <message> ***\n"
};

/// Ends the build with "\nProgram Error: *** <message> ***\n" for standard
/// error and exit status 5, by throwing FatalFailure.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Allocates size bytes (zero included) or ends the run with "out of memory".
void* CheckedAlloc(size_t size);
/// Resizes a block from CheckedAlloc or ends the run with "out of memory".
void* CheckedRealloc(void* block, size_t size);

/// Thrown by ProgressTick when a build that comes earlier in archive order
/// has failed, so that this one can never be written.
struct BuildCancelled {};

/// One stretch of what a keeping console holds, in the order it was written.
struct ConsolePiece {
  enum Kind : uint8_t { kOut, kErr, kTicks } kind;
  size_t amount;  ///< bytes of kept text, or spinner calls
};

/// Where a build's messages go. A writing console puts them on the streams at
/// once and turns the spinner from its own counter. A keeping console keeps
/// them, spinner calls counted rather than drawn, until ReplayConsole writes
/// them with the counter the builds before it left.
struct Console {
  bool spinner = true;  ///< false under -noprog: spinner calls count nothing
  bool keep = false;    ///< keep everything for ReplayConsole
  uint8_t counter = 0;  ///< the spinner's call counter (8 bits, wrapping) of a writing console
  std::string text;     ///< kept text of both streams, back to back
  std::vector<ConsolePiece> pieces;
  /// When set: the first failed build's place in archive order, and this
  /// build's place. A build after a failed one is cancelled at its next tick.
  const std::atomic<size_t>* first_failure = nullptr;
  size_t place = 0;
};

/// Formatted printing to standard output.
void Print(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Text for standard error.
void PrintError(Console& console, const std::string& text);
/// Turns the spinner on standard error: one character every 32nd call.
void ProgressTick(Console& console);
/// `count` spinner calls in a row.
void ProgressTicks(Console& console, size_t count);
/// Writes what a keeping console holds, its spinner characters drawn as a
/// writing console starting from `counter` would have drawn them; returns the
/// counter after them.
uint8_t ReplayConsole(const Console& console, uint8_t counter);
