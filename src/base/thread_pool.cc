// The worker threads, and how many the environment asks for. Open loops are
// kept oldest first, and a worker that is free helps the loop started last,
// which is the innermost one of some build, so that builds already under way
// finish before new ones start.
#include "base/thread_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

struct PoolBatch {
  PoolTask task;
  size_t count = 0;
  ThreadPool* pool = nullptr;
  uint64_t order = 0;  ///< the loops the pool opened before this one
  /// The loop whose item opened this one, if any: it cannot end before this
  /// one has, so the pointer stays good.
  const PoolBatch* parent = nullptr;
  std::atomic<size_t> next{0};   ///< the next item to hand out
  std::atomic<size_t> slots{0};  ///< slots handed out to threads taking part
  std::mutex mutex;
  std::condition_variable finished;
  size_t ended = 0;               ///< items run or given up, under mutex
  size_t failed_item = SIZE_MAX;  ///< the lowest item that threw, under mutex
  std::exception_ptr failure;
};

// A thread asleep in HelpUntilEnded. Only the end of the loop it waits for,
// or a loop that the loop's items opened, wakes it; any other loop is none
// of its business.
struct Joiner {
  const PoolBatch* waiting_for;
  std::condition_variable wake;
  bool woken = false;
};

struct ThreadPool {
  std::mutex mutex;
  std::condition_variable work;
  std::vector<std::shared_ptr<PoolBatch>> open;  ///< loops with items left, oldest first
  uint64_t opened = 0;                           ///< loops opened so far
  /// Threads that wait for a loop of their own to end and help meanwhile
  /// (HelpUntilEnded), asleep while there is nothing to help with.
  std::vector<Joiner*> asleep;
  bool stopping = false;
  std::vector<pthread_t> threads;
};

namespace {

// The loop whose item this thread is running, if any.
thread_local const PoolBatch* running_loop = nullptr;

// Whether the loop was opened, directly or through loops between, by an
// item of `ancestor`.
bool DescendsFrom(const PoolBatch& loop, const PoolBatch& ancestor) {
  for (const PoolBatch* at = loop.parent; at != nullptr && at->order >= ancestor.order; at = at->parent) {
    if (at == &ancestor) return true;
  }
  return false;
}

// Wakes the sleeping joiners that `concerned` picks; under the pool's mutex.
template <typename Concerned>
void WakeJoiners(ThreadPool& pool, const Concerned& concerned) {
  for (Joiner* joiner : pool.asleep) {
    if (joiner->woken || !concerned(*joiner)) continue;
    joiner->woken = true;
    joiner->wake.notify_one();
  }
}

// Runs items of the batch until none are left, under one slot.
void TakePart(PoolBatch& batch) {
  const size_t slot = batch.slots.fetch_add(1);
  size_t ran = 0;
  const PoolBatch* const outer = running_loop;
  for (;;) {
    const size_t item = batch.next.fetch_add(1);
    if (item >= batch.count) break;
    ++ran;
    try {
      running_loop = &batch;
      batch.task(item, slot);
      running_loop = outer;
    } catch (...) {
      running_loop = outer;
      std::lock_guard<std::mutex> lock(batch.mutex);
      if (item < batch.failed_item) {
        batch.failed_item = item;
        batch.failure = std::current_exception();
      }
      // Items not yet handed out are given up.
      const size_t given = batch.next.exchange(batch.count);
      if (given < batch.count) batch.ended += batch.count - given;
    }
  }
  {
    std::lock_guard<std::mutex> lock(batch.mutex);
    batch.ended += ran;
    if (batch.ended < batch.count) return;
    batch.finished.notify_all();
  }
  if (batch.pool == nullptr) return;
  std::lock_guard<std::mutex> lock(batch.pool->mutex);
  WakeJoiners(*batch.pool, [&](const Joiner& joiner) { return joiner.waiting_for == &batch; });
}

bool HasEnded(PoolBatch& batch) {
  std::lock_guard<std::mutex> lock(batch.mutex);
  return batch.ended >= batch.count;
}

// Until the batch has ended, the thread takes part in loops that its items
// opened on other threads, directly or further down, the newest first: work
// the batch waits for anyway, so its end is never held up by work of some
// other build. Every loop helped is newer than the one waited for, so no
// thread ever waits for itself, nor takes part in one loop twice at once.
void HelpUntilEnded(ThreadPool* pool, PoolBatch& batch) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    if (HasEnded(batch)) return;
    std::shared_ptr<PoolBatch> newer;
    for (auto at = pool->open.rbegin(); at != pool->open.rend() && (*at)->order > batch.order; ++at) {
      if ((*at)->next.load() < (*at)->count && DescendsFrom(**at, batch)) {
        newer = *at;
        break;
      }
    }
    if (newer) {
      lock.unlock();
      TakePart(*newer);
      lock.lock();
      continue;
    }
    Joiner joiner{&batch, {}, false};
    pool->asleep.push_back(&joiner);
    joiner.wake.wait(lock, [&] { return joiner.woken; });
    pool->asleep.erase(std::find(pool->asleep.begin(), pool->asleep.end(), &joiner));
  }
}

