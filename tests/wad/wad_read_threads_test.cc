// Reading a large archive on the pool's workers gives the bytes that one
// read gives: every lump whole, those that straddle the pieces the file is
// read in included, and the same messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "common/fatal_capture.h"
#include "common/wad_builder.h"
#include "wad/wad.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed;
  for (uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

TEST(ReadWadThreadsTest, LargeArchiveReadOnWorkersHoldsEveryLumpWhole) {
  // Lumps of odd sizes, so that the pieces' edges fall inside them; a map
  // among them, and one entry whose lump runs past the file's end.
  std::vector<LumpSpec> lumps = {{"FIRST", Pattern(3'000'001, 1)}, {"MAP01", {}},
                                 {"THINGS", Pattern(10, 2)},       {"LINEDEFS", Pattern(5'200'003, 3)},
                                 {"MIDDLE", Pattern(7, 4)},        {"LAST", Pattern(9'100'017, 5)}};
  std::vector<uint8_t> bytes = BuildWadBytes("PWAD", lumps);
  // The last entry claims far more than the file holds: only what it holds
  // is kept.
  const size_t directory = bytes.size() - 16 * lumps.size();
  bytes[directory + 16 * 5 + 4 + 3] = 0xFF;
  const std::string path = WriteTempFile(bytes, "in.wad");

  struct Read {
    Archive archive;
    CapturedRun run;
  };
  const auto read = [&](ThreadPool* pool) {
    Read result;
    result.run = RunCaptured([&] { result.archive = ReadWad(path.c_str(), RebuiltLumps(), pool); });
    return result;
  };
  // Every lump's name and bytes, a map's lumps after their marker.
  const auto contents = [](const Archive& archive) {
    std::vector<LumpSpec> all;
    for (const LumpItem& item : archive.top_list) {
      all.emplace_back(LumpName(item.name), std::vector<uint8_t>(item.data.begin(), item.data.end()));
      for (const LumpItem& lump : item.MapLumps()) {
        all.emplace_back(LumpName(lump.name), std::vector<uint8_t>(lump.data.begin(), lump.data.end()));
      }
    }
    return all;
  };
  const Read alone = read(nullptr);
  std::vector<LumpSpec> expected = lumps;
  // The last lump runs on into the directory, up to the file's end.
  expected[5].second.insert(expected[5].second.end(), bytes.begin() + static_cast<std::ptrdiff_t>(directory),
                            bytes.end());
  EXPECT_TRUE(contents(alone.archive) == expected);
  EXPECT_NE(alone.run.out.find("Trouble reading wad directory entry \"LAST    \""), std::string::npos) << alone.run.out;
  for (size_t threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    auto pool = StartThreadPool(threads, size_t{1} << 20);
    const Read shared = read(pool.get());
    EXPECT_EQ(shared.run.out, alone.run.out);
    EXPECT_EQ(shared.run.status, alone.run.status);
    EXPECT_TRUE(contents(shared.archive) == expected);
  }
}

}  // namespace
