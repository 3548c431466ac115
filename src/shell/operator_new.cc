// The kelnor program's global operator new and delete. Only the program
// links this file, not a library: the tests and the checker keep the
// standard allocation and its std::bad_alloc.
#include <cstdlib>
#include <new>

#include "base/base.h"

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
