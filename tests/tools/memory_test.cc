// Memory is bounded by the input file, whatever its directory claims: an
// archive whose many directory entries all name the same bytes must not make
// the builder or the checker hold a copy per entry. The child's peak resident
// set is measured by the kernel (it includes what the forked test process
// held, so the bound is a generous one). Release build only: the sanitizers'
// shadow memory would blur the figure.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/map_builder.h"
#include "common/run_program.h"
#include "common/wad_builder.h"
#include "wad/wad.h"

namespace {

constexpr long kAllowanceKb = 64 * 1024;

#ifndef KELNOR_SANITIZED

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

long FileSizeKb(const std::string& path) { return static_cast<long>(std::filesystem::file_size(path) / 1024); }

TEST(Memory, ManyEntriesNamingTheSameBytesEndAtTheSizeLimitWithinTheFilesSize) {
  // 100,000 entries of 1.7 MB each would make an output of 170 GB.
  const std::string input = WriteTempFile(RepeatedEntries(1700000, std::vector<std::string>(100000, "DATA")), "in.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const ProgramResult run = RunKelnorBinary({"-noprog", "in.wad", "out.wad"}, dir);
  EXPECT_EQ(run.status, 5) << run.out << run.err;
  EXPECT_EQ(run.err, "\nProgram Error: *** Output archive would pass the 4 GiB limit of the WAD format ***\n");
  EXPECT_EQ(FilesIn(dir), std::set<std::string>{"in.wad"});
  EXPECT_LE(run.peak_memory_kb, kAllowanceKb + FileSizeKb(input));
}

TEST(Memory, ALargeLegalOutputIsWrittenWholeWithoutHoldingIt) {
  // 1,000 entries of the same 100 KB: an output of about 100 MB.
  constexpr size_t kLumpSize = 100 * 1024, kCount = 1000;
  const std::vector<uint8_t> archive = RepeatedEntries(kLumpSize, std::vector<std::string>(kCount, "DATA"));
  const std::string input = WriteTempFile(archive, "in.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const ProgramResult run = RunKelnorBinary({"-noprog", "in.wad", "out.wad"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LE(run.peak_memory_kb, kAllowanceKb + FileSizeKb(input));

  // Every lump's data back to back from 12, then the directory.
  const std::string output = dir + "/out.wad";
  const uint64_t directory = 12 + kCount * kLumpSize;
  EXPECT_EQ(std::filesystem::file_size(output), directory + 16 * kCount);
  std::FILE* file = std::fopen(output.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<uint8_t> last(kLumpSize), entry(16);
  ASSERT_EQ(fseeko(file, directory - kLumpSize, SEEK_SET), 0);
  ASSERT_EQ(std::fread(last.data(), 1, kLumpSize, file), kLumpSize);
  ASSERT_EQ(fseeko(file, directory + 16 * (kCount - 1), SEEK_SET), 0);
  ASSERT_EQ(std::fread(entry.data(), 1, 16, file), 16u);
  std::fclose(file);
  EXPECT_TRUE(std::equal(last.begin(), last.end(), archive.begin() + 12));
  EXPECT_EQ(GetUint32(&entry[0]), directory - kLumpSize);
  EXPECT_EQ(GetUint32(&entry[4]), kLumpSize);
  std::filesystem::remove(output);
}

// The all-zero REJECT of a map with many sectors is written from its size:
// 30,000 sector records (780 KB) make a table of 112 MB that is never held.
TEST(Memory, AnAllZeroRejectIsNotHeld) {
  LevelData map = EditorMap();
  AddRoom(map, {{0, 0}, {0, 256}, {256, 256}, {256, 0}}, AddSector(map));
  map.sectors.resize(30000, PlainSector());
  const std::string input = WriteTempFile(BuildWadBytes("PWAD", MapLumps(map, "MAP01")), "in.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const ProgramResult run = RunKelnorBinary({"-noprog", "in.wad", "out.wad"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LE(run.peak_memory_kb, kAllowanceKb + FileSizeKb(input));
  EXPECT_GT(std::filesystem::file_size(dir + "/out.wad"), 30000ull * 30000 / 8);
  std::filesystem::remove(dir + "/out.wad");
}

// A directory of 3.25 million empty entries (52 MB) is neither held whole
// nor copied while it is read and written, and what the builder keeps of an
// entry is no more than twice its record: the builder stays within twice the
// input and the allowance (at 72 bytes an entry it took 232 MB).
TEST(Memory, ManyEmptyEntriesCostLittleMoreThanTheirDirectory) {
  constexpr uint32_t kCount = 3250000;
  std::vector<uint8_t> archive(12 + 16 * size_t{kCount});
  std::memcpy(archive.data(), "PWAD", 4);
  PutUint32(&archive[4], kCount);
  PutUint32(&archive[8], 12);
  for (uint32_t i = 0; i < kCount; ++i) std::memcpy(&archive[12 + 16 * size_t{i} + 8], "EMPTY", 5);
  const std::string input = WriteTempFile(archive, "in.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const ProgramResult run = RunKelnorBinary({"-noprog", "in.wad", "out.wad"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LE(run.peak_memory_kb, kAllowanceKb + 2 * FileSizeKb(input));
  EXPECT_EQ(std::filesystem::file_size(dir + "/out.wad"), archive.size());
  std::filesystem::remove(dir + "/out.wad");
}

TEST(Memory, TheCheckerHoldsOneCopyOfTheFile) {
  // 100,000 entries: maps of a marker and ten map lumps, every lump naming
  // the same 1.7 MB. All are read; only the first map is checked, and its
  // lumps are made empty so that the check itself takes no time.
  const char* const map_lumps[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                   "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
  std::vector<std::string> names;
  while (names.size() + 11 <= 100000) {
    names.push_back(names.empty() ? "MAP01" : "MAP02");
    names.insert(names.end(), std::begin(map_lumps), std::end(map_lumps));
  }
  std::vector<uint8_t> archive = RepeatedEntries(1700000, names);
  for (int i = 1; i <= 10; ++i) PutUint32(&archive[12 + 1700000 + 16 * i + 4], 0);
  const std::string input = WriteTempFile(archive, "in.wad");
  const ProgramResult run = RunCheckBinary({input, "MAP01"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("checked 1 maps: 1 with faults"), std::string::npos) << run.out;
  EXPECT_LE(run.peak_memory_kb, kAllowanceKb + FileSizeKb(input));
}

// A room of 32000 units a side holding 300 long parallel lines, each 15000
// by 30000 units: the checker's grid of lines must grow with their length,
// not with the area of their boxes (over 30 million cells in all).
TEST(Memory, TheCheckerHoldsLongDiagonalLinesOnce) {
  LevelData map = EditorMap();
  const int16_t sector = AddSector(map);
  AddRoom(map, {{-16000, -16000}, {-16000, 16000}, {16000, 16000}, {16000, -16000}}, sector);
  for (int k = 0; k < 300; ++k) {
    const int16_t x = static_cast<int16_t>(-15500 + 50 * k);
    AddLine(map, x, -15000, static_cast<int16_t>(x + 15000), 15000, sector, sector);
  }
  const std::string input = WriteTempFile(BuildWadBytes("PWAD", MapLumps(map, "MAP01")), "in.wad");
  const std::string dir = input.substr(0, input.rfind('/'));
  const ProgramResult build = RunKelnorBinary({"-noprog", "in.wad", "out.wad"}, dir);
  ASSERT_EQ(build.status, 0) << build.out << build.err;
  const ProgramResult run = RunCheckBinary({dir + "/out.wad"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LE(run.peak_memory_kb, kAllowanceKb + FileSizeKb(dir + "/out.wad"));
}

#endif

}  // namespace
