// Console output, fatal errors, checked memory and the progress spinner.
// Every allocation of the program, operator new included, goes through
// CheckedAlloc, so running out of memory always ends with the same message.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "shell/shell.h"

Options options;
ExitRoutine exit_routine = std::exit;
uint8_t progress_counter = 0;

void FatalError(const char* format, ...) {
  std::fputs("\nProgram Error: *** ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs(" ***\n", stderr);
  exit_routine(5);
  std::abort();  // an exit routine that returns would leave the run in an undefined state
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

void ProgressTick() {
  if (options.noprog != 0) return;
  ++progress_counter;
  if ((progress_counter & 31) != 0) return;
  std::fprintf(stderr, "%c\b", "/-\\|"[(progress_counter / 32) % 4]);
}

// The standard library's containers allocate through these, so they share the
// out-of-memory handling of the rest of the program.
void* operator new(size_t size) { return CheckedAlloc(size); }
void* operator new[](size_t size) { return CheckedAlloc(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
// The non-throwing forms too: a block from the default one would otherwise
// reach the free() of the deletes above from another allocator (the
// sanitizers' runtime and the fuzzer's allocate through them). They report a
// failure by returning null, as their callers expect.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
