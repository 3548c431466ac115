// The visplane-aware partition chooser. It cuts as the standard chooser does,
// but balances sectors instead of segs, and charges a line that does not run
// along walls for its whole stretch across the list's box: open floor on both
// sides of a partition is where views see too many planes at once.
//
// Like the standard chooser it counts through the list's box tree
// (seg_index.h), which also knows the sectors of each box's segs, it stops
// counting a candidate whose cuts alone can no longer win, and it scores a
// large list's candidates in runs on worker threads.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "seg_geometry.h"
#include "seg_index.h"

namespace {

constexpr int64_t kNoCost = 2147483647;

// Sector mark bits, combined over the segs of each sector.
constexpr uint8_t kMarkLeft = 1;
constexpr uint8_t kMarkRight = 2;
constexpr uint8_t kMarkCut = 4;

// Of the given sectors, the number found only on the left less those only on
// the right.
int64_t SectorBalance(const std::vector<uint8_t>& sector_marks, const std::vector<int32_t>& sectors) {
  int64_t balance = 0;
  for (const int32_t sector : sectors) {
    if (sector_marks[sector] == kMarkLeft) ++balance;
    if (sector_marks[sector] == kMarkRight) --balance;
  }
  return balance;
}

// One quotient of the box clipping, in extended precision rounded to a double.
double StepsTo(int32_t numerator, int32_t denominator) {
  return static_cast<double>(static_cast<long double>(numerator) / static_cast<long double>(denominator));
}

// The length of the stretch of p's line inside the list's box.
int64_t Chord(const Seg& p, const SegExtents& box) {
  if (p.dx == 0) return box.max_y - box.min_y;
  if (p.dy == 0) return box.max_x - box.min_x;
  const int32_t near_x = p.dx > 0 ? box.min_x : box.max_x;
  const int32_t far_x = p.dx > 0 ? box.max_x : box.min_x;
  const int32_t near_y = p.dy > 0 ? box.min_y : box.max_y;
  const int32_t far_y = p.dy > 0 ? box.max_y : box.min_y;
  const double hi_x = StepsTo(p.x1 - near_x, p.dx);
  const double lo_x = StepsTo(p.x1 - far_x, p.dx);
  const double hi_y = StepsTo(p.y1 - near_y, p.dy);
  const double lo_y = StepsTo(p.y1 - far_y, p.dy);
  const double hi = hi_x < hi_y ? hi_x : hi_y;
  const double lo = lo_x > lo_y ? lo_x : lo_y;
  const long double chord =
      (static_cast<long double>(hi) - static_cast<long double>(lo)) * static_cast<long double>(p.length);
  return static_cast<int64_t>(chord);
}

void MarkSectors(std::vector<uint8_t>& sector_marks, const SegIndex& index, uint32_t node, uint8_t mark) {
  for (uint32_t k = index.sector_begin[node]; k < index.sector_begin[node + 1]; ++k) {
    sector_marks[index.node_sectors[k]] |= mark;
  }
}

// What one candidate's line makes of the list; the sector marks hold the
// rest. A box wholly on one side gives all its segs that side and that
// mark, and none of them lies on the line. Marks only gather bits and counts
// only add, so the order of the boxes does not matter. Only the cuts give a
// candidate up: the balance and the penalty only add to them.
struct VisplaneTally {
  int64_t cost = 0;  ///< of the cut segs
  int64_t splits = 0, right = 0, left = 0;
  int64_t ontop = 0;  ///< length of the segs on the line, either way they point
  std::vector<uint8_t>& sector_marks;

