// The worker threads: every item of a loop runs once, items running at once
// have different slots, loops nest without running out of threads, a thread
// waiting for its loop helps with the loops its items opened, and a failing
// item's exception reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_pool.h"

namespace {

constexpr size_t kStack = size_t{8} << 20;

TEST(ThreadPoolTest, EveryItemRunsOnceUnderAFreeSlot) {
  for (const size_t threads : {0, 1, 3}) {
    SCOPED_TRACE(threads);
    auto pool = StartThreadPool(threads, kStack);
    ASSERT_EQ(PoolThreads(pool.get()), threads);
    std::vector<std::atomic<int>> runs(5000);
    std::vector<std::atomic<int>> in_use(PoolSlots(pool.get()));
    std::atomic<bool> clash{false};
    RunLoop(pool.get(), runs.size(), [&](size_t item, size_t slot) {
      if (slot >= in_use.size() || in_use[slot].exchange(1) != 0) {
        clash = true;
        return;
      }
      ++runs[item];
      in_use[slot] = 0;
    });
    EXPECT_FALSE(clash);
    for (size_t item = 0; item < runs.size(); ++item) ASSERT_EQ(runs[item].load(), 1) << item;
  }
}

TEST(ThreadPoolTest, WithoutWorkersItemsRunHereInOrder) {
  std::vector<size_t> order;
  RunLoop(nullptr, 4, [&](size_t item, size_t slot) {
    EXPECT_EQ(slot, 0u);
    order.push_back(item);
  });
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
}

// Every worker busy with an outer item that waits for an inner loop: the
// waiting threads run the inner items themselves.
TEST(ThreadPoolTest, NestedLoopsFinish) {
  auto pool = StartThreadPool(2, kStack);
  std::atomic<size_t> inner_runs{0};
  auto outer = StartLoop(pool.get(), 6, [&](size_t, size_t) {
    RunLoop(pool.get(), 200, [&](size_t, size_t) { RunLoop(pool.get(), 3, [&](size_t, size_t) { ++inner_runs; }); });
  });
  WaitLoop(pool.get(), outer);
  EXPECT_EQ(inner_runs.load(), 6u * 200 * 3);
}

// One worker and the calling thread, one outer item each: the caller's ends
// once the worker has begun the other, whose inner loop holds the worker in
// each of its items until another thread has run one. Only the waiting
// caller can be that thread, by helping instead of sleeping.
TEST(ThreadPoolTest, WaitingThreadRunsItemsOpenedByItsLoop) {
  auto pool = StartThreadPool(1, kStack);
  ASSERT_EQ(PoolThreads(pool.get()), 1u);
  const std::thread::id calling = std::this_thread::get_id();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto wait_for = [&](const std::atomic<bool>& flag) {
    while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return flag.load();
  };
  std::atomic<bool> worker_began{false}, caller_helped{false};
  RunLoop(pool.get(), 2, [&](size_t, size_t) {
    if (std::this_thread::get_id() == calling) {
      EXPECT_TRUE(wait_for(worker_began));
      return;
    }
    worker_began = true;
    RunLoop(pool.get(), 50, [&](size_t, size_t) {
      if (std::this_thread::get_id() == calling) {
        caller_helped = true;
      } else {
        wait_for(caller_helped);
      }
    });
  });
  EXPECT_TRUE(caller_helped);
}

// The only worker starts a loop and joins it: with no other worker to take
// its item, the joining thread runs it.
TEST(ThreadPoolTest, WorkerJoinsALoopItStarted) {
  auto pool = StartThreadPool(1, kStack);
  std::atomic<int> inner_runs{0};
  auto outer = StartLoop(pool.get(), 3, [&](size_t, size_t) {
    JoinLoop(pool.get(), StartLoop(pool.get(), 4, [&](size_t, size_t) { ++inner_runs; }));
  });
  WaitLoop(pool.get(), outer);
  EXPECT_EQ(inner_runs.load(), 12);
}

TEST(ThreadPoolTest, LowestFailingItemIsThrownAfterTheOthersEnd) {
  auto pool = StartThreadPool(3, kStack);
  std::atomic<int> running{0};
  try {
    RunLoop(pool.get(), 400, [&](size_t item, size_t) {
      ++running;
      if (item == 150 || item == 40) {
        --running;
        throw std::runtime_error(std::to_string(item));
      }
      --running;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    // Item 40 is handed out before 150 and stops the loop, unless 150 was
    // already running: then the lower one still wins.
    EXPECT_EQ(std::string(error.what()), "40");
  }
  EXPECT_EQ(running.load(), 0);
}

TEST(ThreadPoolTest, FailureWaitsForTheItemsStillRunning) {
  // Four items on four threads: the three on the workers are held on a latch
  // while the calling thread's throws. The loop may end only once the held
  // ones have been let go.
  auto pool = StartThreadPool(3, kStack);
  ASSERT_EQ(PoolThreads(pool.get()), 3u);
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0, ended = 0, ended_at_return = -1;
  bool open = false, returned = false;
  std::string caught;
  std::thread caller([&] {
    const std::thread::id calling = std::this_thread::get_id();
    try {
      RunLoop(pool.get(), 4, [&](size_t, size_t) {
        std::unique_lock<std::mutex> lock(mutex);
        if (std::this_thread::get_id() == calling) {
          changed.wait(lock, [&] { return held == 3; });
          throw std::runtime_error("3");
        }
        ++held;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        ++ended;
      });
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    std::lock_guard<std::mutex> lock(mutex);
    returned = true;
    ended_at_return = ended;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return held == 3; });
    // A loop that ended with its failure at once would have returned by now,
    // its three items still held; a right one cannot return at all yet.
    changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return returned; });
    EXPECT_FALSE(returned);
    open = true;
    changed.notify_all();
  }
  caller.join();
  EXPECT_EQ(caught, "3");
  EXPECT_EQ(ended_at_return, 3);
}

}  // namespace
