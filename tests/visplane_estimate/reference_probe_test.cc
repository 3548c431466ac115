// ProbeSeg against the rules: a few views whose counts are worked out by
// hand, and every seg of generated and real maps against the plain
// evaluation of probe_by_rules.cc, which walks the node tree itself, keeps
// its occluders in simple lists and tries every one of them in order, with
// no index, no cache and no culling beyond the box test. ProbeSeg is tuned
// for speed and must still give exactly the same count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/run_program.h"
#include "common/wad_builder.h"
#include "internal.h"
#include "level/level.h"
#include "nodes/nodes.h"
#include "probe_by_rules.h"
#include "test_map.h"
#include "wad/wad.h"

namespace {

// ---- Views worked out by hand --------------------------------------------------

// Every scene is seen in the first view of the seg due east from (0, 0) to
// (64, 0) in sector 0 (floor 0, ceiling 128): from (32, 0), eye 48, looking
// south, seeing |x - 32| <= -y. A point d units ahead has depth 64 d, so
// the vertical field of view reaches 1.618 d above and below the eye. The
// boundaries run west, so their right side faces the viewer, and each
// stands in a subsector of its own, nearest first; sectors are plain
// (flats FLOOR4_8 and CEIL3_5, light 160) unless the row says otherwise.
struct HandCase {
  const char* name;
  std::function<void(test_map::EstimateMap& t)> build;  // adds sectors 1 on and the subsectors, nearest first
  int32_t planes;
};

Sector Dim(int16_t floor = 0, int16_t ceiling = 128) {
  Sector sector = PlainSector(floor, ceiling);
  sector.light = 96;
  return sector;
}

// A boundary across the view at y, from x = 64 to x = 0, in a subsector of its own.
void Boundary(test_map::EstimateMap& t, int16_t y, int16_t near, int16_t far) {
  t.AddSubsector({t.WholeSeg(AddLine(t.level, 64, y, 0, y, near, far))});
}

// A chain with the viewer on the left of every partition: each node's left
// child is the next subsector, its right child the rest, the last an empty
// subsector; so the occlusion pass goes nearest first and the count farthest first.
std::unique_ptr<Node> Chain(test_map::EstimateMap& t, uint16_t first, uint16_t end) {
  auto node = std::make_unique<Node>();
  node->dx = 1;
  node->cross = -1;  // the line y = -1
  test_map::SetHugeBox(node->left_box);
  test_map::SetHugeBox(node->right_box);
  node->left_child = first;
  if (first + 1 < end) {
    node->right_node = Chain(t, static_cast<uint16_t>(first + 1), end);
  } else {
    node->right_child = t.AddSubsector({});
  }
  return node;
}

using ProbeSegTest = test_map::EstimateMapTest;

TEST_F(ProbeSegTest, ViewsWorkedOutByHand) {
  const HandCase cases[] = {
      // Lit differently: floor and ceiling both differ. 100 ahead the field
      // reaches 161.8 from the eye: the floor 48 below and the ceiling 80
      // above are in it.
      {"a boundary into a room lit differently",
       [](test_map::EstimateMap& t) { Boundary(t, -100, 0, AddSector(t.level, Dim())); }, 2},
      // The wall from (300, -50) to (-300, -50) has one end beyond each edge
      // of the cone: it hides everything behind it.
      {"the same behind a wall across the view",
       [](test_map::EstimateMap& t) {
         const int16_t dim = AddSector(t.level, Dim());
         t.AddSubsector({t.WholeSeg(AddLine(t.level, 300, -50, -300, -50, 0))});
         Boundary(t, -100, 0, dim);
       },
       0},
      // 29 ahead the field reaches 46.92: the floor 48 below and the ceiling
      // 80 above are out of it.
      {"a boundary too near to show floor or ceiling",
       [](test_map::EstimateMap& t) { Boundary(t, -29, 0, AddSector(t.level, Dim())); }, 0},
      // 30 ahead it reaches 48.54: the floor 48 below is in, the ceiling not.
      {"a boundary near enough to show only its floor",
       [](test_map::EstimateMap& t) { Boundary(t, -30, 0, AddSector(t.level, Dim())); }, 1},
      // Sector 1 rises to 32 at y = -50 and sector 2 drops back to 0 at -80.
      // The sight line over the step's edge falls 16 for every 50 ahead: at
      // -80 it stands at 22.4, under sector 1's floor; at -120 at 9.6, over
      // sector 2's floor. Counted farthest first: at -120, sector 2 beside
      // the dim sector 3 shows only its ceiling (1); at -80 sectors 1 and 2
      // differ in the floor, which shows (1); at -50 sectors 0 and 1 differ
      // in the floor, and the step's own boundary is not hidden by it (1).
      {"a step hides the floor just behind it",
       [](test_map::EstimateMap& t) {
         const int16_t raised = AddSector(t.level, PlainSector(32, 128));
         const int16_t low = AddSector(t.level, PlainSector(0, 128));
         const int16_t dim = AddSector(t.level, Dim());
         Boundary(t, -50, 0, raised);
         Boundary(t, -80, raised, low);
         Boundary(t, -120, low, dim);
       },
       3},
      // The same with a lintel: sector 1's ceiling drops to 72. The sight
      // line under its edge rises 24 for every 50 ahead: at -120 it stands at
      // 105.6, under sector 2's ceiling, which is hidden; sector 2 beside the
      // dim sector 3 shows only its floor (1). At -80 sectors 1 and 2 differ
      // in the ceiling, and 72 lies under the sight line's 86.4 (1). At -50
      // sectors 0 and 1 differ in the ceiling, 80 above the eye with the
      // field reaching 80.9 (1).
      {"a lintel hides the ceiling just behind it",
       [](test_map::EstimateMap& t) {
         const int16_t lowered = AddSector(t.level, PlainSector(0, 72));
         const int16_t high = AddSector(t.level, PlainSector(0, 128));
         const int16_t dim = AddSector(t.level, Dim());
         Boundary(t, -50, 0, lowered);
         Boundary(t, -80, lowered, high);
         Boundary(t, -120, high, dim);
       },
       3},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMap();
    AddSector(level);
    AddLine(level, 0, 0, 64, 0, 0);
    c.build(*this);
    const std::unique_ptr<Node> root = Chain(*this, 0, static_cast<uint16_t>(level.subsectors.size()));
    BuildEnvelopes();
    InitViewProbe(probe);
    LayOutTree(*root, probe.tables.tree);
    const SegRecord viewing_seg = WholeSeg(0);
    ASSERT_TRUE(SetUpView(probe, viewing_seg, kViewTurns[0]));
    RunOcclusionPass(probe);
    RunCountingPass(probe);
    EXPECT_EQ(probe.plane_count, c.planes);
    EXPECT_EQ(CountPlanesByRules(map, *root, viewing_seg).per_view[0], c.planes) << "the rules' own count";
    FreeViewProbe(probe);
  }
}

// ---- The maps ----------------------------------------------------------------------

struct ProbeCase {
  const char* name;
  std::vector<std::string> generator_args;  // empty for a real map
  const char* archive;                      // a real map's archive, else nullptr
  const char* map;                          // a real map's name
  bool visplane_chooser;                    // build the tree with -vp's chooser
  bool damaged;                             // break some sides before building
  size_t stride;                            // probe every stride-th seg
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const char kArchiveDir[] = "/usr/share/games/doom/";

// Map faults the builder warns about and the analysis must survive: every
// seventh sidedef faces a sector that does not exist, and every fifth
// two-sided linedef has lost its left sidedef but keeps its two-sided flag.
void DamageSides(LevelData& level) {
  for (size_t i = 0; i < level.sidedefs.size(); i += 7) {
    level.sidedefs[i].sector = static_cast<int16_t>(level.sectors.size());
  }
  size_t two_sided = 0;
  for (Linedef& line : level.linedefs) {
    if (line.left_side != kNoSidedef && two_sided++ % 5 == 0) line.left_side = kNoSidedef;
  }
}

// Loads the map into the level tables and builds its tree as a run does,
// with the console output of the loaders and the builder swallowed.
std::unique_ptr<Node> BuildMapTree(LevelData& level, LumpItem& map, const ProbeCase& c) {
  level = LevelData{};
  std::memcpy(level.map_name, map.name, 8);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Console console;
  console.spinner = false;
  LoadThings(level, map.MapLumps());
  LoadLinedefs(level, map.MapLumps());
  LoadVertexesAndRemoveZeroLengthLines(level, console, map.MapLumps());
  LoadSidedefs(level, map.MapLumps());
  LoadSectors(level, map.MapLumps());
  if (c.damaged) DamageSides(level);
  SegList segs = MakeSegs(level, console);
  NodeBuild build{level,
                  console,
                  17,
                  c.visplane_chooser ? PickPartitionVisplane : PickPartition,
                  std::vector<uint8_t>(level.sectors.size(), 0),
                  nullptr};
  std::unique_ptr<Node> root = BuildNode(build, std::move(segs));
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  return root;
}

// The archive holding the case's map: a fresh one from the generator, or a real one.
std::string ArchiveOf(const ProbeCase& c, std::string& temp_dir) {
  if (c.archive != nullptr) return c.archive[0] == '/' ? c.archive : std::string(kArchiveDir) + c.archive;
  temp_dir = MakeTempDir();
  const std::string path = temp_dir + "/generated.wad";
  std::vector<std::string> args = c.generator_args;
  args.insert(args.end(), {"-o", path});
  // The generator is built beside the tests (its own target, kelnor-mapgen).
  const std::string generator = BinaryDirectory() + "/kelnor-mapgen";
  const ProgramResult generated = RunProgram(generator, args);
  EXPECT_EQ(generated.status, 0) << generator << " failed or is missing: " << generated.err;
  return generated.status == 0 ? path : "";
}

LumpItem* FindMap(Archive& archive, const char* wanted) {
  for (LumpItem& item : archive.top_list) {
    if (item.IsMap() && (wanted == nullptr || LumpNameEquals(item.name, wanted))) return &item;
  }
  return nullptr;
}

std::string DescribeSeg(size_t index, const SegRecord& seg, const int32_t (&per_view)[3]) {
  std::ostringstream text;
  text << "seg " << index << " (linedef " << seg.linedef << ", flip " << seg.flip << "): reference counts by view";
  for (int v = 0; v < 3; ++v) {
    text << " " << (v + 1) << ":";
    if (per_view[v] == INT32_MIN) {
      text << "none";
    } else {
      text << per_view[v];
    }
  }
  return text.str();
}

// The first view whose count is the seg's result, 0 when no view was set up.
int BestView(int32_t best, const int32_t (&per_view)[3]) {
  for (int v = 0; v < 3; ++v) {
    if (per_view[v] != INT32_MIN && per_view[v] == best) return v + 1;
  }
  return 0;
}

class ReferenceProbe : public testing::TestWithParam<ProbeCase>, public test_map::EstimateMap {};

TEST_P(ReferenceProbe, ProbeSegCountsAsTheRulesGive) {
  const ProbeCase& c = GetParam();
  if (c.archive != nullptr) {
#ifdef KELNOR_SANITIZED
    GTEST_SKIP() << "the reference is too slow for real maps in this build";
#endif
    if (c.archive[0] != '/' && !FileExists(std::string(kArchiveDir) + c.archive)) {
      GTEST_SKIP() << c.archive << " is not installed";
    }
  }
  std::string temp_dir;
  const std::string path = ArchiveOf(c, temp_dir);
  ASSERT_FALSE(path.empty());
  testing::internal::CaptureStdout();
  Archive archive = ReadWad(path.c_str(), RebuiltLumps());
  testing::internal::GetCapturedStdout();
  if (!temp_dir.empty()) {
    std::remove(path.c_str());
    std::remove(temp_dir.c_str());
  }
  LumpItem* found = FindMap(archive, c.map);
  ASSERT_NE(found, nullptr) << "no map " << (c.map != nullptr ? c.map : "") << " in " << path;
  const std::unique_ptr<Node> root = BuildMapTree(level, *found, c);
  ASSERT_NE(root, nullptr);

  // Prepared as the analysis driver prepares it.
  BuildEnvelopes();
  InitViewProbe(probe);
  size_t probed = 0;
  for (size_t i = 0; i < level.segs.size(); i += c.stride) {
    const SegRecord& seg = level.segs[i];
    const RuleCounts expected = CountPlanesByRules(map, *root, seg);
    const int32_t actual = ProbeSeg(*root, seg, probe);
    ASSERT_EQ(actual, expected.best) << DescribeSeg(i, seg, expected.per_view)
                                     << "; the reference's result comes from view "
                                     << BestView(expected.best, expected.per_view) << "; ProbeSeg gave " << actual;
    ++probed;
  }
  EXPECT_GT(probed, 0u);
}

ProbeCase Generated(const char* name, const char* seed, const char* lines, const char* shape,
                    bool visplane_chooser = false, bool damaged = false) {
  return {name, {"--seed", seed, "--lines", lines, "--shape", shape}, nullptr, nullptr, visplane_chooser, damaged, 1};
}

// Small enough for a few seconds under the sanitizers, every seg probed.
INSTANTIATE_TEST_SUITE_P(Generated, ReferenceProbe,
                         testing::Values(Generated("Rooms300Seed1", "1", "300", "rooms"),
                                         Generated("Rooms300Seed2", "2", "300", "rooms"),
                                         Generated("Turned300Seed3", "3", "300", "turned"),
                                         Generated("Turned300Seed4", "4", "300", "turned"),
                                         Generated("Tiled300Seed5", "5", "300", "tiled"),
                                         Generated("Tiled300Seed6", "6", "300", "tiled"),
                                         Generated("Rooms300Seed7VisplaneChooser", "7", "300", "rooms", true),
                                         Generated("Turned300Seed8VisplaneChooser", "8", "300", "turned", true),
                                         Generated("Rooms300Seed9DamagedSides", "9", "300", "rooms", false, true),
                                         Generated("Turned300Seed10DamagedSides", "10", "300", "turned", true, true)),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

ProbeCase Real(const char* name, const char* archive, const char* map, size_t stride, bool visplane_chooser = false) {
  return {name, {}, archive, map, visplane_chooser, false, stride};
}

// Real maps nobody here wrote, with their doors, lifts, stairs and odd
// corners: the largest of each archive, some with the most planes in view,
// and two whose trees come from -vp's chooser. The reference tests every
// occluder for every seg, and its time per seg grows with the map, so the
// largest maps are probed at a stride over their segs to keep the whole test
// near a minute in the Release build.
INSTANTIATE_TEST_SUITE_P(Freedoom, ReferenceProbe,
                         testing::Values(Real("Freedoom2Map12EveryEighthSeg", "freedoom2.wad", "MAP12", 8),
                                         Real("Freedoom2Map25EverySecondSeg", "freedoom2.wad", "MAP25", 2),
                                         Real("Freedoom2Map08", "freedoom2.wad", "MAP08", 1),
                                         Real("Freedoom2Map10VisplaneChooser", "freedoom2.wad", "MAP10", 1, true),
                                         Real("Freedoom1E1M5EveryFourthSeg", "freedoom1.wad", "E1M5", 4),
                                         Real("Freedoom1E2M4", "freedoom1.wad", "E2M4", 1),
                                         Real("Freedoom1E4M6VisplaneChooser", "freedoom1.wad", "E4M6", 1, true)),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

// Damaged maps whose trees run deep on one side (168 and 500 levels), where
// the question whether a seg lies in a passed-over subtree is asked far
// below the root.
INSTANTIATE_TEST_SUITE_P(
    DeepTrees, ReferenceProbe,
    testing::Values(Real("DeepTreeEverySecondSeg", KELNOR_SOURCE_DIR "/tests/data/deep-tree.wad", "MAP01", 2),
                    Real("DeeperTreeEverySecondSeg", KELNOR_SOURCE_DIR "/tests/data/deep-tree-500.wad", "MAP01", 2)),
    [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

}  // namespace
