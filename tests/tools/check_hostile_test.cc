// The checker on damaged archives that once took it minutes: each is judged
// with the right status and names its faults. How long they take is measured
// by bench/hostile_inputs.sh, not here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "common/wad_builder.h"
#include "records/records.h"

namespace {

struct HostileCheck {
  const char* name;
  std::vector<std::string> options;  ///< before the archive
  int status;
  std::vector<std::string> printed;  ///< texts standard output must hold
};

// Failures name the case.
void PrintTo(const HostileCheck& c, std::ostream* os) { *os << c.name; }

std::string Archive(const char* name) { return std::string(KELNOR_SOURCE_DIR "/tests/data/hostile/") + name + ".wad"; }

class CheckHostile : public testing::TestWithParam<HostileCheck> {};

TEST_P(CheckHostile, JudgesTheDamage) {
  const HostileCheck& c = GetParam();
  std::vector<std::string> args = c.options;
  args.push_back(Archive(c.name));
  const ProgramResult result = RunCheckBinary(args);
  EXPECT_EQ(result.status, c.status) << result.out << result.err;
  for (const std::string& text : c.printed)
    EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
}

// Overlapping subsector ranges are faults of the records; the geometry of
// such subsectors is not tested, which once cost the convexity test an
// hour's worth of seg pairs.
const HostileCheck kCases[] = {
    {"checker-strict-slow",
     {"--strict"},
     1,
     {"E4M9: FAULT: fatal: NODES lump runs past the end of the file; ", "fatal: no nodes for 1917 subsectors",
      "nodes 0"}},
    {"checker-vanilla-slow",
     {"--vanilla"},
     1,
     {"seg 0 is in 48 subsectors (and 2821 more like it)",
      "MAP27: vanilla: FAULT: subsector 0 names segs the map lacks\n"}},
    {"checker-overlapping-subsectors",
     {},
     1,
     {"MAP01: FAULT: visible: seg 0 is in 568 subsectors (and 1838 more like it)"}},
    // Both children of node i are node i - 1: the engine's walk doubles at
    // every level, so the renderer model refuses the tree.
    {"checker-shared-children",
     {"--vanilla"},
     1,
     {"MAP01: FAULT: fatal: node 0 is reached 2 times",
      "MAP01: vanilla: FAULT: node 0 is reached from two parents in the node tree\n"}},
    {"checker-shared-children", {}, 1, {"MAP01: FAULT: fatal: node 0 is reached 2 times"}},
    // Built trees whose partitions the engine's 16.16 side test misreads: a
    // root 36,000 units from ends it must send right, and a partition whose
    // dy of 32,768 was stored as -32,768.
    {"wide-map-side-test-wraps-built",
     {},
     1,
     {"MAP01: FAULT: visible: seg 1519 of subsector 424 has an end (31515,26781) that the engine's side test puts on "
      "the left "
      "of node 728 (and 459 more like it)"}},
    // One room 65,535 units wide under a single node with two subsectors;
    // the depth of the tree must read the children as subsector numbers.
    {"checker-huge-room",
     {},
     1,
     {"MAP01: FAULT: fatal: BLOCKMAP is empty; visible: seg 1 of subsector 1 has an end (32767,32767) 65535.00 units "
      "on "
      "the wrong side of node 0"}},
    // Blocks that share one list, or start their lists one word apart in
    // one long run, are judged by that list, read once: a list of 16,000
    // numbers the map lacks named by 4,000 blocks, 8,000 lists overlapping
    // in one run of zeros, and 2,000 lines across a grid of 16,384 empty
    // blocks, each tested against the blocks along it only.
    {"checker-shared-block-lists",
     {},
     1,
     {"MAP01: FAULT: fatal: block (0,0) lists linedef 30000 of 4 (and 63999999 more like it, where the check stopped "
      "looking)",
      "MAP02: FAULT: visible: linedef 1 crosses block (0,6) but is not listed there (and 16 more like it); minor: "
      "block (1,0) lists linedef 0, which does not touch it (and 7992 more like it)",
      "7443 corner or edge touches of blocks listed otherwise)\n"}},
    // A damaged freedoom MAP01 whose blocks share long lists of bad numbers.
    {"checker-blockmap-slow",
     {},
     1,
     {"fatal: block (0,0) lists linedef 11520 of 1942 (and 41920381 more like it, where the check stopped looking); "
      "fatal: block (76,11) list is at word 44032, outside the list area of words 21504..27338 (and 4677 more like "
      "it)"}},
    // A damaged freedoom E4M1 whose 1,700 long lines are too wide for the
    // line grid's cells, so every ray is tested against all of them.
    {"checker-wide-lines-slow",
     {},
     1,
     {"E4M1: FAULT: fatal: linedef 677 uses sidedef 9704 of 2897; ",
      "exceptions: 155 points where the map's own lines disagree on the sector, 1773 points not located (work bound "
      "reached))"}},
    {"partition-32768-long-built",
     {},
     1,
     {"MAP01: FAULT: visible: seg 1 of subsector 1 has an end (512,16384) 512.00 units on the wrong side of node 0 "
      "(and 3 more "
      "like it)"}},
};

INSTANTIATE_TEST_SUITE_P(Archives, CheckHostile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCheck>& info) {
                           std::string name = info.param.name;
                           for (const std::string& option : info.param.options) name += option;
                           for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// kelnor-check on a map of one sector and one subsector holding all the
// segs, with no nodes; every linedef's front is the one sidedef.
ProgramResult CheckOneSubsectorMap(const std::vector<Linedef>& linedefs, const std::vector<Vertex>& vertices,
                                   const std::vector<SegRecord>& segs) {
  Sidedef side = {};
  std::memcpy(side.middle_texture, "STONE", 5);
  std::memcpy(side.upper_texture, "-", 1);
  std::memcpy(side.lower_texture, "-", 1);
  const Sector sector = {0, 128, {'F', 'L', 'A', 'T'}, {'F', 'L', 'A', 'T'}, 160, 0, 0};
  const std::vector<LumpSpec> lumps = {{"MAP01", {}},
                                       {"LINEDEFS", EncodeLinedefs(linedefs)},
                                       {"SIDEDEFS", EncodeSidedefs({side})},
                                       {"VERTEXES", EncodeVertices(vertices)},
                                       {"SEGS", EncodeSegs(segs)},
                                       {"SSECTORS", EncodeSubsectors({{static_cast<uint32_t>(segs.size()), 0}})},
                                       {"NODES", {}},
                                       {"SECTORS", EncodeSectors({sector})}};
  return RunCheckBinary({WriteTempFile(BuildWadBytes("PWAD", lumps), "in.wad")});
}

// One linedef cut into 8,000 one-unit segs, all in one subsector: testing
// every end against every other seg would pass the work bound, so the
// subsector is left out of the convexity test and the line says so.
TEST(CheckHostile, AHugeSubsectorIsLeftOutOfTheConvexityTestAndCounted) {
  constexpr int kSegs = 8000;
  std::vector<Vertex> vertices;
  for (int i = 0; i <= kSegs; ++i) vertices.push_back({static_cast<int16_t>(i - 4000), 0});
  std::vector<Linedef> linedefs = {{0, kSegs, 1, 0, 0, 0, kNoSidedef}};
  std::vector<SegRecord> segs;
  for (int i = 0; i < kSegs; ++i) {
    segs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i + 1), 0, 0, 0, static_cast<int16_t>(i)});
  }
  const ProgramResult result = CheckOneSubsectorMap(linedefs, vertices, segs);
  EXPECT_NE(result.out.find("exceptions: 1 subsector not tested for convexity (work bound reached))"),
            std::string::npos)
      << result.out;
}

