// Exact candidate tallies: counted through a list's box tree, or carried
// from a list to the half of it that holds nearly all of it.
#include "list_tallies.h"

#include <algorithm>
#include <limits>

#include "seg_geometry.h"

namespace {

// A half is carried only when the segs that differ from its list (segs
// gone to the other half or cut, pieces come in) are at most a sixteenth
// of it. The changed segs are indexed by boxes, as a list is: a candidate
// whose line passes clear of a box of them takes the whole box at once, so
// carrying costs each candidate about the boxes its line crosses among the
// changes, where counting it afresh walks every box its line crosses in
// the half. There is no bound on the changes beside that: a damaged map
// whose long lines cross everything, cut by the hundred at each level of
// nearly forty thousand segs, would otherwise fall back to counting every
// candidate afresh after each such cut, eight times slower.
constexpr size_t kChangesPerSeg = 16;

// A list is counted afresh only after this many lists in a row, down to it,
// were each most of the list above: one lopsided cut on an ordinary map
// would pay for a whole count that no half takes further.
constexpr uint32_t kChainToCount = 2;

// Fewer changes than this are put in one by one: an index of them would
// save nothing.
constexpr size_t kChangesToIndex = 8;

// Candidates are handed to the pool in runs of this many, once the work of
// a list is worth spreading.
constexpr size_t kCandidatesPerRun = 256;
constexpr size_t kWorkToSpread = size_t{1} << 16;

// Runs work(begin, end) over the candidates [0, count) in runs, on the
// pool's threads when the work (count times the work of one) is large.
template <typename Work>
void ForEachCandidateRun(ThreadPool* pool, size_t count, size_t work_each, const Work& work) {
  if (count * work_each < kWorkToSpread || PoolThreads(pool) == 0) {
    work(size_t{0}, count);
    return;
  }
  RunLoop(pool, (count + kCandidatesPerRun - 1) / kCandidatesPerRun, [&](size_t run, size_t) {
    const size_t begin = run * kCandidatesPerRun;
    work(begin, std::min(count, begin + kCandidatesPerRun));
  });
}

// The slot of a seg's sector, or -1 when it has none (a bad sidedef).
int32_t SlotOf(const SectorSlots& slots, int32_t sector) {
  if (sector < 0 || static_cast<size_t>(sector) >= slots.slot_of.size()) return -1;
  return slots.slot_of[sector];
}

// Puts q into p's tally (sign 1) or takes it out (sign -1), with q's sector
// row when counted by sector.
template <bool kBySector>
void AddSeg(const LevelData& level, int32_t factor, const Seg& q, const Seg& p, int32_t sign, const SectorSlots* slots,
            CandidateTally& tally, SectorTally* row) {
  const SegClass c = ClassifySegSides(q, p);
  switch (c.side) {
    case SegSide::kSplit:
      tally.cost += sign * SplitCost(level, q, factor);
      tally.splits += sign;
      break;
    case SegSide::kRight:
      tally.right += sign;
      break;
    case SegSide::kLeft:
      tally.left += sign;
      break;
  }
  if constexpr (!kBySector) return;
  if (c.a == 0 && c.b == 0) tally.ontop += sign * static_cast<int64_t>(q.length);
  const int32_t slot = SlotOf(*slots, q.sector);
  if (slot < 0) return;
  SectorTally& sector = row[slot];
  tally.balance -= SectorBalance(sector);
  int32_t& count = c.side == SegSide::kSplit ? sector.cut : c.side == SegSide::kRight ? sector.right : sector.left;
  count += sign;
  tally.balance += SectorBalance(sector);
}

// The box tree's count of one candidate, never given up, with its sector
// tallies when slots are given.
struct ExactCount {
  int64_t cost = 0;
  int64_t splits = 0, right = 0, left = 0;
  int64_t ontop = 0;
  const SectorSlots* slots;
  SectorTally* row;

