// The standard partition chooser: every seg of the list is tried as the
// partition line and scored by the segs it cuts plus the imbalance of the
// segs it leaves on either side; the cheapest, and of equals the first, wins.
//
// The scores come from the list's box tree (seg_index.h), which counts whole
// boxes that lie on one side of the line at once, and a candidate stops being
// counted as soon as it can no longer beat the best so far. A large list's
// candidates are scored in runs on worker threads. None of that changes
// which candidate wins.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "candidate_runs.h"
#include "list_tallies.h"
#include "seg_geometry.h"
#include "seg_index.h"

namespace {

// What one candidate's line makes of the list. A candidate is given up once
// its final cost is sure to be at least the best so far: a cut never lowers
// the cost (the factor is never negative), and each seg not yet counted can
// take at most one off the imbalance. Only a strictly lower cost wins, so
// such a candidate could not have won; with the boxes counted breadth first,
// a lopsided candidate is given up after a few boxes.
struct Tally {
  int64_t cost = 0;  ///< of the cut segs
  int64_t splits = 0, right = 0, left = 0;

  void WholeBox(const SegIndex&, uint32_t, SegSide) {}
  void OneSeg(const SegIndex&, uint32_t, const SegClass&) {}
  bool GivesUp(int64_t uncounted, int64_t best_cost) const {
    const int64_t least_imbalance = std::llabs(right - left) - uncounted;
    return cost + std::max<int64_t>(least_imbalance, 0) >= best_cost;
  }
};

// Marks each seg that lies on the line of an earlier seg of the list. Such a
// candidate scores what the earlier one scored, and only a lower score wins:
//  - pointing the same way, its side values are the earlier seg's times one
//    positive factor, so every seg gets the same sign pattern, the same
//    crossing fraction and the same direction test: the same classification;
//  - pointing the other way, the factor is negative: every seg goes to the
//    same place on the map, which is now called the other side. The
//    classification is built so that this holds case by case (a seg touching
//    the line goes to the side its other end is on, a seg on the line to the
//    side its direction picks, a near crossing to the side of its far end),
//    and the cut segs are the same, so cuts and imbalance do not change.
//    One case breaks the mirror: a seg of length 2 or less that crosses the
//    line square to it is sent by its direction test, and a zero dot product
//    says "right" for both directions. So the other way counts as the same
//    line only when the list holds no seg that short.
// A line is known by its SegLine (list_tallies.h); segs are looked up in a
// hash table of those.
std::vector<uint8_t> MarkRepeatedLines(const SegList& list) {
  bool has_short_seg = false;
  for (const Seg& seg : list) has_short_seg = has_short_seg || seg.length <= 2;
  std::vector<uint8_t> repeated(list.size(), 0);
  std::vector<SegLine> lines(list.size());
  size_t slots = 16;
  while (slots < 2 * list.size()) slots *= 2;
  constexpr uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<uint32_t> table(slots, kEmpty);  // list positions of first segs
  for (uint32_t i = 0; i < list.size(); ++i) {
    SegLine line;
    if (!LineOfSeg(list[i], !has_short_seg, line)) continue;
    lines[i] = line;
    for (size_t slot = HashSegLine(line) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      if (table[slot] == kEmpty) {
        table[slot] = i;
        break;
      }
      if (lines[table[slot]] == line) {
        repeated[i] = 1;
        break;
      }
    }
  }
  return repeated;
}

// The mark of a candidate passed over for its line. On a list wider or
// taller than 32767 units, a line with no storable origin within 32767 units
// of every corner of the list's box (the box its node stores) would be
// misread by the engine somewhere in it: it is passed over as long as another
// line divides the list.
constexpr uint8_t kFarLine = 2;

// What the candidates are scored against.
struct Scoring {
  const SegIndex& index;
  const SegList& list;
  const std::vector<uint8_t>& repeated;  ///< nonzero: passed over (an earlier seg's line, or far)
};

// Scores the candidates [begin, end) in order. best_of_all, when given, is
// the least cost found by any run: a candidate dearer than that cannot win
// anywhere, and each run lowers it as it finds cheaper ones.
Candidate ScoreCandidates(const Scoring& scoring, size_t begin, size_t end, std::atomic<int64_t>* best_of_all,
                          std::vector<uint32_t>& queue) {
  const int64_t count = static_cast<int64_t>(scoring.list.size());
  Candidate best;
  for (size_t i = begin; i < end; ++i) {
    // A seg on an earlier seg's line scores as that one did; a seg whose
    // direction the NODES record cannot hold is passed over.
    if (scoring.repeated[i] != 0 || !IsStorablePartition(scoring.list[i])) continue;
    const int64_t bound = CandidateBound(best, best_of_all);
    Tally tally;
    if (!CountSegSides(scoring.index, scoring.list[i], bound, tally, queue)) continue;
    const int64_t imbalance = std::llabs(tally.right - tally.left);
    // A line that cuts nothing and leaves one side empty divides nothing.
    if (tally.splits + count <= imbalance) continue;
    const int64_t cost = tally.cost + imbalance;
    if (cost < best.cost) TakeCandidate(best, cost, i, best_of_all);
  }
  return best;
}

// The cheapest candidate by the exact tallies, chosen as ScoreCandidates
// chooses.
int PickByTallies(const SegList& list, const SegExtents& box, ListTallies& tallies) {
  std::vector<uint8_t> repeated = MarkRepeatedLines(tallies);
  const bool far_lines = MarkLinesFarFromBox(list, box, repeated, kFarLine);
  const int64_t count = static_cast<int64_t>(list.size());
  auto pick = [&] {
    Candidate best;
    for (size_t i = 0; i < list.size(); ++i) {
      if (repeated[i] != 0 || !IsStorablePartition(list[i])) continue;
      const CandidateTally& tally = tallies.candidates[i];
      const int64_t imbalance = std::llabs(tally.right - tally.left);
      if (tally.splits + count <= imbalance) continue;
      const int64_t cost = tally.cost + imbalance;
      if (cost < best.cost) best = {cost, static_cast<int>(i)};
    }
    return best.position;
  };
  const int p = pick();
  if (p >= 0 || !far_lines) return p;
  std::replace(repeated.begin(), repeated.end(), kFarLine, uint8_t{0});
  return pick();
}

}  // namespace

