// Fatal errors and checked memory. The kelnor program sends operator new
// through CheckedAlloc too (src/shell/operator_new.cc), so running out of
// memory always ends its run with the same message.
#include "base/base.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

ExitRoutine exit_routine = std::exit;

std::string FormatText(const char* format, va_list args) {
  va_list counting;
  va_copy(counting, args);
  const int size = std::vsnprintf(nullptr, 0, format, counting);
  va_end(counting);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  return text;
}

void FatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = "\nProgram Error: *** " + FormatText(format, args) + " ***\n";
  va_end(args);
  throw FatalFailure{std::move(text)};
}

void* CheckedAlloc(size_t size) {
  // A zero-byte request must still yield a usable block.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) FatalError("out of memory (cannot allocate %zu bytes)", size);
  return block;
}

void* CheckedRealloc(void* block, size_t size) {
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved == nullptr) FatalError("out of memory (cannot reallocate %zu bytes)", size);
  return moved;
}
