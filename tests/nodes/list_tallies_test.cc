// Exact candidate tallies carried down a deep tree: each carried count must be
// what counting the half afresh gives, whatever cut the list, and a tree
// built with tallies carried must be the tree built without them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "list_tallies.h"
#include "map_fixture.h"
#include "seg_geometry.h"
#include "seg_index.h"

namespace {

class ListTalliesTest : public NodeMapTest {
 protected:
  // A wall wound outwards from the middle of a square room, its turns about
  // 34 units apart: most lines cut several turns, so the best partitions
  // peel a few segs off at a time. Every ninth stretch is two-sided, every
  // thirteenth tagged room over room, the sides face three sectors in turn,
  // and one side faces a sector the map lacks. The room reaches `half` units
  // from the origin each way and the spiral's middle lies `shift` units right
  // of it.
  void Spiral(int lines, int16_t half = 2048, int shift = 0) {
    for (int i = 0; i < 3; ++i) AddSector(level);
    const int16_t h = half;
    AddRoom(level,
            {{static_cast<int16_t>(-h), static_cast<int16_t>(-h)},
             {static_cast<int16_t>(-h), h},
             {h, h},
             {h, static_cast<int16_t>(-h)}},
            0);
    auto point = [shift](int k) {
      const double r = 24 + 1.9 * k, angle = 0.35 * k;
      return ::Vertex{static_cast<int16_t>(shift + std::lround(r * std::cos(angle))),
                      static_cast<int16_t>(std::lround(r * std::sin(angle)))};
    };
    int16_t from = AddVertex(level, point(0).x, point(0).y);
    for (int k = 0; k < lines; ++k) {
      const int16_t to = AddVertex(level, point(k + 1).x, point(k + 1).y);
      const int16_t right = AddSide(level, k == 50 ? 999 : static_cast<int16_t>(k % 3), "STARTAN3");
      const int16_t left = k % 9 == 4 ? AddSide(level, static_cast<int16_t>((k + 1) % 3)) : int16_t{-1};
      AddLinedef(level, from, to, right, left, 0, k % 13 == 6 ? 900 : 0);
      from = to;
    }
  }

  // Each candidate of the list counted against every seg, as the tallies
  // must count it; with sector rows over the slots when they are given.
  void ExpectPlainCounts(const SegList& list, const ListTallies& tallies, const std::string& where) {
    const SectorSlots* slots = tallies.slots.get();
    const size_t width = slots != nullptr ? slots->sectors.size() : 0;
    ASSERT_TRUE(tallies.known) << where;
    ASSERT_EQ(tallies.candidates.size(), list.size()) << where;
    ASSERT_EQ(tallies.sector_tallies.size(), list.size() * width) << where;
    for (size_t i = 0; i < list.size(); ++i) {
      CandidateTally expected;
      std::vector<SectorTally> row(width);
      for (const Seg& q : list) {
        const SegClass c = ClassifySegSides(q, list[i]);
        if (c.side == SegSide::kSplit) {
          expected.cost += SplitCost(level, q, build.factor);
          ++expected.splits;
        }
        expected.right += c.side == SegSide::kRight;
        expected.left += c.side == SegSide::kLeft;
        if (slots == nullptr) continue;
        if (c.a == 0 && c.b == 0) expected.ontop += q.length;
        if (q.sector < 0 || static_cast<size_t>(q.sector) >= level.sectors.size()) continue;
        SectorTally& sector = row[slots->slot_of[q.sector]];
        ++(c.side == SegSide::kSplit ? sector.cut : c.side == SegSide::kRight ? sector.right : sector.left);
      }
      for (const SectorTally& sector : row) {
        const bool left_only = sector.left > 0 && sector.right == 0 && sector.cut == 0;
        const bool right_only = sector.right > 0 && sector.left == 0 && sector.cut == 0;
        expected.balance += left_only - right_only;
      }
      const CandidateTally& got = tallies.candidates[i];
      const std::string what = where + ", candidate " + std::to_string(i);
      EXPECT_EQ(got.cost, expected.cost) << what;
      EXPECT_EQ(got.splits, expected.splits) << what;
      EXPECT_EQ(got.right, expected.right) << what;
      EXPECT_EQ(got.left, expected.left) << what;
      EXPECT_EQ(got.ontop, expected.ontop) << what;
      EXPECT_EQ(got.balance, expected.balance) << what;
      for (size_t s = 0; s < width; ++s) {
        const SectorTally& sector = tallies.sector_tallies[i * width + s];
        EXPECT_TRUE(sector.left == row[s].left && sector.right == row[s].right && sector.cut == row[s].cut)
            << what << ", sector slot " << s;
      }
    }
    ExpectChainIndexHolds(list, tallies, where);
  }

