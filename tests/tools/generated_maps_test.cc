// Seeded generated maps of several sizes and shapes, rebuilt with the
// default options, -vp and -noreject; the independent map checker must find
// no fault in any result but the one known below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/check_faults.h"
#include "common/run_program.h"
#include "common/wad_builder.h"

namespace {

struct GeneratedCase {
  std::string name;
  std::vector<std::string> generator_args;
  bool heavy;  ///< left to the Release build
  /// The option under which the checker may find points in a subsector of
  /// another sector, and nothing else; "" for none.
  std::string known_sliver_option = "";
};

// Failures name the case, not its bytes.
void PrintTo(const GeneratedCase& c, std::ostream* os) { *os << c.name; }

class GeneratedMaps : public testing::TestWithParam<GeneratedCase> {};

TEST_P(GeneratedMaps, RebuildAndPassTheChecker) {
  const GeneratedCase& c = GetParam();
#ifdef KELNOR_SANITIZED
  if (c.heavy) GTEST_SKIP() << "large map left to the Release build";
#endif
  const std::string dir = MakeTempDir();
  const std::string input = dir + "/generated.wad";
  std::vector<std::string> generate = c.generator_args;
  generate.insert(generate.end(), {"-o", input});
  const ProgramResult generated = RunProgram(BinaryDirectory() + "/kelnor-mapgen", generate);
  ASSERT_EQ(generated.status, 0) << generated.err;
  // Dirty maps carry zero-length lines and unused vertices for the builder to clean.
  const bool dirty = std::find(generate.begin(), generate.end(), "--dirty") != generate.end();
  // A map spanning the whole 16-bit range in both directions needs more
  // blocks than a BLOCKMAP can address, and partition directions longer than
  // 32767 units wrap in the NODES fields: the format cannot hold it. The
  // build must still complete and say so; the checker's verdict is moot.
  const bool extreme = std::find(generate.begin(), generate.end(), "--extreme") != generate.end();

  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-vp"}, {"-noreject"}}) {
    const std::string label = options.empty() ? "default" : options[0];
    SCOPED_TRACE(label);
    const std::string output = dir + "/built" + label + ".wad";
    std::vector<std::string> args = {"-noprog", input, "-o", output};
    args.insert(args.end(), options.begin(), options.end());
    const ProgramResult build = RunKelnorBinary(args);
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    EXPECT_NE(build.out.find("\nSaved WAD as " + output + "\n"), std::string::npos);
    if (dirty) {
      EXPECT_NE(build.out.find(" zero-length lines were removed.\n"), std::string::npos) << build.out;
      EXPECT_NE(build.out.find(" were unused\n"), std::string::npos) << build.out;
    }
    if (extreme) {
      EXPECT_NE(build.out.find("Warning: Blockmap of MAP01 is too large for the format; it is written empty\n"),
                std::string::npos)
          << build.out;
    } else {
      const ProgramResult check = RunCheckBinary({"--strict", output});
      if (label == c.known_sliver_option) {
        EXPECT_LE(check.status, 1) << check.out << check.err;
        for (const std::string& line : UnknownFaultLines(check.out, {"MAP01"})) ADD_FAILURE() << line;
      } else {
        EXPECT_EQ(check.status, 0) << check.out << check.err;
      }
    }
    std::remove(output.c_str());
  }
  std::remove(input.c_str());
  std::remove(dir.c_str());
}

GeneratedCase Case(const std::string& name, const std::string& seed, const std::string& lines, const std::string& shape,
                   std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"--seed", seed, "--lines", lines, "--shape", shape};
  args.insert(args.end(), extra.begin(), extra.end());
  return {name, args, std::stoi(lines) >= 2000};
}