  void WholeBox(const SegIndex& index, uint32_t node, SegSide side) {
    if (slots == nullptr) return;
    for (uint32_t k = index.sector_begin[node]; k < index.sector_begin[node + 1]; ++k) {
      SectorTally& sector = row[slots->slot_of[index.node_sectors[k]]];
      (side == SegSide::kRight ? sector.right : sector.left) += static_cast<int32_t>(index.node_sector_segs[k]);
    }
  }
  void OneSeg(const SegIndex& index, uint32_t k, const SegClass& c) {
    if (slots == nullptr) return;
    if (c.a == 0 && c.b == 0) ontop += index.segs[k].length;
    const int32_t slot = SlotOf(*slots, index.sectors[k]);
    if (slot < 0) return;
    SectorTally& sector = row[slot];
    ++(c.side == SegSide::kSplit ? sector.cut : c.side == SegSide::kRight ? sector.right : sector.left);
  }
  bool GivesUp(int64_t, int64_t) const { return false; }
};

// A candidate's tally from its exact count; the balance is the caller's.
CandidateTally TallyOf(const ExactCount& count) {
  return {.cost = count.cost,
          .ontop = count.ontop,
          .splits = static_cast<int32_t>(count.splits),
          .right = static_cast<int32_t>(count.right),
          .left = static_cast<int32_t>(count.left)};
}

// Adds `segs` (a negative number takes them out) to one sector's count of
// the given side in a candidate's row, keeping its balance.
void MoveSectorSegs(CandidateTally& tally, SectorTally* row, int32_t slot, SegSide side, int32_t segs) {
  SectorTally& sector = row[slot];
  tally.balance -= SectorBalance(sector);
  (side == SegSide::kSplit ? sector.cut : side == SegSide::kRight ? sector.right : sector.left) += segs;
  tally.balance += SectorBalance(sector);
}

// A box tree count of changed segs, put into a candidate's tally (sign 1)
// or taken out of it (sign -1). The seg counts are gathered and put in at
// the end; the sector rows and the balance change as each box is counted.
struct ChangeCount {
  int64_t cost = 0;
  int64_t splits = 0, right = 0, left = 0;
  int32_t sign;
  const SectorSlots* slots;
  CandidateTally& tally;
  SectorTally* row;