// 12,000 copies of one linedef 60,000 units long, too wide for the line
// grid's cells: every seg's ray is tested against all of them, which the
// work bound cuts short after 152 rays, and the line says how many points
// were left out.
TEST(CheckHostile, RaysPastTheWorkBoundLeaveTheirPointsOutAndCounted) {
  constexpr int kLines = 12000;
  std::vector<Vertex> vertices = {{-30000, 0}, {30000, 0}};
  std::vector<Linedef> linedefs(kLines, Linedef{0, 1, 1, 0, 0, 0, kNoSidedef});
  std::vector<SegRecord> segs;
  for (int i = 0; i < kLines; ++i) segs.push_back({0, 1, 0, static_cast<uint16_t>(i), 0, 0});
  const ProgramResult result = CheckOneSubsectorMap(linedefs, vertices, segs);
  EXPECT_NE(result.out.find("11848 points not located (work bound reached)"), std::string::npos) << result.out;
}

// Inputs that are no archive, or an archive followed by a hundred gigabytes
// of nothing: both programs end with a message, reading no more than the
// archive's directory names.
TEST(CheckHostile, InputsThatAreNoArchiveEndWithAMessage) {
  const std::string dir = MakeTempDir();
  std::filesystem::create_directory(dir + "/folder.wad");
  const std::string zeros = dir + "/zeros.wad";
  std::ofstream(zeros).close();
  std::filesystem::resize_file(zeros, uint64_t{100} << 30);
  struct Case {
    std::string input;
    std::string check_message, build_message;
  };
  const Case cases[] = {
      {dir + "/folder.wad", "kelnor-check: " + dir + "/folder.wad is a directory\n",
       "folder.wad does not appear to be a wad file -- bad magic"},
      {zeros, "kelnor-check: " + zeros + " is not a WAD archive\n", "zeros.wad does not appear to be a wad file"},
      {"/dev/zero", "kelnor-check: /dev/zero is not a WAD archive\n", "/dev/zero does not appear to be a wad file"},
  };
  for (const Case& c : cases) {
    const ProgramResult check = RunCheckBinary({c.input});
    EXPECT_EQ(check.status, 2) << c.input << check.err;
    EXPECT_EQ(check.err, c.check_message);
    const ProgramResult build = RunKelnorBinary({"-noprog", c.input, dir + "/out.wad"});
    EXPECT_EQ(build.status, 5) << c.input << build.err;
    EXPECT_NE(build.err.find(c.build_message), std::string::npos) << build.err;
  }
  EXPECT_FALSE(FileExists(dir + "/out.wad"));
}

