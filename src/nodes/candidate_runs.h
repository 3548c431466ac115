// The scoring of a list's partition candidates, shared by both choosers: a
// large list's candidates are scored in runs on worker threads, a small one's
// in order here, and either way the cheapest candidate wins, the first of
// equal costs, exactly as scoring them all in order would choose.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/thread_pool.h"

// The start value of the best cost; costs themselves are 64-bit, so a
// candidate dearer than this can never win.
constexpr int64_t kNoCost = 2147483647;

// Lists shorter than this are scored on one thread: below it, handing runs
// to the pool costs more than it saves.
constexpr size_t kCandidatesToSpread = 1024;
constexpr size_t kCandidatesPerRun = 64;

// The slot of the calling thread's own runs, beside the pool's slots.
constexpr size_t kCallerSlot = SIZE_MAX;

// The cheapest candidate of a run, the first of equal costs; position -1 for none.
struct Candidate {
  int64_t cost = kNoCost;
  int position = -1;
};

// What a run's candidate must cost less than to matter: the run's best so
// far, or, when that is dearer, the least cost any run has found (best_of_all,
// when given) plus one, since an equal cost there may still win by its place.
inline int64_t CandidateBound(const Candidate& best, const std::atomic<int64_t>* best_of_all) {
  int64_t bound = best.cost;
  if (best_of_all != nullptr) {
    const int64_t others = best_of_all->load(std::memory_order_relaxed);
    if (others < bound) bound = others + 1;
  }
  return bound;
}

// Takes a cheaper candidate as the run's best and tells the other runs.
inline void TakeCandidate(Candidate& best, int64_t cost, size_t position, std::atomic<int64_t>* best_of_all) {
  best = {cost, static_cast<int>(position)};
  if (best_of_all == nullptr) return;
  int64_t seen = best_of_all->load(std::memory_order_relaxed);
  while (cost < seen && !best_of_all->compare_exchange_weak(seen, cost, std::memory_order_relaxed)) {
  }
}

/// The winner's position among `count` candidates, or -1. score_run(begin,
/// end, best_of_all, slot) scores the candidates [begin, end) in order and
/// returns their cheapest; slot is the pool's slot of the thread, or
/// kCallerSlot on the calling thread. A small list, or a pool without
/// workers, is one run here without best_of_all. Otherwise the first run is
/// scored here first, so that every other run starts with its best as a
/// bound, as the candidates after it would on one thread; the others run on
/// the pool, and the runs' winners are reduced by cost and place.
template <typename ScoreRun>
int PickCandidateInRuns(ThreadPool* pool, size_t count, const ScoreRun& score_run) {
  if (count < kCandidatesToSpread || PoolThreads(pool) == 0) {
    return score_run(size_t{0}, count, static_cast<std::atomic<int64_t>*>(nullptr), kCallerSlot).position;
  }
  const size_t runs = (count + kCandidatesPerRun - 1) / kCandidatesPerRun;
  std::vector<Candidate> winners(runs);
  std::atomic<int64_t> best_of_all{kNoCost};
  winners[0] = score_run(size_t{0}, kCandidatesPerRun, &best_of_all, kCallerSlot);
  RunLoop(pool, runs - 1, [&](size_t item, size_t slot) {
    const size_t begin = (item + 1) * kCandidatesPerRun;
    winners[item + 1] = score_run(begin, std::min(begin + kCandidatesPerRun, count), &best_of_all, slot);
  });
  Candidate best;
  for (const Candidate& winner : winners) {
    if (winner.position >= 0 && winner.cost < best.cost) best = winner;
  }
  return best.position;
}