  void MoveSector(int32_t slot, SegSide side, int32_t segs) { MoveSectorSegs(tally, row, slot, side, sign * segs); }
  void WholeBox(const SegIndex& index, uint32_t node, SegSide side) {
    if (slots == nullptr) return;
    for (uint32_t k = index.sector_begin[node]; k < index.sector_begin[node + 1]; ++k) {
      const int32_t slot = SlotOf(*slots, index.node_sectors[k]);
      if (slot >= 0) MoveSector(slot, side, static_cast<int32_t>(index.node_sector_segs[k]));
    }
  }
  void OneSeg(const SegIndex& index, uint32_t k, const SegClass& c) {
    if (slots == nullptr) return;
    if (c.a == 0 && c.b == 0) tally.ontop += sign * static_cast<int64_t>(index.segs[k].length);
    const int32_t slot = SlotOf(*slots, index.sectors[k]);
    if (slot >= 0) MoveSector(slot, c.side, 1);
  }
  bool GivesUp(int64_t, int64_t) const { return false; }
};

// Puts the changed segs of the index into p's tally with the given sign.
void CountChanges(const SegIndex& index, const Seg& p, int32_t sign, const SectorSlots* slots, CandidateTally& tally,
                  SectorTally* row, std::vector<uint32_t>& queue) {
  if (index.nodes.empty()) return;
  ChangeCount count{.sign = sign, .slots = slots, .tally = tally, .row = row};
  CountSegSides(index, p, std::numeric_limits<int64_t>::max(), count, queue);
  tally.cost += sign * count.cost;
  tally.splits += sign * static_cast<int32_t>(count.splits);
  tally.right += sign * static_cast<int32_t>(count.right);
  tally.left += sign * static_cast<int32_t>(count.left);
}

// The box tree of the given segs, with the sectors of its boxes when counted by sector.
void IndexSegs(const NodeBuild& build, const std::vector<const Seg*>& segs, const SectorSlots* slots, SegIndex& index) {
  SegList copies;
  copies.reserve(segs.size());
  for (const Seg* seg : segs) copies.push_back(*seg);
  BuildSegIndex(build.level, copies, build.factor, index);
  if (slots != nullptr) ListNodeSectors(slots->slot_of.size(), index);
}

// The line numbers of a seg, new numbers given to new lines.
void NumberLines(LineNumbers& lines, const Seg& seg, uint32_t& one_way, uint32_t& either_way) {
  uint32_t* numbers[2] = {&one_way, &either_way};
  for (int either = 0; either < 2; ++either) {
    SegLine line;
    if (!LineOfSeg(seg, either == 1, line)) {
      *numbers[either] = kNoLine;
      continue;
    }
    auto& table = lines.numbers[either];
    *numbers[either] = table.emplace(line, static_cast<uint32_t>(table.size())).first->second;
  }
}

// Takes index seg k out of the chain's boxes: every box that holds it
// counts one seg fewer, and one fewer of its sector where boxes list them.
void TakeOutOfChain(ChainIndex& chain, uint32_t k) {
  SegIndex& index = chain.index;
  chain.out[k] = 1;
  const int32_t sector = index.sectors[k];
  const bool by_sector = !index.sector_begin.empty();
  uint32_t at = 0;
  while (true) {
    --chain.live[at];
    if (by_sector) {
      for (uint32_t e = index.sector_begin[at]; e < index.sector_begin[at + 1]; ++e) {
        if (index.node_sectors[e] == sector) {
          --index.node_sector_segs[e];
          break;
        }
      }
    }
    if (at >= index.first_leaf) break;
    at = k < index.nodes[2 * at + 1].end ? 2 * at + 1 : 2 * at + 2;
  }
}

// Counts p's line over the segs still in the chain's boxes, as
// CountSegSides counts a list, never giving up.
void CountChainSegSides(const ChainIndex& chain, const Seg& p, ExactCount& tally, std::vector<uint32_t>& queue) {
  const SegIndex& index = chain.index;
  queue.clear();
  queue.push_back(0);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t at = queue[head];
    if (chain.live[at] == 0) continue;
    const SegIndexNode& node = index.nodes[at];
    const SideRange range = BoxSideRange(node.box, p);
    if (range.least > 0) {
      tally.right += chain.live[at];
      tally.WholeBox(index, at, SegSide::kRight);
    } else if (range.greatest < 0) {
      tally.left += chain.live[at];
      tally.WholeBox(index, at, SegSide::kLeft);
    } else if (at < index.first_leaf) {
      queue.push_back(2 * at + 1);
      queue.push_back(2 * at + 2);
    } else {
      for (uint32_t k = node.begin; k < node.end; ++k) {
        if (chain.out[k] != 0) continue;
        const IndexedSeg& q = index.segs[k];
        const SegClass c = ClassifySegEnds(q.x1, q.y1, q.x2, q.y2, q.length, p);
        switch (c.side) {
          case SegSide::kSplit:
            tally.cost += index.split_costs[k];
            ++tally.splits;
            break;
          case SegSide::kRight:
            ++tally.right;
            break;
          case SegSide::kLeft:
            ++tally.left;
            break;
        }
        tally.OneSeg(index, k, c);
      }
    }
  }
}

