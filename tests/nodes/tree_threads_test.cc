// The two halves of a large list are built on worker threads at once. The
// tables, the tree, the spinner calls and the fatal error that ends a build
// must be those of a build on one thread, however the halves' work
// interleaves.
#include <random>
#include <string>
#include <vector>

#include "map_fixture.h"

namespace {

// What a build leaves behind, to compare builds by.
struct BuildResult {
  std::string fatal;
  size_t ticks = 0;
  size_t nodes = 0;
  std::vector<uint8_t> vertices, segs, subsectors, node_records;  ///< the lumps' bytes
};

class TreeThreadsTest : public NodeMapTest {
 protected:
  // A map of random lines in all directions, so that partitions cut many of
  // them, in rooms of a few sectors.
  void RandomMap(uint32_t seed, size_t lines) {
    Reset();
    std::mt19937 random(seed);
    auto in = [&](int lo, int hi) { return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random)); };
    for (int i = 0; i < 8; ++i) AddSector(level);
    while (level.linedefs.size() < lines) {
      const int16_t x1 = in(-3000, 3000), y1 = in(-3000, 3000);
      const int16_t x2 = static_cast<int16_t>(x1 + in(-80, 80)), y2 = static_cast<int16_t>(y1 + in(-80, 80));
      if (x1 == x2 && y1 == y2) continue;
      AddLine(level, x1, y1, x2, y2, in(0, 7), in(0, 2) == 0 ? in(0, 7) : kNoSector);
    }
  }

  // Builds the map's tree with the given pool and chooser.
  BuildResult Build(ThreadPool* pool, PartitionChooser chooser) {
    LevelData map = level;
    Console keeping;
    keeping.keep = true;
    NodeBuild tree{map, keeping, 17, chooser, std::vector<uint8_t>(map.sectors.size(), 0), pool};
    testing::internal::CaptureStdout();
    SegList segs = MakeSegs(map, keeping);
    testing::internal::GetCapturedStdout();
    BuildResult result;
    std::unique_ptr<Node> root;
    result.fatal = FatalText([&] { root = BuildNode(tree, segs); });
    for (const ConsolePiece& piece : keeping.pieces) {
      if (piece.kind == ConsolePiece::kTicks) result.ticks += piece.amount;
    }
    if (!root) return result;
    const std::vector<NodeRecord> records = WriteNodeRecords(*root);
    result.nodes = records.size();
    result.vertices = EncodeVertices(map.vertices);
    result.segs = EncodeSegs(map.segs);
    result.subsectors = EncodeSubsectors(map.subsectors);
    result.node_records = EncodeNodes(records);
    return result;
  }

  // Builds with each of the choosers, without a pool and with pools of 1, 2
  // and 3 workers, and expects the same of each.
  void ExpectSameOnEveryPool(const std::vector<PartitionChooser>& choosers, const std::string& what) {
    for (const PartitionChooser chooser : choosers) {
      const std::string name = std::string(chooser == PickPartitionVisplane ? "visplane-aware, " : "standard, ") + what;
      const BuildResult alone = Build(nullptr, chooser);
      for (const size_t threads : {1, 2, 3}) {
        auto pool = StartThreadPool(threads, size_t{64} << 20);
        const BuildResult spread = Build(pool.get(), chooser);
        const std::string where = name + ", " + std::to_string(threads) + " workers";
        EXPECT_EQ(spread.fatal, alone.fatal) << where;
        EXPECT_EQ(spread.ticks, alone.ticks) << where;
        EXPECT_TRUE(spread.vertices == alone.vertices) << where;
        EXPECT_TRUE(spread.segs == alone.segs) << where;
        EXPECT_TRUE(spread.subsectors == alone.subsectors) << where;
        EXPECT_TRUE(spread.node_records == alone.node_records) << where;
      }
    }
  }
};

TEST_F(TreeThreadsTest, SameTablesOnEveryPool) {
  for (const uint32_t seed : {1u, 2u}) {
    RandomMap(seed, 1500);
    ExpectSameOnEveryPool({PickPartition, PickPartitionVisplane}, "seed " + std::to_string(seed));
  }
}

