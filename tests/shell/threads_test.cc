// The whole run on any number of threads writes what one thread writes: the
// output archive, both streams with every spinner character, the exit status,
// and, when maps fail, the error of the first failing map in archive order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "wad/wad.h"

namespace {

std::vector<LumpSpec> Generate(const std::string& dir, int maps, int lines, int seed) {
  const std::string path = dir + "/generated.wad";
  const ProgramResult made = RunProgram(BinaryDirectory() + "/kelnor-mapgen",
                                        {"--seed", std::to_string(seed), "--lines", std::to_string(lines), "--maps",
                                         std::to_string(maps), "--shape", "turned", "-o", path});
  EXPECT_EQ(made.status, 0) << made.err;
  std::vector<LumpSpec> lumps = ReadWadLumps(ReadFileBytes(path));
  std::remove(path.c_str());
  return lumps;
}

// Eight maps, the first much larger than the rest, so that later maps finish
// before earlier ones; the markers are renamed MAP01 to MAP08 in order.
std::vector<LumpSpec> EightMaps(const std::string& dir) {
#ifdef KELNOR_SANITIZED
  const int first_lines = 900, other_lines = 120;
#else
  const int first_lines = 3000, other_lines = 200;
#endif
  std::vector<LumpSpec> lumps = Generate(dir, 1, first_lines, 5);
  const std::vector<LumpSpec> rest = Generate(dir, 7, other_lines, 6);
  lumps.insert(lumps.end(), rest.begin(), rest.end());
  int map = 0;
  for (LumpSpec& lump : lumps) {
    if (IsMapMarker(lump.first.c_str())) {
      char name[16];
      std::snprintf(name, sizeof name, "MAP%02d", ++map);
      lump.first = name;
    }
  }
  EXPECT_EQ(map, 8);
  return lumps;
}

// Takes the named lump out of one map.
void DropLump(std::vector<LumpSpec>& lumps, const std::string& map, const std::string& name) {
  bool inside = false;
  for (auto lump = lumps.begin(); lump != lumps.end(); ++lump) {
    if (IsMapMarker(lump->first.c_str())) inside = lump->first == map;
    if (inside && lump->first == name) {
      lumps.erase(lump);
      return;
    }
  }
  ADD_FAILURE() << map << " has no " << name;
}

struct RunResult {
  ProgramResult result;
  std::vector<uint8_t> output;  ///< empty when no file was written
  bool written = false;
};

// threads: the value of KELNOR_THREADS, or "" to leave it unset.
RunResult RunWithThreads(const std::string& threads, const std::string& dir, const std::vector<std::string>& options) {
  std::vector<std::string> args;
  if (threads.empty()) {
    args = {"-u", "KELNOR_THREADS"};
  } else {
    args = {"KELNOR_THREADS=" + threads};
  }
  args.insert(args.end(), {KELNOR_BINARY, "in.wad", "-o", "out.wad"});
  args.insert(args.end(), options.begin(), options.end());
  RunResult run;
  run.result = RunProgram("/usr/bin/env", args, dir);
  run.written = FileExists(dir + "/out.wad");
  if (run.written) run.output = ReadFileBytes(dir + "/out.wad");
  std::remove((dir + "/out.wad").c_str());
  return run;
}

// "" is the default: one thread per hardware thread. 2 and 3 leave some maps
// waiting for a thread; 16 gives every map its own.
const char* const kThreadCounts[] = {"2", "3", "16", ""};

TEST(ThreadsTest, EveryThreadCountWritesWhatOneThreadWrites) {
  const std::string dir = MakeTempDir();
  std::vector<LumpSpec> lumps = EightMaps(dir);
  // A large lump first, so that the archive is read in pieces on several
  // threads and the maps' lumps lie in the last one.
  std::vector<uint8_t> large(9'437'185);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 131 + i / 65'537);
  lumps.insert(lumps.begin(), {"LARGE", large});
  const std::vector<uint8_t> input = BuildWadBytes("PWAD", lumps);
  const std::string input_path = dir + "/in.wad";
  {
    std::FILE* file = std::fopen(input_path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
  }
  // The spinner stays on: its characters must come out in the same order.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-vp"}, {"-vpwarn", "-vpmark", "-thold", "20"}}) {
    const std::string label = options.empty() ? "default" : options[0];
    SCOPED_TRACE(label);
    const RunResult one = RunWithThreads("1", dir, options);
    ASSERT_EQ(one.result.status, 0) << one.result.out << one.result.err;
    ASSERT_TRUE(one.written);
    EXPECT_NE(one.result.err.find("\b"), std::string::npos) << "the spinner turned";
    for (const char* threads : kThreadCounts) {
      SCOPED_TRACE(std::string("KELNOR_THREADS=") + threads);
      const RunResult many = RunWithThreads(threads, dir, options);
      EXPECT_EQ(many.result.status, 0) << many.result.err;
      EXPECT_TRUE(many.output == one.output) << "output archive";
      EXPECT_EQ(many.result.out, one.result.out);
      EXPECT_EQ(many.result.err, one.result.err);
    }
  }
  std::remove(input_path.c_str());
  std::remove(dir.c_str());
}

TEST(ThreadsTest, FirstFailingMapInArchiveOrderEndsTheRun) {
  const std::string dir = MakeTempDir();
  std::vector<LumpSpec> lumps = EightMaps(dir);
  DropLump(lumps, "MAP03", "SECTORS");
  DropLump(lumps, "MAP06", "THINGS");
  const std::vector<uint8_t> input = BuildWadBytes("PWAD", lumps);
  {
    std::FILE* file = std::fopen((dir + "/in.wad").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
  }
  const RunResult one = RunWithThreads("1", dir, {});
  EXPECT_EQ(one.result.status, 5);
  EXPECT_FALSE(one.written);
  // The maps before the third are built and reported, the third begins and
  // fails, and nothing after it is said.
  EXPECT_NE(one.result.out.find("\nBuilding nodes on MAP02\n"), std::string::npos);
  EXPECT_NE(one.result.out.find("\nBuilding nodes on MAP03\n"), std::string::npos);
  EXPECT_EQ(one.result.out.find("MAP04"), std::string::npos);
  EXPECT_EQ(one.result.out.find("Saved WAD"), std::string::npos);
  const std::string fatal = "\nProgram Error: *** Couldn't find any Sectors ***\n";
  ASSERT_GE(one.result.err.size(), fatal.size());
  EXPECT_EQ(one.result.err.substr(one.result.err.size() - fatal.size()), fatal);
  EXPECT_EQ(one.result.err.find("Thing"), std::string::npos);
  for (const char* threads : kThreadCounts) {
    SCOPED_TRACE(std::string("KELNOR_THREADS=") + threads);
    const RunResult many = RunWithThreads(threads, dir, {});
    EXPECT_EQ(many.result.status, 5);
    EXPECT_FALSE(many.written);
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.err, one.result.err);
  }
  std::remove((dir + "/in.wad").c_str());
  std::remove(dir.c_str());
}

// KELNOR_THREADS takes a whole number of at least 1; anything else is the
// default, and a huge number is cut down to what can be started. No value
// changes what is written.
TEST(ThreadsTest, AnyValueOfTheVariableWritesTheSame) {
  const std::string dir = MakeTempDir();
  const std::vector<uint8_t> input = BuildWadBytes("PWAD", Generate(dir, 3, 100, 9));
  {
    std::FILE* file = std::fopen((dir + "/in.wad").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
  }
  const RunResult one = RunWithThreads("1", dir, {});
  ASSERT_EQ(one.result.status, 0);
  for (const char* value : {"0", "-2", "+2", " 2", "2x", "abc", "99999999999999999999999"}) {
    SCOPED_TRACE(std::string("KELNOR_THREADS=") + value);
    const RunResult other = RunWithThreads(value, dir, {});
    EXPECT_EQ(other.result.status, 0) << other.result.err;
    EXPECT_TRUE(other.output == one.output);
    EXPECT_EQ(other.result.out, one.result.out);
    EXPECT_EQ(other.result.err, one.result.err);
  }
  std::remove((dir + "/in.wad").c_str());
  std::remove(dir.c_str());
}

}  // namespace
