// The checker on damaged archives that once took it minutes: each is judged
// with the right status and names its faults. How long they take is measured
// by bench/hostile_inputs.sh, not here.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "common/run_program.h"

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
  for (const std::string& text : c.printed) EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
}

// Overlapping subsector ranges are faults of the records; the geometry of
// such subsectors is not tested, which once cost the convexity test an
// hour's worth of seg pairs.
const HostileCheck kCases[] = {
    {"checker-strict-slow", {"--strict"}, 1,
     {"E4M9: FAULT: NODES lump runs past the end of the file; ", "seg 0 is in 6 subsectors (and 4995 more like it)",
      "nodes 0"}},
    {"checker-vanilla-slow", {"--vanilla"}, 1,
     {"seg 0 is in 48 subsectors (and 2821 more like it)", "MAP27: vanilla: FAULT: subsector 0 names segs the map lacks\n"}},
    {"checker-overlapping-subsectors", {}, 1, {"MAP01: FAULT: seg 0 is in 568 subsectors (and 1838 more like it)"}},
};

INSTANTIATE_TEST_SUITE_P(Archives, CheckHostile, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCheck>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) ch = ch == '-' ? '_' : ch;
                           return name;
                         });

}  // namespace
