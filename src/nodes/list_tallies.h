// Exact counts of every partition candidate of a list, carried from a list to
// the half of it that holds nearly all of it.
//
// A tree that peels a few segs off a large list at each level (a wall wound
// into a spiral is the plain case) would otherwise score every candidate of
// every level afresh against the whole list, and giving up hopeless
// candidates early does not help where every line cuts many walls: the
// build grows with the cube of the list's length. What a candidate's line
// makes of a list is a sum over the list's segs, so a half's counts are its
// list's with the segs that left it taken out and the pieces cut off them
// put in; only the pieces, which are new candidates, are counted over the
// whole half. The counts are exact, so a chooser picks from them the seg it
// would pick by counting.
#pragma once

#include <cstdint>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "nodes/nodes.h"
#include "seg_index.h"

/// What one candidate's line makes of a list, every seg counted. Every
/// level of a chain reads and writes each candidate's, so it is kept small:
/// counts of segs and sectors fit 32 bits.
struct CandidateTally {
  int64_t cost = 0;   ///< of the cut segs
  int64_t ontop = 0;  ///< visplane-aware: the length of the segs on the line, either way they point
  int32_t splits = 0, right = 0, left = 0;
  int32_t balance = 0;  ///< visplane-aware: sectors found only on the left less those only on the right
};

/// One candidate's segs of one sector: wholly on the left, on the right, cut.
struct SectorTally {
  int32_t left = 0, right = 0, cut = 0;
};

/// What a sector adds to the balance: 1 when its segs lie only on the left,
/// -1 when only on the right, else nothing.
inline int32_t SectorBalance(const SectorTally& tally) {
  if (tally.cut != 0 || (tally.left != 0) == (tally.right != 0)) return 0;
  return tally.left != 0 ? 1 : -1;
}

/// The sectors that visplane-aware tallies count, each given a slot.
struct SectorSlots {
  std::vector<int32_t> sectors;  ///< by slot
  std::vector<int32_t> slot_of;  ///< by sector number; -1 for one not counted
};

/// The line a seg lies on, as the standard chooser tells repeated lines
/// apart: its direction and cross term divided by the greatest common
/// divisor of the direction, the direction turned to point right or up when
/// a line and its reverse count as one line (either_way).
struct SegLine {
  int32_t dx = 0, dy = 0;
  int64_t cross = 0;
  bool operator==(const SegLine&) const = default;
};

/// False for a seg of no length, which lies on no line.
inline bool LineOfSeg(const Seg& seg, bool either_way, SegLine& line) {
  const bool turned = either_way && !(seg.dx > 0 || (seg.dx == 0 && seg.dy > 0));
  const int32_t divisor = turned ? -std::gcd(seg.dx, seg.dy) : std::gcd(seg.dx, seg.dy);
  if (divisor == 0) return false;
  line = {seg.dx / divisor, seg.dy / divisor, seg.cross / divisor};
  return true;
}

inline uint64_t HashSegLine(const SegLine& line) {
  uint64_t hash = (static_cast<uint64_t>(static_cast<uint32_t>(line.dx)) << 32 | static_cast<uint32_t>(line.dy)) ^
                  static_cast<uint64_t>(line.cross) * 0x9E3779B97F4A7C15ULL;
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9ULL;
  hash ^= hash >> 32;
  return hash;
}

/// The number of no line (a seg of no length).
constexpr uint32_t kNoLine = 0xFFFFFFFF;

/// Numbers for the lines of the segs of tallied lists, one for each line
/// (index 0) and one for each line and its reverse (index 1), so that the
/// segs on an earlier seg's line are found by number.
struct LineNumbers {
  struct Hash {
    size_t operator()(const SegLine& line) const { return static_cast<size_t>(HashSegLine(line)); }
  };
  std::unordered_map<SegLine, uint32_t, Hash> numbers[2];
  std::vector<uint32_t> seen[2];  ///< by number: the last marking that met it
  uint32_t marking = 0;
};

/// The box tree of a list whose tallies were counted, kept down the chain
/// of halves that carry them: a seg that leaves is taken out of it, and a
/// cut seg's piece takes the seg's place (a piece lies within its seg's
/// box, so every box still holds the segs it counts), so that a piece's new
/// line is counted over its half through boxes.
struct ChainIndex {
  SegIndex index;                 ///< its node sector counts are of the segs still in
  std::vector<uint32_t> slot_of;  ///< by place in the list: the index's seg
  std::vector<uint32_t> live;     ///< by node: how many of its segs are still in
  std::vector<uint8_t> out;       ///< by index seg: 1 once it has left
};

/// The tallies of every candidate of one list, in list order.
struct ListTallies {
  /// The list is most of the list it was cut from, short of a few segs:
  /// its candidates are worth counting exactly, for the halves that follow.
  bool wanted = false;
  /// How many lists in a row, down to this one, were each most of the one
  /// they were cut from.
  uint32_t chain = 0;
  bool known = false;  ///< `candidates` holds every candidate's exact tally
  std::vector<CandidateTally> candidates;
  /// Visplane-aware tallies only: the sectors counted, and each candidate's
  /// row of sector tallies (candidate i's starts at i * sectors counted).
  std::shared_ptr<const SectorSlots> slots;
  std::vector<SectorTally> sector_tallies;
  /// The box tree of the list, once counted.
  std::unique_ptr<ChainIndex> chain_index;
  /// Standard tallies only: each candidate's line numbers (one way, either
  /// way), and how many segs are 2 units long or less.
  std::shared_ptr<LineNumbers> lines;
  std::vector<uint32_t> line_numbers[2];
  size_t short_segs = 0;
};

/// The box of the list a chooser is given: the one the tree measured for
/// it, when it did.
inline SegExtents ChooserListBox(const NodeBuild& build, const SegList& list) {
  return build.list_box != nullptr ? *build.list_box : FindExtents(list);
}

/// The most sector tallies a list keeps: past it (many candidates facing
/// many sectors) the visplane-aware chooser counts as it would without them.
constexpr size_t kMostSectorTallies = size_t{1} << 20;

/// The slots of the sectors that the index's segs face.
std::shared_ptr<const SectorSlots> MakeSectorSlots(const SegIndex& index, size_t num_sectors);

/// Counts every candidate of the list exactly through its index, with
/// sector tallies when tallies.slots is set (the index then lists its nodes'
/// sectors), and marks the tallies known. The tallies keep the index.
void CountEveryCandidate(const NodeBuild& build, const SegList& list, SegIndex&& index, ListTallies& tallies);

/// Marks each candidate that lies on the line of an earlier one, as
/// MarkRepeatedLines marks the list, from the known standard tallies.
std::vector<uint8_t> MarkRepeatedLines(ListTallies& tallies);

/// The tallies of one half of a divided list, whose segs came from the
/// places `from` gives (SplitOrigins): the list's own, carried over and
/// used up, when those are known and the half is most of the list; only
/// marked wanted when they are not; none otherwise.
ListTallies CarryTallies(const NodeBuild& build, ListTallies& tallies, const SegList& list, const SegList& half,
                         const std::vector<uint32_t>& from);
