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
#include <utility>

#include "candidate_runs.h"
#include "list_tallies.h"
#include "seg_geometry.h"
#include "seg_index.h"

namespace {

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

// What the candidates are scored against.
struct VisplaneScoring {
  const SegIndex& index;
  const SegList& list;
  const std::vector<int32_t>& sectors;  ///< every sector the list's segs face
  const SegExtents& extents;            ///< the list's box
  int32_t factor;
  const std::vector<uint8_t>& far;  ///< nonzero: the line has no origin that reaches the box
};

// Scores the candidates [begin, end) in order with the given sector marks.
// best_of_all, when given, is the least cost any run has found: a candidate
// dearer than that cannot win anywhere.
Candidate ScoreVisplaneCandidates(const VisplaneScoring& scoring, size_t begin, size_t end,
                                  std::atomic<int64_t>* best_of_all, std::vector<uint8_t>& sector_marks,
                                  std::vector<uint32_t>& queue) {
  const int64_t count = static_cast<int64_t>(scoring.list.size());
  Candidate best;
  for (size_t i = begin; i < end; ++i) {
    const Seg& p = scoring.list[i];
    if (!IsStorablePartition(p) || scoring.far[i] != 0) continue;  // the NODES record cannot hold its line
    const int64_t bound = CandidateBound(best, best_of_all);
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
    TakeCandidate(best, cost, i, best_of_all);
  }
  return best;
}

// The cheapest candidate by the exact tallies, chosen as
// ScoreVisplaneCandidates chooses.
int PickByTallies(const SegList& list, const ListTallies& tallies, const SegExtents& extents, int32_t factor) {
  const int64_t count = static_cast<int64_t>(list.size());
  std::vector<uint8_t> far(list.size(), 0);
  const bool far_lines = MarkLinesFarFromBox(list, extents, far, 1);
  auto pick = [&] {
    Candidate best;
    for (size_t i = 0; i < list.size(); ++i) {
      const Seg& p = list[i];
      if (!IsStorablePartition(p) || far[i] != 0) continue;
      const CandidateTally& tally = tallies.candidates[i];
      if (tally.splits + count <= std::llabs(tally.right - tally.left)) continue;
      int64_t cost = tally.cost + std::llabs(tally.balance);
      // The penalty only adds: the chord, dear to measure, is wanted only
      // by a candidate that is cheaper than the best without it.
      if (cost >= best.cost) continue;
      if (tally.ontop < Chord(p, extents)) cost += factor;
      if (cost < best.cost) best = {cost, static_cast<int>(i)};
    }
    return best.position;
  };
  const int p = pick();
  if (p >= 0 || !far_lines) return p;
  std::fill(far.begin(), far.end(), uint8_t{0});
  return pick();
}

}  // namespace

int PickPartitionVisplane(NodeBuild& build, const SegList& list) {
  const SegExtents extents = ChooserListBox(build, list);
  SegIndex index;
  const bool spread = list.size() >= kCandidatesToSpread && PoolThreads(build.pool) > 0;
  ListTallies* tallies = build.tallies;
  if (tallies != nullptr && tallies->known && tallies->slots != nullptr) {
    TickProgress(build, list.size());
    return PickByTallies(list, *tallies, extents, build.factor);
  }
  BuildSegIndex(build.level, list, build.factor, index, spread ? build.pool : nullptr);
  ListNodeSectors(build.sector_marks.size(), index);
  if (tallies != nullptr && tallies->wanted && !tallies->known) {
    std::shared_ptr<const SectorSlots> slots = MakeSectorSlots(index, build.sector_marks.size());
    // Past this many sector tallies the list is counted without them.
    if (list.size() * slots->sectors.size() <= kMostSectorTallies) {
      tallies->slots = std::move(slots);
      CountEveryCandidate(build, list, std::move(index), *tallies);
      TickProgress(build, list.size());
      return PickByTallies(list, *tallies, extents, build.factor);
    }
  }
  // The root lists every sector the list's segs face.
  const std::vector<int32_t> sectors(index.node_sectors.begin(),
                                     index.node_sectors.begin() + (list.empty() ? 0 : index.sector_begin[1]));
  // Every candidate ticks the spinner; nothing is printed while a list is
  // scored, so the ticks may all come first.
  TickProgress(build, list.size());
  // As in the standard chooser, a line that the engine would misread in
  // part of a box wider or taller than 32767 units is passed over while
  // another divides the list.
  std::vector<uint8_t> far(list.size(), 0);
  const bool far_lines = MarkLinesFarFromBox(list, extents, far, 1);
  const VisplaneScoring scoring{index, list, sectors, extents, build.factor, far};
  // Each thread of the pool has sector marks of its own; the calling thread
  // uses the build's.
  const size_t slots = spread ? PoolSlots(build.pool) : 0;
  std::vector<uint32_t> queue;
  std::vector<std::vector<uint32_t>> queues(slots);
  std::vector<std::vector<uint8_t>> marks(slots);
  auto pick = [&] {
    return PickCandidateInRuns(
        build.pool, list.size(), [&](size_t begin, size_t end, std::atomic<int64_t>* best_of_all, size_t slot) {
          if (slot == kCallerSlot) {
            return ScoreVisplaneCandidates(scoring, begin, end, best_of_all, build.sector_marks, queue);
          }
          if (marks[slot].size() != build.sector_marks.size()) {
            marks[slot].assign(build.sector_marks.size(), 0);
          }
          return ScoreVisplaneCandidates(scoring, begin, end, best_of_all, marks[slot], queues[slot]);
        });
  };
  const int p = pick();
  if (p >= 0 || !far_lines) return p;
  std::fill(far.begin(), far.end(), uint8_t{0});
  return pick();
}