// Under -vp two partitions 1 unit apart pass by the corner of a room; the
// wall between them crosses the lower one a unit from the upper one, so it
// goes whole below it and the strip between the two lines holds no wall
// between the room and its neighbour: a point of the neighbour lies in the
// room's subsector.
GeneratedCase KnownSlivers(GeneratedCase c, const std::string& option) {
  c.known_sliver_option = option;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Seeded, GeneratedMaps,
                         testing::Values(Case("Rooms50", "1", "50", "rooms"), Case("Rooms500", "2", "500", "rooms"),
                                         KnownSlivers(Case("Rooms4000", "3", "4000", "rooms"), "-vp"),
                                         Case("Turned50", "4", "50", "turned"), Case("Turned500", "5", "500", "turned"),
                                         Case("Turned4000", "6", "4000", "turned"),
                                         Case("Tiled500", "7", "500", "tiled"), Case("Tiled4000", "8", "4000", "tiled"),
                                         Case("DirtyRooms500", "9", "500", "rooms", {"--dirty"}),
                                         Case("DirtyTurned500", "10", "500", "turned", {"--dirty"}),
                                         Case("ThreeMaps200", "11", "200", "rooms", {"--maps", "3"}),
                                         Case("ExtremeRooms500", "12", "500", "rooms", {"--extreme"}),
                                         Case("Triangles500", "13", "500", "triangles"),
                                         // Once had a split vertex 0.89 units off its linedef.
                                         Case("Rooms1622", "14", "1622", "rooms")),
                         [](const testing::TestParamInfo<GeneratedCase>& info) { return info.param.name; });

// 60,000 linedefs of small free-standing triangles: more than 65,536
// vertices and segs, more than 32,767 subsectors and 32,768 nodes, so the
// map is written with extended nodes, plain and compressed, and both pass
// the checker, their empty BLOCKMAP left to the engines that read them.
TEST(GeneratedMaps, TrianglesPastEveryLimitOfTheOriginalNodes) {
#ifdef KELNOR_SANITIZED
  GTEST_SKIP() << "large map left to the Release build";
#endif
  const std::string dir = MakeTempDir();
  const std::string input = dir + "/generated.wad";
  ASSERT_EQ(RunProgram(BinaryDirectory() + "/kelnor-mapgen",
                       {"--seed", "1", "--lines", "60000", "--shape", "triangles", "-o", input})
                .status,
            0);
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "-znod" : "default");
    const std::string output = dir + "/built.wad";
    std::vector<std::string> args = {"-noprog", input, "-o", output};
    if (compressed) args.push_back("-znod");
    const ProgramResult build = RunKelnorBinary(args);
    ASSERT_EQ(build.status, 0) << build.out << build.err;
    EXPECT_NE(build.out.find("Map MAP01 does not fit the original node format; its nodes are written as extended "
                             "nodes, which only limit-removing engines read\n"),
              std::string::npos)
        << build.out;
    const std::vector<LumpSpec> lumps = ReadWadLumps(ReadFileBytes(output));
    const auto nodes = std::find_if(lumps.begin(), lumps.end(), [](const LumpSpec& l) { return l.first == "NODES"; });
    ASSERT_NE(nodes, lumps.end());
    ASSERT_GE(nodes->second.size(), 12u);
    EXPECT_EQ(std::string(nodes->second.begin(), nodes->second.begin() + 4), compressed ? "ZNOD" : "XNOD");
    if (!compressed) {
      // The cleaned vertices and the split vertices after them.
      const uint32_t vertices = GetUint32(&nodes->second[4]) + GetUint32(&nodes->second[8]);
      EXPECT_GT(vertices, 65536u);
    }
    const ProgramResult check = RunCheckBinary({"--strict", output});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    int segs = 0, subsectors = 0, nodes_built = 0;
    ASSERT_EQ(
        std::sscanf(check.out.c_str(), "MAP01: ok (segs %d, subsectors %d, nodes %d", &segs, &subsectors, &nodes_built),
        3)
        << check.out;
    EXPECT_GT(segs, 65536);
    EXPECT_GT(subsectors, 32767);
    EXPECT_GT(nodes_built, 32768);
    EXPECT_NE(check.out.find("exceptions: BLOCKMAP not judged"), std::string::npos) << check.out;
    std::remove(output.c_str());
  }
  std::remove(input.c_str());
  std::remove(dir.c_str());
}

}  // namespace