// Brings the chain's boxes from the list to its half: a cut seg's piece
// takes the seg's place, every other seg the half lacks is taken out.
void CarryChainIndex(ChainIndex& chain, const SegList& list, const SegList& half, const std::vector<uint32_t>& from) {
  std::vector<uint8_t> stays(list.size(), 0);
  std::vector<uint32_t> slot_of(half.size());
  for (size_t j = 0; j < half.size(); ++j) {
    const uint32_t place = from[j] & ~SplitOrigins::kCutPiece;
    const uint32_t k = chain.slot_of[place];
    slot_of[j] = k;
    stays[place] = 1;
    if ((from[j] & SplitOrigins::kCutPiece) != 0) {
      const Seg& piece = half[j];
      chain.index.segs[k] = {piece.x1, piece.y1, piece.x2, piece.y2, piece.length};
    }
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (stays[i] == 0) TakeOutOfChain(chain, chain.slot_of[i]);
  }
  chain.slot_of = std::move(slot_of);
}

// What the changes between a list and its half come to, taken together.
struct ChangeSummary {
  SegBox box{};     ///< of every changed seg
  int32_t net = 0;  ///< pieces less gone segs
  /// By sector slot, when counted by sector: pieces less gone segs, where not 0.
  std::vector<std::pair<int32_t, int32_t>> sector_nets;
};

ChangeSummary SummariseChanges(const std::vector<const Seg*>& gone, const std::vector<const Seg*>& pieces,
                               const SectorSlots* slots) {
  ChangeSummary summary;
  summary.box = {INT16_MAX, INT16_MAX, INT16_MIN, INT16_MIN};
  std::vector<std::pair<int32_t, int32_t>> nets;
  for (const auto& [segs, sign] : {std::pair{&gone, -1}, std::pair{&pieces, 1}}) {
    for (const Seg* q : *segs) {
      summary.box.min_x = std::min({summary.box.min_x, q->x1, q->x2});
      summary.box.min_y = std::min({summary.box.min_y, q->y1, q->y2});
      summary.box.max_x = std::max({summary.box.max_x, q->x1, q->x2});
      summary.box.max_y = std::max({summary.box.max_y, q->y1, q->y2});
      summary.net += sign;
      if (slots == nullptr) continue;
      const int32_t slot = SlotOf(*slots, q->sector);
      if (slot >= 0) nets.push_back({slot, sign});
    }
  }
  std::sort(nets.begin(), nets.end());
  for (const auto& [slot, sign] : nets) {
    if (summary.sector_nets.empty() || summary.sector_nets.back().first != slot)
      summary.sector_nets.push_back({slot, 0});
    summary.sector_nets.back().second += sign;
  }
  std::erase_if(summary.sector_nets, [](const auto& net) { return net.second == 0; });
  return summary;
}

}  // namespace

std::vector<uint8_t> MarkRepeatedLines(ListTallies& tallies) {
  // A line and its reverse count as one unless a short seg can tell them apart.
  const int either = tallies.short_segs == 0 ? 1 : 0;
  LineNumbers& lines = *tallies.lines;
  std::vector<uint32_t>& seen = lines.seen[either];
  if (seen.size() < lines.numbers[either].size()) seen.resize(lines.numbers[either].size(), lines.marking);
  if (++lines.marking == 0) {
    for (uint32_t& marking : seen) marking = 0;
    lines.marking = 1;
  }
  const std::vector<uint32_t>& numbers = tallies.line_numbers[either];
  std::vector<uint8_t> repeated(numbers.size(), 0);
  for (size_t i = 0; i < numbers.size(); ++i) {
    const uint32_t number = numbers[i];
    if (number == kNoLine) continue;
    repeated[i] = seen[number] == lines.marking;
    seen[number] = lines.marking;
  }
  return repeated;
}

std::shared_ptr<const SectorSlots> MakeSectorSlots(const SegIndex& index, size_t num_sectors) {
  auto slots = std::make_shared<SectorSlots>();
  slots->slot_of.assign(num_sectors, -1);
  if (index.nodes.empty()) return slots;
  // The root lists every sector the list's segs face.
  for (uint32_t k = index.sector_begin[0]; k < index.sector_begin[1]; ++k) {
    slots->slot_of[index.node_sectors[k]] = static_cast<int32_t>(slots->sectors.size());
    slots->sectors.push_back(index.node_sectors[k]);
  }
  return slots;
}

