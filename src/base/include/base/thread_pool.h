// Worker threads shared by the map builds and by the loops inside a build
// that spread their work. A thread that waits for a loop runs the loop's
// items itself meanwhile, so loops may nest without running out of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

struct ThreadPool;
struct PoolBatch;

/// The threads KELNOR_THREADS asks for: a whole number of at least 1, at most
/// 1024 used. Any other value, or none, asks for one per hardware thread.
size_t ThreadsFromEnvironment();

/// The task of a loop: item number and slot. Items of one loop running at
/// the same time always have different slots, each below PoolSlots(pool), so
/// a slot can choose a thread's scratch.
using PoolTask = std::function<void(size_t item, size_t slot)>;

/// Starts up to `threads` workers (at least one is asked for), each with a
/// stack of stack_size bytes; fewer when the system refuses more.
std::unique_ptr<ThreadPool, void (*)(ThreadPool*)> StartThreadPool(size_t threads, size_t stack_size);
/// The workers that started.
size_t PoolThreads(const ThreadPool* pool);
/// The number of slots a loop's task may be given.
size_t PoolSlots(const ThreadPool* pool);

/// Runs task(item, slot) for every item below count on the workers and the
/// calling thread, and returns when all have run. A null pool, or one without
/// workers, runs them here in order. When tasks throw, the exception of the
/// lowest item is thrown here once every started item has ended; items not
/// yet started then do not run.
void RunLoop(ThreadPool* pool, size_t count, const PoolTask& task);

/// Starts a loop on the workers alone (the calling thread does not take
/// part, and the pool must have workers); WaitLoop waits for its end and
/// throws as RunLoop does.
std::shared_ptr<PoolBatch> StartLoop(ThreadPool* pool, size_t count, PoolTask task);
void WaitLoop(ThreadPool* pool, const std::shared_ptr<PoolBatch>& batch);
/// Runs the items of a started loop that no worker has taken yet here, then
/// waits as WaitLoop does. Unlike WaitLoop it never waits for a worker to
/// become free, so a worker may join a loop that it started.
void JoinLoop(ThreadPool* pool, const std::shared_ptr<PoolBatch>& batch);
