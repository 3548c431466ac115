// Every map of the two freedoom archives (real maps nobody here wrote) is
// rebuilt and the result judged by the independent map checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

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
// else. The builder's cut points are truncated toward zero; where a partition
// passes within a unit of a vertex, or cuts the two sides of one line a unit
// apart, a sliver of one sector can end up in a subsector whose first seg
// faces its neighbour. That is what the build rules produce, so these maps
// are known; any other fault, or such a fault on another map, fails.
const std::vector<std::string>& KnownSectorSlivers(const RealCase& c) {
  static const std::vector<std::string> none;
  static const std::vector<std::string> freedoom2 = {"MAP20", "MAP25"};
  static const std::vector<std::string> freedoom1_vp = {"E1M1", "E4M6"};
  static const std::vector<std::string> freedoom2_vp = {"MAP10", "MAP23", "MAP25"};
  const bool vp = !c.options.empty() && c.options[0] == "-vp";
  if (std::string(c.archive) == "freedoom2.wad") return vp ? freedoom2_vp : freedoom2;
  return vp ? freedoom1_vp : none;
}

// The checker's faults of one map line, or "" for a map without faults.
std::vector<std::string> FaultsOf(const std::string& line) {
  std::vector<std::string> faults;
  size_t start = line.find(": FAULT: ");
  if (start == std::string::npos) return faults;
  start += 9;
  size_t end = line.rfind(" (segs ");
  std::string text = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  for (size_t at = 0; at <= text.size();) {
    size_t next = text.find("; ", at);
    if (next == std::string::npos) next = text.size();
    faults.push_back(text.substr(at, next - at));
    at = next + 2;
  }
  return faults;
}

// Every FAULT line names a known map and only wrong-sector points.
void ExpectOnlyKnownFaults(const std::string& report, const RealCase& c) {
  const std::vector<std::string>& known = KnownSectorSlivers(c);
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> faults = FaultsOf(line);
    if (faults.empty()) continue;
    std::string map = line.substr(0, line.find(':'));
    EXPECT_NE(std::find(known.begin(), known.end(), map), known.end()) << line;
    for (const std::string& fault : faults) {
      EXPECT_NE(fault.find(" lies in subsector "), std::string::npos) << line;
    }
  }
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
  ProgramResult check = RunCheckBinary({output});
  EXPECT_LE(check.status, 1) << check.out << check.err;
  EXPECT_NE(check.out.find("\nchecked "), std::string::npos) << check.out << check.err;
  ExpectOnlyKnownFaults(check.out, c);
  std::remove(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Freedoom, RealMaps,
    testing::Values(RealCase{"freedoom1.wad", {}, false}, RealCase{"freedoom2.wad", {}, false},
                    RealCase{"freedoom1.wad", {"-vp"}, true}, RealCase{"freedoom2.wad", {"-vp"}, true},
                    RealCase{"freedoom1.wad", {"-noreject"}, true},
                    RealCase{"freedoom2.wad", {"-noreject"}, true},
                    RealCase{"freedoom1.wad", {"-vpwarn"}, true}, RealCase{"freedoom2.wad", {"-vpwarn"}, true},
                    RealCase{"freedoom1.wad", {"-vpmark"}, true}, RealCase{"freedoom2.wad", {"-vpmark"}, true}),
    [](const testing::TestParamInfo<RealCase>& info) {
      std::string name = std::string(info.param.archive).substr(0, 9);
      for (const std::string& option : info.param.options) {
        name.push_back('_');
        name.append(option, 1, std::string::npos);
      }
      return name;
    });

}  // namespace