void CountEveryCandidate(const NodeBuild& build, const SegList& list, SegIndex&& index, ListTallies& tallies) {
  const SectorSlots* slots = tallies.slots.get();
  const size_t width = slots != nullptr ? slots->sectors.size() : 0;
  tallies.candidates.assign(list.size(), CandidateTally{});
  tallies.sector_tallies.assign(list.size() * width, SectorTally{});
  ForEachCandidateRun(build.pool, list.size(), list.size(), [&](size_t begin, size_t end) {
    std::vector<uint32_t> queue;
    for (size_t i = begin; i < end; ++i) {
      SectorTally* row = tallies.sector_tallies.data() + i * width;
      ExactCount count{.slots = slots, .row = row};
      CountSegSides(index, list[i], std::numeric_limits<int64_t>::max(), count, queue);
      CandidateTally& tally = tallies.candidates[i];
      tally = TallyOf(count);
      for (size_t s = 0; s < width; ++s) tally.balance += SectorBalance(row[s]);
    }
  });
  if (slots == nullptr) {
    tallies.lines = std::make_shared<LineNumbers>();
    tallies.short_segs = 0;
    for (auto& numbers : tallies.line_numbers) numbers.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      NumberLines(*tallies.lines, list[i], tallies.line_numbers[0][i], tallies.line_numbers[1][i]);
      tallies.short_segs += list[i].length <= 2;
    }
  }
  auto chain = std::make_unique<ChainIndex>();
  chain->slot_of.resize(list.size());
  for (uint32_t k = 0; k < index.positions.size(); ++k) chain->slot_of[index.positions[k]] = k;
  chain->live.resize(index.nodes.size());
  for (size_t at = 0; at < index.nodes.size(); ++at) chain->live[at] = index.nodes[at].end - index.nodes[at].begin;
  chain->out.assign(index.segs.size(), 0);
  chain->index = std::move(index);
  tallies.chain_index = std::move(chain);
  tallies.known = true;
  tallies.wanted = false;
}

