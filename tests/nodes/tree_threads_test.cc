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

class TreeThreadsTest : public MapTest {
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

  // Builds the map's tree with the given pool, after padding the vertex
  // table and the node count so that only the given numbers of split
  // vertices and nodes fit.
  BuildResult Build(ThreadPool* pool, PartitionChooser chooser, size_t vertices_left, int32_t nodes_left) {
    LevelData map = level;
    if (map.vertices.size() < 65536 - vertices_left) map.vertices.resize(65536 - vertices_left, ::Vertex{0, 0});
    map.num_nodes = 32768 - nodes_left;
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
    std::vector<NodeRecord> records;
    WriteNodeRecords(*root, records);
    result.nodes = records.size();
    result.vertices = EncodeVertices(map.vertices);
    result.segs = EncodeSegs(map.segs);
    result.subsectors = EncodeSubsectors(map.subsectors);
    result.node_records = EncodeNodes(records);
    return result;
  }

  // Builds with each chooser, without a pool and with pools of 1, 2 and 3
  // workers, and expects the same of each.
  void ExpectSameOnEveryPool(size_t vertices_left, int32_t nodes_left, const std::string& what) {
    for (const PartitionChooser chooser : {PickPartition, PickPartitionVisplane}) {
      const std::string name = std::string(chooser == PickPartition ? "standard, " : "visplane-aware, ") + what;
      const BuildResult alone = Build(nullptr, chooser, vertices_left, nodes_left);
      for (const size_t threads : {1, 2, 3}) {
        auto pool = StartThreadPool(threads, size_t{64} << 20);
        const BuildResult spread = Build(pool.get(), chooser, vertices_left, nodes_left);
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
    ExpectSameOnEveryPool(65536, 32768, "seed " + std::to_string(seed));
  }
}

// With the tables nearly full, the first limit that one thread passes may
// lie anywhere in the tree: in the left half of the root, or in the right
// half while the left one is still being built, which then sees only a part
// of what comes before it. A half that passes a limit on its own may not be
// where one thread fails first (a limit of another kind may be passed
// earlier on the left), and halves that each stay below a limit may pass it
// together. Either way the error and the spinner calls before it must be
// those of one thread.
TEST_F(TreeThreadsTest, FirstFatalErrorOfOneThread) {
  RandomMap(3, 1500);
  const BuildResult whole = Build(nullptr, PickPartition, 65536, 32768);
  ASSERT_EQ(whole.fatal, "");
  const size_t split_vertices = whole.vertices.size() / kVertexSize - level.vertices.size();
  const int32_t nodes = static_cast<int32_t>(whole.nodes);
  ASSERT_GT(split_vertices, 100u);
  for (const int vertex_eighths : {2, 7, 9}) {
    for (const int node_eighths : {4, 9}) {
      const size_t vertices_left = split_vertices * vertex_eighths / 8;
      const int32_t nodes_left = nodes * node_eighths / 8;
      ExpectSameOnEveryPool(vertices_left, nodes_left,
                            std::to_string(vertices_left) + " vertices and " + std::to_string(nodes_left) +
                                " nodes left");
    }
  }
}

}  // namespace
