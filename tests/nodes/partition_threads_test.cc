// Both choosers score the candidates of a large list in runs on worker
// threads. The runs' winners are reduced by cost and place, so the answer is
// the one thread's answer: the cheapest, and of equal costs the first, also
// when the equals fall into different runs.
#include <random>

#include "map_fixture.h"

namespace {

class SpreadChooserTest : public NodeMapTest {
 protected:
  // Each chooser's answer without a pool, then with pools of one and three workers.
  void ExpectSameOnEveryPool(const SegList& list, const char* what) {
    build.sector_marks.assign(level.sectors.size(), 0xff);  // the chooser clears what it uses
    for (const PartitionChooser chooser : {PickPartition, PickPartitionVisplane}) {
      const char* name = chooser == PickPartition ? "standard" : "visplane-aware";
      build.pool = nullptr;
      const int alone = chooser(build, list);
      for (const size_t threads : {1, 3}) {
        auto pool = StartThreadPool(threads, size_t{8} << 20);
        build.pool = pool.get();
        EXPECT_EQ(chooser(build, list), alone) << name << ", " << what << ", " << threads << " workers";
      }
    }
    build.pool = nullptr;
  }
};

// A 20 by 20 grid of square rooms: the line between the two middle columns
// and the one between the two middle rows cut nothing and balance alike, so
// they tie; the chooser must keep the earlier.
TEST_F(SpreadChooserTest, EqualCostsInDifferentRunsKeepTheEarlier) {
  const int16_t sector = AddSector(level);
  for (int16_t column = 0; column < 20; ++column) {
    for (int16_t row = 0; row < 20; ++row) {
      const int16_t x = static_cast<int16_t>(column * 128), y = static_cast<int16_t>(row * 128);
      AddRoom(level,
              {{x, y},
               {x, static_cast<int16_t>(y + 64)},
               {static_cast<int16_t>(x + 64), static_cast<int16_t>(y + 64)},
               {static_cast<int16_t>(x + 64), y}},
              sector);
    }
  }
  const SegList list = Segs();
  ASSERT_GE(list.size(), 1600u);
  ExpectSameOnEveryPool(list, "grid of rooms");
}

TEST_F(SpreadChooserTest, RandomListsOfManySizes) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    Reset();
    std::mt19937 random(seed);
    auto in = [&](int lo, int hi) { return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(random)); };
    for (int i = 0; i < 6; ++i) AddSector(level);
    while (level.linedefs.size() < 2500) {
      const int16_t sector = in(0, 5);
      // Mostly axis-aligned lines on a coarse grid, so that many candidates
      // lie on one line and many costs are equal.
      const int16_t x1 = static_cast<int16_t>(in(-40, 40) * 32), y1 = static_cast<int16_t>(in(-40, 40) * 32);
      const bool vertical = in(0, 1) == 0;
      const int16_t length = static_cast<int16_t>(in(1, 6) * 32);
      const int16_t x2 = vertical ? x1 : static_cast<int16_t>(x1 + length);
      const int16_t y2 = vertical ? static_cast<int16_t>(y1 + length) : y1;
      AddLine(level, x1, y1, x2, y2, sector, in(0, 3) == 0 ? in(0, 5) : kNoSector);
    }
    const SegList segs = Segs();
    for (const size_t size : {size_t{1023}, size_t{1024}, size_t{1100}, segs.size()}) {
      const SegList list(segs.begin(), segs.begin() + static_cast<std::ptrdiff_t>(size));
      ExpectSameOnEveryPool(list, ("seed " + std::to_string(seed) + ", " + std::to_string(size) + " segs").c_str());
    }
  }
}

}  // namespace
