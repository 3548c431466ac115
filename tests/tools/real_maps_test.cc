// Every map of the two freedoom archives (real maps nobody here wrote) is
// rebuilt and the result judged by the independent map checker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "common/check_faults.h"
#include "common/run_program.h"
#include "common/wad_builder.h"

namespace {

const char kArchiveDir[] = "/usr/share/games/doom/";

// The archives come from Debian's freedoom package; install it when missing.
std::string RealArchive(const std::string& name) {
  std::string path(kArchiveDir);
  path.append(name);
  if (!FileExists(path)) {
    std::string command = std::string(KELNOR_SOURCE_DIR) + "/tools/install-deps";
    if (std::system(command.c_str()) != 0) return "";
  }
  return FileExists(path) ? path : "";
}

struct RealCase {
  const char* archive;
  std::vector<std::string> options;
  bool heavy;  ///< left to the Release build
};

void PrintTo(const RealCase& c, std::ostream* os) {
  *os << c.archive;
  for (const std::string& option : c.options) *os << " " << option;
}

// Maps where the checker finds floor given to the wrong sector, and nothing
// else: MAP25 of freedoom2 under -vp. There a partition cuts a sliver sector
// where it meets its neighbour at 14 degrees; the cut rounds to the nearest
// unit, which lies across the neighbouring line, so the piece of the sliver
// faces a region of the neighbour and heads its subsector. Any other fault,
// any fault of a default build, or such a fault on another map, fails.
//
// With splits free (-factor 0), one map of freedoom1 keeps such points:
// E3M5, where walls of 1 and 2 units cross a strip a unit tall between two
// partitions within a unit of their starts, so they are not cut and go
// whole to one side, leaving the strip's other side open.
std::vector<std::string> KnownSectorSlivers(const RealCase& c) {
  const bool vp = !c.options.empty() && c.options[0] == "-vp";
  const bool free_splits = c.options.size() == 2 && c.options[0] == "-factor" && c.options[1] == "0";
  if (vp && std::string(c.archive) == "freedoom2.wad") return {"MAP25"};
  if (free_splits && std::string(c.archive) == "freedoom1.wad") return {"E3M5"};
  return {};
}

class RealMaps : public testing::TestWithParam<RealCase> {};

TEST_P(RealMaps, RebuildAndPassTheChecker) {
  const RealCase& c = GetParam();
#ifdef KELNOR_SANITIZED
  if (c.heavy) GTEST_SKIP() << "whole-archive run left to the Release build";
#endif
  std::string input = RealArchive(c.archive);
  ASSERT_FALSE(input.empty()) << "freedoom is not installed and could not be installed";
  std::string output = MakeTempDir() + "/out.wad";
  std::vector<std::string> args = {"-noprog", input, "-o", output};
  args.insert(args.end(), c.options.begin(), c.options.end());
  ProgramResult build = RunKelnorBinary(args);
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  EXPECT_NE(build.out.find("\nSaved WAD as " + output + "\n"), std::string::npos);
  ProgramResult check = RunCheckBinary({"--strict", output});
  EXPECT_LE(check.status, 1) << check.out << check.err;
  EXPECT_NE(check.out.find("\nchecked "), std::string::npos) << check.out << check.err;
  for (const std::string& line : UnknownFaultLines(check.out, KnownSectorSlivers(c))) ADD_FAILURE() << line;
  std::remove(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Freedoom, RealMaps,
    testing::Values(RealCase{"freedoom1.wad", {}, false}, RealCase{"freedoom2.wad", {}, false},
                    RealCase{"freedoom1.wad", {"-vp"}, true}, RealCase{"freedoom2.wad", {"-vp"}, true},
                    RealCase{"freedoom1.wad", {"-noreject"}, true}, RealCase{"freedoom2.wad", {"-noreject"}, true},
                    RealCase{"freedoom1.wad", {"-vpwarn"}, true}, RealCase{"freedoom2.wad", {"-vpwarn"}, true},
                    // Extended nodes of maps that fit: the checker reads them like the original records.
                    RealCase{"freedoom2.wad", {"-xnod"}, true}, RealCase{"freedoom1.wad", {"-xnod", "-znod"}, true},
                    RealCase{"freedoom1.wad", {"-vpmark"}, true}, RealCase{"freedoom2.wad", {"-vpmark"}, true},
                    RealCase{"freedoom1.wad", {"-factor", "0"}, true},
                    RealCase{"freedoom2.wad", {"-factor", "0"}, true},
                    RealCase{"freedoom2.wad", {"-factor", "5"}, true}),
    [](const testing::TestParamInfo<RealCase>& info) {
      std::string name = std::string(info.param.archive).substr(0, 9);
      for (const std::string& option : info.param.options) {
        name.push_back('_');
        name.append(option, option[0] == '-' ? 1 : 0, std::string::npos);
      }
      return name;
    });

}  // namespace