  // The box tree kept with the tallies holds the list's segs and no other:
  // each seg at its slot, every other slot taken out, and the root counting
  // the list's segs, and of each sector those the list has.
  void ExpectChainIndexHolds(const SegList& list, const ListTallies& tallies, const std::string& where) {
    ASSERT_TRUE(tallies.chain_index != nullptr) << where;
    const ChainIndex& chain = *tallies.chain_index;
    ASSERT_EQ(chain.slot_of.size(), list.size()) << where;
    std::vector<uint8_t> held(chain.out.size(), 0);
    for (size_t j = 0; j < list.size(); ++j) {
      const uint32_t k = chain.slot_of[j];
      const IndexedSeg& q = chain.index.segs[k];
      EXPECT_TRUE(chain.out[k] == 0 && q.x1 == list[j].x1 && q.y1 == list[j].y1 && q.x2 == list[j].x2 &&
                  q.y2 == list[j].y2 && q.length == list[j].length)
          << where << ", seg " << j;
      held[k] = 1;
    }
    for (size_t k = 0; k < held.size(); ++k) EXPECT_EQ(chain.out[k], 1 - held[k]) << where << ", index seg " << k;
    EXPECT_EQ(chain.live[0], list.size()) << where;
    if (chain.index.sector_begin.empty()) return;
    for (uint32_t e = chain.index.sector_begin[0]; e < chain.index.sector_begin[1]; ++e) {
      const int32_t sector = chain.index.node_sectors[e];
      const auto facing = std::count_if(list.begin(), list.end(), [&](const Seg& q) { return q.sector == sector; });
      EXPECT_EQ(chain.index.node_sector_segs[e], static_cast<uint32_t>(facing)) << where << ", sector " << sector;
    }
  }
};

// Down a chain of halves, each cut off by a line that leaves a few segs on
// its other side, every other one also cutting segs into pieces. The halves
// differ from their lists by a few segs, put in one by one; by more, put in
// through boxes of their own; and by many pieces, counted over the half's
// boxes.
TEST_F(ListTalliesTest, CarriedTalliesAreThoseOfAPlainCount) {
  struct Case {
    int lines;
    int64_t least_off;     ///< segs left on the smaller side, cut ones counted
    int64_t least_splits;  ///< cuts on odd levels
    size_t least_changes;  ///< on some level, segs gone and pieces come
    size_t least_pieces;   ///< on some level
  };
  for (const Case& test : {Case{160, 1, 1, 1, 1}, Case{700, 12, 1, 12, 1}, Case{1500, 40, 36, 72, 36}}) {
    Reset();
    Spiral(test.lines);
    for (const bool by_sector : {false, true}) {
      SegList list = Segs();
      build.tallied_lists = 1;
      TreeTables tables;
      tables.vertices_before = level.vertices.size();
      SegIndex index;
      BuildSegIndex(level, list, build.factor, index);
      ListNodeSectors(level.sectors.size(), index);
      ListTallies tallies;
      if (by_sector) tallies.slots = MakeSectorSlots(index, level.sectors.size());
      CountEveryCandidate(build, list, std::move(index), tallies);
      const std::string mode =
          std::string(by_sector ? "by sector" : "standard") + ", " + std::to_string(test.lines) + " lines";
      ExpectPlainCounts(list, tallies, mode + ", whole list");
      int levels = 0, pieces = 0;
      size_t most_changes = 0, most_pieces = 0;
      for (; list.size() > 40; ++levels) {
        // The candidate that leaves fewest segs on its smaller side, cut ones
        // counted, but no fewer than the case asks; on odd levels only
        // candidates that cut enough segs.
        int p = -1;
        int64_t fewest = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < list.size(); ++i) {
          const CandidateTally& t = tallies.candidates[i];
          const int64_t off = std::min(t.right, t.left) + t.splits;
          if (off < test.least_off || (levels % 2 == 1 && t.splits < test.least_splits) || off >= fewest) continue;
          fewest = off;
          p = static_cast<int>(i);
        }
        if (p < 0) break;
        SegList right, left;
        SplitOrigins origins;
        SplitSegListByLine(level, tables, list, p, list[p], right, left, &origins);
        const bool right_is_most = right.size() >= left.size();
        SegList& half = right_is_most ? right : left;
        const std::vector<uint32_t>& from = right_is_most ? origins.right : origins.left;
        size_t level_pieces = 0;
        for (const uint32_t origin : from) level_pieces += (origin & SplitOrigins::kCutPiece) != 0;
        pieces += static_cast<int>(level_pieces);
        const size_t list_size = list.size();
        ListTallies carried = CarryTallies(build, tallies, list, half, from);
        if (!carried.known) break;
        ExpectPlainCounts(half, carried, mode + ", level " + std::to_string(levels + 1));
        most_pieces = std::max(most_pieces, level_pieces);
        most_changes = std::max(most_changes, list_size + 2 * level_pieces - half.size());
        list = std::move(half);
        tallies = std::move(carried);
      }
      EXPECT_GE(levels, test.lines == 160 ? 20 : 4) << mode;
      EXPECT_GE(pieces, 5) << mode;
      EXPECT_GE(most_changes, test.least_changes) << mode;
      EXPECT_GE(most_pieces, test.least_pieces) << mode;
    }
  }
}