  void WholeBox(const SegIndex& index, uint32_t node, SegSide side) {
    MarkSectors(sector_marks, index, node, side == SegSide::kRight ? kMarkRight : kMarkLeft);
  }
  void OneSeg(const SegIndex& index, uint32_t k, const SegClass& c) {
    if (c.a == 0 && c.b == 0) ontop += index.segs[k].length;
    const uint8_t mark = c.side == SegSide::kSplit ? kMarkCut : c.side == SegSide::kRight ? kMarkRight : kMarkLeft;
    // A seg of a bad sidedef has no sector to mark.
    const int32_t sector = index.sectors[k];
    if (sector >= 0 && static_cast<size_t>(sector) < sector_marks.size()) sector_marks[sector] |= mark;
  }
  bool GivesUp(int64_t, int64_t) const { return false; }
};

// Lists shorter than this are scored on one thread, as in the standard chooser.
constexpr size_t kCandidatesToSpread = 1024;
constexpr size_t kCandidatesPerRun = 64;

// What the candidates are scored against.
struct VisplaneScoring {
  const SegIndex& index;
  const SegList& list;
  const std::vector<int32_t>& sectors;  ///< every sector the list's segs face
  const SegExtents& extents;            ///< the list's box
  int32_t factor;
};

// The cheapest candidate of a run, the first of equal costs; position -1 for none.
struct VisplaneCandidate {
  int64_t cost = kNoCost;
  int position = -1;
};

// Scores the candidates [begin, end) in order with the given sector marks.
// best_of_all, when given, is the least cost any run has found: a candidate
// dearer than that cannot win anywhere.
VisplaneCandidate ScoreVisplaneCandidates(const VisplaneScoring& scoring, size_t begin, size_t end,
                                          std::atomic<int64_t>* best_of_all, std::vector<uint8_t>& sector_marks,
                                          std::vector<uint32_t>& queue) {
  const int64_t count = static_cast<int64_t>(scoring.list.size());
  VisplaneCandidate best;
  for (size_t i = begin; i < end; ++i) {
    const Seg& p = scoring.list[i];
    int64_t bound = best.cost;
    if (best_of_all != nullptr) {
      const int64_t others = best_of_all->load(std::memory_order_relaxed);
      if (others < bound) bound = others + 1;
    }
    // No other sector is marked while this list is scored.
    for (const int32_t sector : scoring.sectors) sector_marks[sector] = 0;
    VisplaneTally tally{.sector_marks = sector_marks};
    if (!CountSegSides(scoring.index, p, bound, tally, queue)) continue;
    if (tally.splits + count <= std::llabs(tally.right - tally.left)) continue;
    int64_t cost = tally.cost + std::llabs(SectorBalance(sector_marks, scoring.sectors));
    if (cost >= bound) continue;
    if (tally.ontop < Chord(p, scoring.extents)) {
      cost += scoring.factor;
      if (cost >= bound) continue;
    }
    best = {cost, static_cast<int>(i)};
    if (best_of_all == nullptr) continue;
    int64_t seen = best_of_all->load(std::memory_order_relaxed);
    while (cost < seen && !best_of_all->compare_exchange_weak(seen, cost, std::memory_order_relaxed)) {
    }
  }
  return best;
}

}  // namespace

int PickPartitionVisplane(NodeBuild& build, const SegList& list) {
  const SegExtents extents = FindExtents(list);
  SegIndex index;
  const bool spread = list.size() >= kCandidatesToSpread && PoolThreads(build.pool) > 0;
  BuildSegIndex(build.level, list, build.factor, index, spread ? build.pool : nullptr);
  ListNodeSectors(build.sector_marks.size(), index);
  // The root lists every sector the list's segs face.
  const std::vector<int32_t> sectors(index.node_sectors.begin(),
                                     index.node_sectors.begin() + (list.empty() ? 0 : index.sector_begin[1]));
  // Every candidate ticks the spinner; nothing is printed while a list is
  // scored, so the ticks may all come first.
  TickProgress(build, list.size());
  const VisplaneScoring scoring{index, list, sectors, extents, build.factor};
  if (!spread) {
    std::vector<uint32_t> queue;
    return ScoreVisplaneCandidates(scoring, 0, list.size(), nullptr, build.sector_marks, queue).position;
  }
  // As in the standard chooser: the first run here, then the others on the
  // pool's threads, each thread with sector marks of its own, and the runs'
  // winners reduced by cost and place.
  const size_t runs = (list.size() + kCandidatesPerRun - 1) / kCandidatesPerRun;
  std::vector<VisplaneCandidate> winners(runs);
  std::vector<std::vector<uint32_t>> queues(PoolSlots(build.pool));
  std::vector<std::vector<uint8_t>> marks(PoolSlots(build.pool));
  std::atomic<int64_t> best_of_all{kNoCost};
  winners[0] = ScoreVisplaneCandidates(scoring, 0, kCandidatesPerRun, &best_of_all, build.sector_marks, queues[0]);
  RunLoop(build.pool, runs - 1, [&](size_t item, size_t slot) {
    const size_t begin = (item + 1) * kCandidatesPerRun;
    if (marks[slot].size() != build.sector_marks.size()) marks[slot].assign(build.sector_marks.size(), 0);
    winners[item + 1] = ScoreVisplaneCandidates(scoring, begin, std::min(begin + kCandidatesPerRun, list.size()),
                                                &best_of_all, marks[slot], queues[slot]);
  });
  VisplaneCandidate best;
  for (const VisplaneCandidate& winner : winners) {
    if (winner.position >= 0 && winner.cost < best.cost) best = winner;
  }
  return best.position;
}
