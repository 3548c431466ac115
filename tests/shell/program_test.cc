// The whole run as a user sees it: statuses, the exact console text and the
// archive written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/map_builder.h"
#include "common/run_program.h"
#include "common/wad_builder.h"

namespace {

const char kBanner[] =
    "* KELNOR 1.4.0: map builder, by the KELNOR developers              *\n"
    "* Room-over-room extension support by its original authors         *\n";

std::vector<uint8_t> MaplessArchive() {
  return BuildWadBytes("PWAD", {{"PLAYPAL", {1, 2, 3, 4, 5}},
                                {"NODES", {9, 9}},  // outside a map a NODES lump is ordinary
                                {"F_START", {}},
                                {"LONGNAME", {7}}});
}

TEST(Program, ArchiveWithoutMapsIsWrittenByteForByte) {
  std::vector<uint8_t> input = MaplessArchive();
  std::string in_path = WriteTempFile(input, "in.wad");
  std::string dir = in_path.substr(0, in_path.rfind('/'));
  ProgramResult result = RunKelnorBinary({"in.wad", "out.wad"}, dir);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(ReadFileBytes(dir + "/out.wad"), input);
  char opened[100];
  std::snprintf(opened, sizeof opened, "Opened PWAD file : in.wad. 4 dir entries at 0x%lX.\n",
                static_cast<unsigned long>(input.size() - 4 * 16));
  EXPECT_EQ(result.out, std::string(kBanner) + opened +
                            "\nCreating nodes using tunable factor of 17\n"
                            "\nSaved WAD as out.wad\n");
  EXPECT_EQ(result.err, "");
}

// An archive with a map, which a rebuild changes, and what a build of it to
// another name writes.
struct Rebuild {
  std::vector<uint8_t> input, built;
};

Rebuild BuiltElsewhere() {
  Rebuild rebuild;
  rebuild.input = BuildWadBytes("PWAD", MapLumps(SquareRoom(), "MAP01"));
  const std::string in_path = WriteTempFile(rebuild.input, "in.wad");
  const std::string out_path = in_path.substr(0, in_path.rfind('/')) + "/out.wad";
  const ProgramResult result = RunKelnorBinary({"-noprog", in_path, out_path});
  EXPECT_EQ(result.status, 0) << result.err;
  rebuild.built = ReadFileBytes(out_path);
  EXPECT_NE(rebuild.built, rebuild.input);
  return rebuild;
}

TEST(Program, OutputMayReplaceTheInput) {
  const Rebuild rebuild = BuiltElsewhere();
  std::string in_path = WriteTempFile(rebuild.input, "same.wad");
  ProgramResult result = RunKelnorBinary({"-noprog", in_path, "-o", in_path});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFileBytes(in_path), rebuild.built);
}

TEST(Program, DefaultOutputIsTmpWad) {
  std::string in_path = WriteTempFile(MaplessArchive(), "in.wad");
  std::string dir = in_path.substr(0, in_path.rfind('/'));
  ProgramResult result = RunKelnorBinary({"in.wad"}, dir);
  ASSERT_EQ(result.status, 0);
  EXPECT_TRUE(FileExists(dir + "/tmp.wad"));
  EXPECT_NE(result.out.find("\nSaved WAD as tmp.wad\n"), std::string::npos);
}

TEST(Program, MissingInputIsFatal) {
  std::string dir = MakeTempDir();
  ProgramResult result = RunKelnorBinary({"nothere.wad", "out.wad"}, dir);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.err, "\nProgram Error: *** Error: Cannot open WAD file nothere.wad ***\n");
  EXPECT_EQ(result.out, kBanner);
  EXPECT_FALSE(FileExists(dir + "/out.wad"));
}

TEST(Program, OutputThatCannotBeCreatedEndsWithStatusOne) {
  std::string in_path = WriteTempFile(MaplessArchive(), "in.wad");
  ProgramResult result = RunKelnorBinary({in_path, "/nonexistent-dir/out.wad"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("Error: Could not open output PWAD file /nonexistent-dir/out.wad: ", 0), 0u) << result.err;
  EXPECT_EQ(result.out.find("Saved WAD"), std::string::npos);
}

TEST(Program, DirectoryAsOutputIsRefusedAndLeftAlone) {
  // A directory cannot take the archive's place: the run ends as when the
  // output cannot be opened, the directory stays and no temporary file is
  // left behind.
  std::string in_path = WriteTempFile(MaplessArchive(), "in.wad");
  std::string dir = in_path.substr(0, in_path.rfind('/'));
  std::filesystem::create_directory(dir + "/out.wad");
  std::filesystem::create_directory(dir + "/out.wad/keep");
  ProgramResult result = RunKelnorBinary({"in.wad", "out.wad"}, dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Could not open output PWAD file out.wad: Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/out.wad/keep"));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);  // in.wad and the directory
}

// As under `kelnor ... | head -2` once head has gone: standard output is a
// pipe that nobody reads, so every message fails. The archive is still
// written and the run ends as it would have.
TEST(Program, StandardOutputThatNobodyReadsDoesNotStopTheRun) {
  const std::vector<uint8_t> input = MaplessArchive();
  const std::string in_path = WriteTempFile(input, "in.wad");
  const std::string out_path = in_path.substr(0, in_path.rfind('/')) + "/out.wad";
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(KELNOR_BINARY, KELNOR_BINARY, "-noprog", in_path.c_str(), out_path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  int wait_status = 0;
  ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
  EXPECT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0);
  EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  EXPECT_EQ(ReadFileBytes(out_path), input);
}

// An in-place rebuild through a symbolic link to a 0640 archive: the link
// stays, the archive it points to is rebuilt and keeps its bits. A run that
// ends with a fatal error leaves both as they were.
TEST(Program, InPlaceRebuildThroughALinkKeepsTheLinkAndTheBits) {
  const Rebuild rebuild = BuiltElsewhere();
  const std::string target = WriteTempFile(rebuild.input, "real.wad");
  const std::string dir = target.substr(0, target.rfind('/'));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  std::filesystem::create_symlink("real.wad", dir + "/link.wad");

  ProgramResult result = RunKelnorBinary({"-noprog", "link.wad", "link.wad"}, dir);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.wad"));
  EXPECT_EQ(std::filesystem::read_symlink(dir + "/link.wad"), "real.wad");
  EXPECT_EQ(ReadFileBytes(target), rebuild.built);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A map with no linedefs is fatal before anything is written.
  const std::vector<uint8_t> old = ReadFileBytes(target);
  const std::string bad =
      WriteTempFile(BuildWadBytes("PWAD", {{"MAP01", {}}, {"THINGS", std::vector<uint8_t>(10)}}), "bad.wad");
  result = RunKelnorBinary({bad, "link.wad"}, dir);
  EXPECT_EQ(result.status, 5) << result.out << result.err;
  EXPECT_EQ(std::filesystem::read_symlink(dir + "/link.wad"), "real.wad");
  EXPECT_EQ(ReadFileBytes(target), old);
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);  // the link and its target
}

}  // namespace