ListTallies CarryTallies(const NodeBuild& build, ListTallies& tallies, const SegList& list, const SegList& half,
                         const std::vector<uint32_t>& from) {
  ListTallies carried;
  if (half.size() < build.tallied_lists) return carried;
  // The segs of the list the half holds whole; the others left it. The
  // half keeps the list's order, each cut seg giving it one piece in its
  // place, so its places come from ever later places of the list.
  std::vector<uint8_t> kept(list.size(), 0);
  std::vector<const Seg*> pieces;
  int64_t last_place = -1;
  for (size_t j = 0; j < half.size(); ++j) {
    const uint32_t place = from[j] & ~SplitOrigins::kCutPiece;
    if (static_cast<int64_t>(place) <= last_place) return carried;  // a seg moved out of order
    last_place = place;
    if ((from[j] & SplitOrigins::kCutPiece) != 0) {
      pieces.push_back(&half[j]);
    } else {
      kept[place] = 1;
    }
  }
  std::vector<const Seg*> gone;
  for (size_t i = 0; i < list.size(); ++i) {
    if (kept[i] == 0) gone.push_back(&list[i]);
  }
  const size_t changes = gone.size() + pieces.size();
  if (kChangesPerSeg * changes > half.size()) return carried;
  if (!tallies.known) {
    carried.chain = tallies.chain + 1;
    carried.wanted = carried.chain >= kChainToCount;
    return carried;
  }
  // The list's tallies become the half's, gathered in place: place j takes
  // what was at place from[j], which is never before j.
  carried = std::move(tallies);
  tallies = ListTallies{};
  const SectorSlots* slots = carried.slots.get();
  const size_t width = slots != nullptr ? slots->sectors.size() : 0;
  for (size_t j = 0; j < half.size(); ++j) {
    const uint32_t place = from[j] & ~SplitOrigins::kCutPiece;
    if ((from[j] & SplitOrigins::kCutPiece) != 0) {
      carried.candidates[j] = CandidateTally{};
      std::fill_n(carried.sector_tallies.data() + j * width, width, SectorTally{});
    } else if (place != j) {
      carried.candidates[j] = carried.candidates[place];
      std::copy_n(carried.sector_tallies.data() + place * width, width, carried.sector_tallies.data() + j * width);
    }
  }
  carried.candidates.resize(half.size());
  carried.sector_tallies.resize(half.size() * width);
  const LevelData& level = build.level;
  const int32_t factor = build.factor;
  const bool indexed = changes >= kChangesToIndex;
  SegIndex gone_index, piece_index;
  if (indexed) {
    IndexSegs(build, gone, slots, gone_index);
    IndexSegs(build, pieces, slots, piece_index);
  }
  // All changes at once: a candidate whose line passes clear of their box
  // gets every piece and loses every gone seg on that one side, each
  // sector's row by what came in less what left.
  const ChangeSummary summary = SummariseChanges(gone, pieces, slots);
  ChainIndex& chain = *carried.chain_index;
  CarryChainIndex(chain, list, half, from);
  auto carry = [&]<bool kBySector>(size_t begin, size_t end) {
    std::vector<uint32_t> queue;
    for (size_t j = begin; j < end; ++j) {
      const Seg& p = half[j];
      CandidateTally& tally = carried.candidates[j];
      SectorTally* row = carried.sector_tallies.data() + j * width;
      if ((from[j] & SplitOrigins::kCutPiece) != 0) {
        // A piece's line is new: it is counted over the whole half.
        ExactCount count{.slots = slots, .row = row};
        CountChainSegSides(chain, p, count, queue);
        tally = TallyOf(count);
        for (size_t s = 0; s < width; ++s) tally.balance += SectorBalance(row[s]);
        continue;
      }
      if (changes != 0) {
        const SideRange range = BoxSideRange(summary.box, p);
        if (range.least > 0 || range.greatest < 0) {
          const SegSide side = range.least > 0 ? SegSide::kRight : SegSide::kLeft;
          (side == SegSide::kRight ? tally.right : tally.left) += summary.net;
          if constexpr (kBySector) {
            for (const auto& [slot, net] : summary.sector_nets) MoveSectorSegs(tally, row, slot, side, net);
          }
          continue;
        }
      }
      if (indexed) {
        CountChanges(gone_index, p, -1, slots, tally, row, queue);
        CountChanges(piece_index, p, 1, slots, tally, row, queue);
        continue;
      }
      for (const Seg* q : gone) AddSeg<kBySector>(level, factor, *q, p, -1, slots, tally, row);
      for (const Seg* q : pieces) AddSeg<kBySector>(level, factor, *q, p, 1, slots, tally, row);
    }
  };
  ForEachCandidateRun(build.pool, half.size(), changes, [&](size_t begin, size_t end) {
    if (slots != nullptr) {
      carry.template operator()<true>(begin, end);
    } else {
      carry.template operator()<false>(begin, end);
    }
  });
  if (carried.lines) {
    for (const Seg* q : gone) carried.short_segs -= q->length <= 2;
    for (const Seg* q : pieces) carried.short_segs += q->length <= 2;
    for (size_t j = 0; j < half.size(); ++j) {
      for (auto& numbers : carried.line_numbers) numbers[j] = numbers[from[j] & ~SplitOrigins::kCutPiece];
      if ((from[j] & SplitOrigins::kCutPiece) != 0) {
        NumberLines(*carried.lines, half[j], carried.line_numbers[0][j], carried.line_numbers[1][j]);
      }
    }
    for (auto& numbers : carried.line_numbers) numbers.resize(half.size());
  }
  return carried;
}