TEST(CheckHostile, AnArchiveInAHugeSparseFileIsReadAsFarAsItsDirectory) {
  const std::vector<uint8_t> archive = BuildWadBytes("PWAD", {{"DATA", {1, 2, 3}}});
  const std::string path = WriteTempFile(archive, "sparse.wad");
  std::filesystem::resize_file(path, uint64_t{100} << 30);
  const ProgramResult check = RunCheckBinary({path});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "checked 0 maps: 0 with faults\n");
  const std::string out = path.substr(0, path.rfind('/')) + "/out.wad";
  const ProgramResult build = RunKelnorBinary({"-noprog", path, out});
  EXPECT_EQ(build.status, 0) << build.err;
  EXPECT_EQ(ReadFileBytes(out).size(), 12u + 3 + 16);
}

}  // namespace

namespace {

// More than 32,768 vertices, and so segs that name vertex 32,768 and above:
// the builder writes the original layout with the warning that the original
// engine misreads such numbers, the checker passes the map as limit-removing
// engines read it, and --vanilla, reading seg vertices signed as the
// original engine does, finds a seg naming a vertex the map lacks.
TEST(CheckHostile, SegsPastVertex32767AreWarnedOfAndFailTheOriginalEngine) {
  const std::string dir = MakeTempDir();
  const ProgramResult build = RunKelnorBinary({"-noprog", Archive("vertices-past-32767"), dir + "/out.wad"});
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_NE(build.out.find("Heights of left and right subtrees = (8,7)\nWarning: Map MAP01 has 32772 vertices; the "
                           "original engine reads no more than 32768, so it needs a limit-removing engine\n"),
            std::string::npos)
      << build.out;
  const ProgramResult check = RunCheckBinary({dir + "/out.wad"});
  EXPECT_EQ(check.status, 0) << check.out;
  const ProgramResult vanilla = RunCheckBinary({"--vanilla", dir + "/out.wad"});
  EXPECT_EQ(vanilla.status, 1) << vanilla.out;
  EXPECT_NE(vanilla.out.find("MAP01: vanilla: FAULT: seg 31874 names a vertex the map lacks\n"), std::string::npos)
      << vanilla.out;
}

// Extended nodes are judged like the original records, and --vanilla says
// that the original engine cannot load them.
TEST(CheckHostile, ExtendedNodesAreJudgedAndRefusedByTheOriginalEngine) {
  const std::string input = std::string(KELNOR_SOURCE_DIR) + "/examples/example.wad";
  const std::string dir = MakeTempDir();
  ASSERT_EQ(RunKelnorBinary({"-noprog", input, dir + "/plain.wad"}).status, 0);
  const ProgramResult plain = RunCheckBinary({dir + "/plain.wad"});
  for (const std::vector<std::string>& flags : {std::vector<std::string>{"-xnod"}, {"-xnod", "-znod"}}) {
    std::vector<std::string> args = {"-noprog", input, dir + "/extended.wad"};
    args.insert(args.end(), flags.begin(), flags.end());
    ASSERT_EQ(RunKelnorBinary(args).status, 0);
    const ProgramResult check = RunCheckBinary({dir + "/extended.wad"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, plain.out);
    const ProgramResult vanilla = RunCheckBinary({"--vanilla", dir + "/extended.wad"});
    EXPECT_EQ(vanilla.status, 1) << vanilla.out;
    EXPECT_NE(vanilla.out.find("MAP02: vanilla: FAULT: the original engine cannot load extended nodes (XNOD or ZNOD); "
                               "only limit-removing engines read them\n"),
              std::string::npos)
        << vanilla.out;
  }
}

// The engines that read extended nodes build their own blockmap when the
// lump is empty, so kelnor-check leaves it unjudged there; under the
// original layout an empty BLOCKMAP stays a fatal fault.
TEST(CheckHostile, AnEmptyBlockmapIsAFaultOnlyBesideOriginalNodes) {
  const std::string input = std::string(KELNOR_SOURCE_DIR) + "/examples/example.wad";
  const std::string dir = MakeTempDir();
  for (const bool extended : {false, true}) {
    std::vector<std::string> args = {"-noprog", input, dir + "/built.wad"};
    if (extended) args.push_back("-xnod");
    ASSERT_EQ(RunKelnorBinary(args).status, 0);
    std::vector<LumpSpec> lumps = ReadWadLumps(ReadFileBytes(dir + "/built.wad"));
    for (LumpSpec& lump : lumps) {
      if (lump.first == "BLOCKMAP") lump.second.clear();
    }
    const ProgramResult check = RunCheckBinary({WriteTempFile(BuildWadBytes("PWAD", lumps), "emptied.wad")});
    if (extended) {
      EXPECT_EQ(check.status, 0) << check.out;
      EXPECT_NE(check.out.find("MAP01: ok ("), std::string::npos) << check.out;
      EXPECT_NE(check.out.find("; exceptions: BLOCKMAP not judged: empty or past 65535 words, the engines that read "
                               "extended nodes build their own)\n"),
                std::string::npos)
          << check.out;
    } else {
      EXPECT_EQ(check.status, 1) << check.out;
      EXPECT_NE(check.out.find("MAP01: FAULT: fatal: BLOCKMAP is empty"), std::string::npos) << check.out;
    }
  }
}

}  // namespace
