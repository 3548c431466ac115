// The console of a build: the messages it writes to standard output and
// standard error and the progress spinner, either written at once or kept
// for replay in archive order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
/// Passes on what a keeping console holds to another console, as though it
/// had been written there at this point: kept again by a keeping one,
/// written and drawn from its counter by a writing one.
void PassOnConsole(Console& into, const Console& kept);