SegSide ClassifySeg(const Seg& q, const Seg& p) { return ClassifySegSides(q, p).side; }

int PickPartition(NodeBuild& build, const SegList& list) {
  ListTallies* tallies = build.tallies;
  SegIndex index;
  // Tallies with sector rows are the visplane-aware chooser's.
  if (tallies != nullptr && tallies->slots == nullptr && (tallies->known || tallies->wanted)) {
    if (!tallies->known) {
      BuildSegIndex(build.level, list, build.factor, index, list.size() >= kCandidatesToSpread ? build.pool : nullptr);
      CountEveryCandidate(build, list, std::move(index), *tallies);
    }
    TickProgress(build, list.size());
    return PickByTallies(list, ChooserListBox(build, list), *tallies);
  }
  std::vector<uint8_t> repeated;
  bool far_lines = false;
  // A large list's repeated and far lines are marked on a thread of their
  // own while its index is built.
  const bool spread = list.size() >= kCandidatesToSpread && PoolThreads(build.pool) > 0;
  RunLoop(spread ? build.pool : nullptr, 2, [&](size_t part, size_t) {
    if (part == 0) {
      BuildSegIndex(build.level, list, build.factor, index, spread ? build.pool : nullptr);
    } else {
      repeated = MarkRepeatedLines(list);
      far_lines = MarkLinesFarFromBox(list, ChooserListBox(build, list), repeated, kFarLine);
    }
  });
  // Every candidate ticks the spinner, scored or not; nothing is printed
  // while a list is scored, so the ticks may all come first.
  TickProgress(build, list.size());
  const Scoring scoring{index, list, repeated};
  // Each run gives up a candidate that cannot beat the run's best so far, or
  // that costs more than the best any run has found.
  std::vector<uint32_t> queue;
  std::vector<std::vector<uint32_t>> queues(spread ? PoolSlots(build.pool) : 0);
  auto pick = [&] {
    return PickCandidateInRuns(
        build.pool, list.size(), [&](size_t begin, size_t end, std::atomic<int64_t>* best_of_all, size_t slot) {
          return ScoreCandidates(scoring, begin, end, best_of_all, slot == kCallerSlot ? queue : queues[slot]);
        });
  };
  const int p = pick();
  if (p >= 0 || !far_lines) return p;
  std::replace(repeated.begin(), repeated.end(), kFarLine, uint8_t{0});
  return pick();
}