void* RunWorker(void* argument) {
  ThreadPool& pool = *static_cast<ThreadPool*>(argument);
  for (;;) {
    std::shared_ptr<PoolBatch> batch;
    {
      std::unique_lock<std::mutex> lock(pool.mutex);
      pool.work.wait(lock, [&] { return pool.stopping || !pool.open.empty(); });
      if (pool.open.empty()) return nullptr;
      batch = pool.open.back();
      // Whoever takes part takes items until none are left, so the loop
      // needs no more helpers once its last item is handed out.
      if (batch->next.load() >= batch->count) {
        pool.open.pop_back();
        continue;
      }
    }
    TakePart(*batch);
    std::lock_guard<std::mutex> lock(pool.mutex);
    auto found = std::find(pool.open.begin(), pool.open.end(), batch);
    if (found != pool.open.end()) pool.open.erase(found);
  }
}

void StopThreadPool(ThreadPool* pool) {
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    pool->stopping = true;
  }
  pool->work.notify_all();
  for (pthread_t thread : pool->threads) pthread_join(thread, nullptr);
  delete pool;
}

std::shared_ptr<PoolBatch> Open(ThreadPool* pool, size_t count, PoolTask task) {
  auto batch = std::make_shared<PoolBatch>();
  batch->task = std::move(task);
  batch->count = count;
  batch->pool = pool;
  batch->parent = running_loop;
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    batch->order = pool->opened++;
    pool->open.push_back(batch);
    WakeJoiners(*pool, [&](const Joiner& joiner) { return DescendsFrom(*batch, *joiner.waiting_for); });
  }
  // As many workers as there are items beyond the caller's, no more: the
  // others stay asleep.
  const size_t helpers = std::min(count, pool->threads.size());
  for (size_t i = 0; i < helpers; ++i) pool->work.notify_one();
  return batch;
}

}  // namespace

size_t ThreadsFromEnvironment() {
  // More threads than this would only cost address space.
  constexpr size_t kMostThreads = 1024;
  const char* value = std::getenv("KELNOR_THREADS");
  size_t count = 0;
  if (value != nullptr && *value != '\0') {
    for (const char* c = value; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9') {
        count = 0;
        break;
      }
      count = count > kMostThreads ? count : count * 10 + static_cast<size_t>(*c - '0');
    }
  }
  if (count == 0) count = std::thread::hardware_concurrency();
  if (count == 0) count = 1;
  return count < kMostThreads ? count : kMostThreads;
}

std::unique_ptr<ThreadPool, void (*)(ThreadPool*)> StartThreadPool(size_t threads, size_t stack_size) {
  std::unique_ptr<ThreadPool, void (*)(ThreadPool*)> pool(new ThreadPool, StopThreadPool);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return pool;
  if (pthread_attr_setstacksize(&attributes, stack_size) == 0) {
    for (size_t i = 0; i < threads; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, &attributes, RunWorker, pool.get()) != 0) break;
      pool->threads.push_back(thread);
    }
  }
  pthread_attr_destroy(&attributes);
  return pool;
}

size_t PoolThreads(const ThreadPool* pool) { return pool == nullptr ? 0 : pool->threads.size(); }

size_t PoolSlots(const ThreadPool* pool) { return PoolThreads(pool) + 1; }

void RunLoop(ThreadPool* pool, size_t count, const PoolTask& task) {
  if (count == 0) return;
  if (PoolThreads(pool) == 0 || count == 1) {
    for (size_t item = 0; item < count; ++item) task(item, 0);
    return;
  }
  std::shared_ptr<PoolBatch> batch = Open(pool, count, task);
  TakePart(*batch);
  HelpUntilEnded(pool, *batch);
  WaitLoop(pool, batch);
}

std::shared_ptr<PoolBatch> StartLoop(ThreadPool* pool, size_t count, PoolTask task) {
  return Open(pool, count, std::move(task));
}

void WaitLoop(ThreadPool* pool, const std::shared_ptr<PoolBatch>& batch) {
  {
    std::unique_lock<std::mutex> lock(batch->mutex);
    batch->finished.wait(lock, [&] { return batch->ended >= batch->count; });
  }
  {
    std::lock_guard<std::mutex> lock(pool->mutex);
    auto found = std::find(pool->open.begin(), pool->open.end(), batch);
    if (found != pool->open.end()) pool->open.erase(found);
  }
  if (batch->failure) std::rethrow_exception(batch->failure);
}

void JoinLoop(ThreadPool* pool, const std::shared_ptr<PoolBatch>& batch) {
  TakePart(*batch);
  HelpUntilEnded(pool, *batch);
  WaitLoop(pool, batch);
}
