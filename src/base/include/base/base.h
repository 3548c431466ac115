// The base every part of the program stands on: fatal errors, checked
// memory and the way the process ends.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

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

/// The text that printf would write for the format and its arguments.
std::string FormatText(const char* format, va_list args);

/// Allocates size bytes (zero included) or ends the run with "out of memory".
void* CheckedAlloc(size_t size);
/// Resizes a block from CheckedAlloc or ends the run with "out of memory".
void* CheckedRealloc(void* block, size_t size);