// A list long enough to be divided in runs on the pool, by partitions whose
// seg lies in the first, a middle and the last run, and by a line beside the
// map that leaves one side empty, so that the partition seg must move
// across: halves, origins and cut vertices equal one pass's.
TEST_F(TreeThreadsTest, LargeListDividedInRunsAsInOnePass) {
  RandomMap(4, 7000);
  AddLine(level, 4000, 4000, 4000, -4000, 0, kNoSector);  // every seg, its own too, on its right
  Console quiet;
  testing::internal::CaptureStdout();
  const SegList list = MakeSegs(level, quiet);
  testing::internal::GetCapturedStdout();
  ASSERT_GE(list.size(), 9000u);  // more than two runs' worth
  auto same = [](const SegList& a, const SegList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      const Seg &x = a[i], &y = b[i];
      if (x.start != y.start || x.end != y.end || x.angle != y.angle || x.linedef != y.linedef || x.flip != y.flip ||
          x.offset != y.offset || x.x1 != y.x1 || x.y1 != y.y1 || x.x2 != y.x2 || x.y2 != y.y2 || x.cross != y.cross ||
          x.length != y.length || x.sector != y.sector) {
        return false;
      }
    }
    return true;
  };
  auto pool = StartThreadPool(3, size_t{64} << 20);
  for (const size_t p : {size_t{5}, list.size() / 2, list.size() - 2, list.size() - 1}) {
    SCOPED_TRACE(p);
    TreeTables one, runs;
    one.vertices_before = runs.vertices_before = level.vertices.size() + 7;
    SegList one_right, one_left, runs_right, runs_left;
    SplitOrigins one_origins, runs_origins;
    SplitBoxes one_boxes, runs_boxes;
    const int at = static_cast<int>(p);
    SplitSegListByLine(level, one, list, at, list[p], one_right, one_left, &one_origins, nullptr, &one_boxes);
    SplitSegListByLine(level, runs, list, at, list[p], runs_right, runs_left, &runs_origins, pool.get(), &runs_boxes);
    EXPECT_FALSE(one_right.empty() || one_left.empty());
    // The boxes measured while dividing are those of the halves.
    auto same_box = [](const SegExtents& a, const SegExtents& b) {
      return a.min_x == b.min_x && a.max_x == b.max_x && a.min_y == b.min_y && a.max_y == b.max_y;
    };
    EXPECT_TRUE(same_box(one_boxes.right, FindExtents(one_right)));
    EXPECT_TRUE(same_box(one_boxes.left, FindExtents(one_left)));
    EXPECT_TRUE(same_box(runs_boxes.right, FindExtents(runs_right)));
    EXPECT_TRUE(same_box(runs_boxes.left, FindExtents(runs_left)));
    EXPECT_TRUE(same(runs_right, one_right));
    EXPECT_TRUE(same(runs_left, one_left));
    EXPECT_EQ(runs_origins.right, one_origins.right);
    EXPECT_EQ(runs_origins.left, one_origins.left);
    ASSERT_EQ(runs.vertices.size(), one.vertices.size());
    for (size_t v = 0; v < one.vertices.size(); ++v) {
      EXPECT_EQ(runs.vertices[v].x, one.vertices[v].x);
      EXPECT_EQ(runs.vertices[v].y, one.vertices[v].y);
    }
    if (p < list.size() - 2) {
      EXPECT_GT(one.vertices.size(), 0u);
    }
  }
}

// Two linedefs whose small lists end a build (none: 0xFFFF), set before it.
uint16_t failing_linedefs[2] = {0xFFFF, 0xFFFF};

// The standard chooser, except that a list of at most 300 segs that holds a
// seg of a failing linedef ends the build, as a check of a list's own work
// would, with a message that names the linedef.
int FailingChooser(NodeBuild& build, const SegList& list) {
  if (list.size() <= 300) {
    for (const Seg& seg : list) {
      for (const uint16_t linedef : failing_linedefs) {
        if (seg.linedef == linedef) FatalError("Map %s fails at linedef %u", build.level.map_name, linedef);
      }
    }
  }
  return PickPartition(build, list);
}

// Of two failing places, one thread meets one first. On more threads the
// other may be met first, in the right half of a node while its left half
// is still being built; the error and the spinner calls before it must
// still be those of one thread.
TEST_F(TreeThreadsTest, FirstFatalErrorOfOneThread) {
  RandomMap(3, 1500);
  const int lines = static_cast<int>(level.linedefs.size());
  const int pairs[][2] = {{lines / 8, lines * 7 / 8},
                          {lines * 7 / 8, lines / 8},
                          {lines / 3, lines / 2},
                          {lines / 2, 0xFFFF},
                          {lines - 1, 0xFFFF}};
  for (const auto& pair : pairs) {
    failing_linedefs[0] = static_cast<uint16_t>(pair[0]);
    failing_linedefs[1] = static_cast<uint16_t>(pair[1]);
    ExpectSameOnEveryPool({FailingChooser},
                          "failing at linedefs " + std::to_string(pair[0]) + " and " + std::to_string(pair[1]));
    EXPECT_NE(Build(nullptr, FailingChooser).fatal, "");
  }
  failing_linedefs[0] = failing_linedefs[1] = 0xFFFF;
}

}  // namespace