// Chooser calls that were given known tallies, counted by these wrappers.
size_t calls_with_tallies = 0;

int CountingPickPartition(NodeBuild& build, const SegList& list) {
  if (build.tallies != nullptr && build.tallies->known) ++calls_with_tallies;
  return PickPartition(build, list);
}
int CountingPickPartitionVisplane(NodeBuild& build, const SegList& list) {
  if (build.tallies != nullptr && build.tallies->known) ++calls_with_tallies;
  return PickPartitionVisplane(build, list);
}

// The tables of a whole build, to compare builds by.
std::vector<std::vector<uint8_t>> BuildTables(LevelData map, PartitionChooser chooser, ThreadPool* pool,
                                              size_t tallied_lists) {
  Console console;
  console.spinner = false;
  NodeBuild tree{map, console, 17, chooser, std::vector<uint8_t>(map.sectors.size(), 0), pool};
  tree.tallied_lists = tallied_lists;
  testing::internal::CaptureStdout();
  SegList segs = MakeSegs(map, console);
  testing::internal::GetCapturedStdout();
  std::unique_ptr<Node> root = BuildNode(tree, segs);
  if (!root) return {};
  return {EncodeVertices(map.vertices), EncodeSegs(map.segs), EncodeSubsectors(map.subsectors),
          EncodeNodes(WriteNodeRecords(*root))};
}

TEST_F(ListTalliesTest, TreeIsTheSameWithTalliesCarried) {
  auto pool = StartThreadPool(2, size_t{64} << 20);
  // Also in a room 64000 units wide with the spiral near its right-hand
  // wall, where the lines that the engine would misread somewhere in the
  // room are passed over.
  for (const bool wide : {false, true}) {
    Reset();
    if (wide) {
      Spiral(700, 32000, 29000);
    } else {
      Spiral(700);
    }
    for (const PartitionChooser chooser : {CountingPickPartition, CountingPickPartitionVisplane}) {
      const std::string name =
          std::string(chooser == CountingPickPartition ? "standard" : "visplane-aware") + (wide ? ", wide" : "");
      const auto plain = BuildTables(level, chooser, nullptr, std::numeric_limits<size_t>::max());
      ASSERT_FALSE(plain.empty()) << name;
      for (ThreadPool* threads : {static_cast<ThreadPool*>(nullptr), pool.get()}) {
        calls_with_tallies = 0;
        EXPECT_TRUE(BuildTables(level, chooser, threads, 16) == plain) << name << (threads ? ", 2 workers" : "");
        EXPECT_GE(calls_with_tallies, 100u) << name;
      }
    }
  }
}

// The origins of a divided list: a cut seg's pieces on both sides, and a
// partition with nothing on its left sent there alone.
TEST_F(ListTalliesTest, OriginsNameWhereEachSegCameFrom) {
  const int16_t s = AddSector(level);
  AddRoom(level, {{0, 0}, {0, 64}, {64, 64}, {64, 0}}, s);
  TreeTables tables;
  tables.vertices_before = level.vertices.size();
  const SegList room = Segs();
  SegList right, left;
  SplitOrigins origins;
  SplitSegListByLine(level, tables, room, 1, room[1], right, left, &origins);
  EXPECT_EQ(origins.right, (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_EQ(origins.left, (std::vector<uint32_t>{1}));
  // A line from the room's middle cuts the walls at x 0 and x 64.
  SegList cut = room;
  cut.push_back(GeometrySeg(32, 32, 32, 40));
  cut.back().linedef = 0;
  cut.back().sector = s;
  SplitSegListByLine(level, tables, cut, 4, GeometrySeg(32, 32, 40, 32), right, left, &origins);
  ASSERT_EQ(origins.right.size(), right.size());
  ASSERT_EQ(origins.left.size(), left.size());
  const uint32_t piece = SplitOrigins::kCutPiece;
  EXPECT_EQ(origins.right, (std::vector<uint32_t>{0 | piece, 2 | piece, 3}));
  EXPECT_EQ(origins.left, (std::vector<uint32_t>{0 | piece, 1, 2 | piece, 4}));
}

}  // namespace
