// The blockmap builder: grid placement, which blocks list a linedef, the
// list layout, the joined lump, and the format's offset limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "base/base.h"
#include "blockmap/blockmap.h"

namespace {

struct Segment {
  int16_t x1, y1, x2, y2;
};

/// Puts the segments into the level tables as linedefs 0, 1, ...
void SetLines(LevelData& level, const std::vector<Segment>& segments) {
  level = LevelData{};
  for (const Segment& s : segments) {
    const auto first = static_cast<uint16_t>(level.vertices.size());
    level.vertices.push_back({s.x1, s.y1});
    level.vertices.push_back({s.x2, s.y2});
    level.linedefs.push_back({first, static_cast<uint16_t>(first + 1), 0, 0, 0, 0, kNoSidedef});
  }
}

/// The words of the list of the block in column i, row j.
std::vector<int16_t> BlockList(const Blockmap& blockmap, int i, int j) {
  const int block = j * blockmap.header.columns + i;
  const int num_blocks = static_cast<int>(blockmap.offsets.size());
  size_t at = static_cast<uint16_t>(blockmap.offsets[block]) - 4 - num_blocks;
  std::vector<int16_t> list;
  while (blockmap.lists.at(at) != -1) list.push_back(blockmap.lists[at++]);
  list.push_back(-1);
  return list;
}

/// The (column, row) of every block whose list holds linedef 0.
std::set<std::pair<int, int>> BlocksListingLine0(const Blockmap& blockmap) {
  std::set<std::pair<int, int>> blocks;
  for (int j = 0; j < blockmap.header.rows; ++j) {
    for (int i = 0; i < blockmap.header.columns; ++i) {
      std::vector<int16_t> list = BlockList(blockmap, i, j);
      if (list.size() > 2 && list[1] == 0) blocks.insert({i, j});
    }
  }
  return blocks;
}

// Each test builds into tables and a console of its own, without spinner.
class BlockmapTest : public ::testing::Test {
 protected:
  BlockmapTest() { console.spinner = false; }
  LevelData level;
  Console console;
};

TEST_F(BlockmapTest, GridCornerAndSize) {
  struct Case {
    int16_t min, max;
    int16_t origin, count;
  };
  const Case cases[] = {
      {-3, 100, -8, 1},              // low bits cleared on the two's-complement value
      {15, 100, 8, 1},               //
      {16, 100, 16, 1},              // already a multiple of 8
      {0, 127, 0, 1},                // max - origin = 127: one block
      {0, 128, 0, 2},                // 128: a second block
      {5, 133, 0, 2},                //
      {-32768, 32767, -32768, 512},  // the whole coordinate range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "min " << c.min << " max " << c.max);
    SetLines(level, {{0, 0, 1, 1}});
    // x and y are placed alike; give y a fixed two-row span to tell them apart.
    Blockmap along_x = BuildBlockmap(level, console, c.min, c.max, 0, 200);
    EXPECT_EQ(along_x.header.origin_x, c.origin);
    EXPECT_EQ(along_x.header.columns, c.count);
    EXPECT_EQ(along_x.header.origin_y, 0);
    EXPECT_EQ(along_x.header.rows, 2);
    EXPECT_EQ(along_x.offsets.size(), 2u * c.count);
    Blockmap along_y = BuildBlockmap(level, console, 0, 200, c.min, c.max);
    EXPECT_EQ(along_y.header.origin_y, c.origin);
    EXPECT_EQ(along_y.header.rows, c.count);
    EXPECT_EQ(along_y.header.columns, 2);
  }
}

TEST_F(BlockmapTest, SpinnerTurnsOncePerBlock) {
  console.spinner = true;
  SetLines(level, {{0, 0, 300, 200}});
  BuildBlockmap(level, console, 0, 300, 0, 200);  // 3 columns, 2 rows
  EXPECT_EQ(console.counter, 6);
}

TEST_F(BlockmapTest, BlocksThatListALine) {
  struct Case {
    const char* what;
    Segment line;
    std::set<std::pair<int, int>> blocks;
  };
  // A 3 by 3 grid with its corner at (0, 0): block i spans x from 128i to 128i + 127.
  const Case cases[] = {
      {"vertical at x = 127", {127, 0, 127, 383}, {{0, 0}, {0, 1}, {0, 2}}},
      {"vertical at x = 128", {128, 0, 128, 383}, {{1, 0}, {1, 1}, {1, 2}}},
      {"horizontal over two columns", {0, 200, 255, 200}, {{0, 1}, {1, 1}}},
      {"diagonal through the corners", {0, 0, 256, 256}, {{0, 0}, {1, 1}, {2, 2}}},
      {"diagonal, drawn the other way", {256, 256, 0, 0}, {{0, 0}, {1, 1}, {2, 2}}},
      {"anti-diagonal passing between corners", {0, 255, 255, 0}, {{0, 1}, {1, 0}}},
      {"outside the grid", {-500, -500, -400, -300}, {}},
      {"crossing the grid from outside", {-100, 64, 1000, 64}, {{0, 0}, {1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLines(level, {c.line});
    EXPECT_EQ(BlocksListingLine0(BuildBlockmap(level, console, 0, 383, 0, 383)), c.blocks);
  }
}

TEST_F(BlockmapTest, LineInRectangleFollowsTheClippingArithmetic) {
  struct Case {
    const char* what;
    Segment line;
    int32_t left, bottom, right, top;
    int expected;
  };
  const Case cases[] = {
      {"inside", {10, 10, 20, 20}, 0, 0, 127, 127, 1},
      {"end point on the corner", {127, 127, 200, 300}, 0, 0, 127, 127, 1},
      {"wholly above", {0, 128, 127, 200}, 0, 0, 127, 127, 0},
      {"wholly right", {128, 0, 300, 127}, 0, 0, 127, 127, 0},
      // The true segment passes above the corner (0, 127), but the clip to the
      // left edge truncates y 127.3 down to 127, inside the block.
      {"truncation pulls a near miss in", {-2, 125, 18, 148}, 0, 0, 127, 127, 1},
      // The clip to the top gives x = -9 + 0.104: -8 when the whole sum is
      // truncated, -9 (outside) if the quotient alone were.
      {"whole sum truncated, not the quotient", {-9, 135, -8, -19}, -8, -8, 119, 119, 1},
      // Toward zero, not downward: the clip to the left edge gives y = -8.44,
      // which becomes -8, on the bottom edge.
      {"truncation toward zero", {-15, 4, -6, -12}, -8, -8, 119, 119, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLines(level, {c.line});
    EXPECT_EQ(LineTouchesBlock(level, 0, c.left, c.bottom, c.right, c.top), c.expected);
  }
}

TEST_F(BlockmapTest, ListsAreLaidOutBlockByBlock) {
  // Two columns, one row; both linedefs lie in column 1 only.
  SetLines(level, {{200, 10, 210, 20}, {150, 100, 250, 100}});
  Blockmap blockmap = BuildBlockmap(level, console, 0, 255, 0, 100);
  ASSERT_EQ(blockmap.header.columns, 2);
  ASSERT_EQ(blockmap.header.rows, 1);
  // The empty list of block 0 still takes its two words; linedef 0 follows
  // the leading 0 of block 1.
  EXPECT_EQ(blockmap.offsets, (std::vector<int16_t>{6, 8}));
  EXPECT_EQ(blockmap.lists, (std::vector<int16_t>{0, -1, 0, 0, 1, -1}));
  EXPECT_FALSE(blockmap.too_large);
}

TEST_F(BlockmapTest, OneBlockLump) {
  SetLines(level, {{0, 0, 64, 64}, {64, 64, 0, 100}});
  Blockmap blockmap = BuildBlockmap(level, console, 3, 100, -5, 100);
  const std::vector<uint8_t> expected = {
      0x00, 0x00, 0xF8, 0xFF, 0x01, 0x00, 0x01, 0x00,  // origin (0, -8), 1 by 1
      0x05, 0x00,                                      // the list starts at word 5
      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF,  // 0, linedefs 0 and 1, -1
  };
  EXPECT_EQ(JoinBlockmap(console, blockmap, "MAP01"), expected);
}

TEST_F(BlockmapTest, ListOffsetLimit) {
  // Two blocks in a row: block 1's list starts at word 4 + 2 + (2 + n) when n
  // linedefs lie in block 0. The largest word position the format holds is 65535.
  // Both lists differ, so sharing identical lists cannot help.
  for (int n : {65527, 65528}) {
    SCOPED_TRACE(n);
    SetLines(level, std::vector<Segment>(n, Segment{0, 0, 10, 10}));
    // One shared pair of vertices keeps the tables small.
    level.vertices.resize(2);
    for (Linedef& line : level.linedefs) {
      line.start_vertex = 0;
      line.end_vertex = 1;
    }
    Blockmap blockmap = BuildBlockmap(level, console, 0, 200, 0, 10);
    ASSERT_EQ(blockmap.offsets.size(), 2u);
    EXPECT_EQ(static_cast<uint16_t>(blockmap.offsets[1]), static_cast<uint16_t>(8 + n));
    testing::internal::CaptureStdout();
    std::vector<uint8_t> lump = JoinBlockmap(console, blockmap, "E1M1");
    const std::string printed = testing::internal::GetCapturedStdout();
    if (n == 65527) {
      EXPECT_FALSE(blockmap.too_large);
      EXPECT_EQ(lump.size(), 8u + 2 * 2 + 2 * (n + 2 + 2));
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_TRUE(blockmap.too_large);
      EXPECT_TRUE(lump.empty());
      EXPECT_EQ(printed, "Warning: Blockmap of E1M1 is too large for the format; it is written empty\n");
    }
  }
}

// Two square rooms of four linedefs each, each inside one block, the second
// `apart` units up and to the right of the first.
void SetTwoRooms(LevelData& level, int32_t first, int32_t apart) {
  std::vector<Segment> walls;
  for (int32_t at : {first, first + apart}) {
    const auto corner = static_cast<int16_t>(at);
    const auto far = static_cast<int16_t>(at + 92);
    walls.insert(walls.end(), {{corner, corner, corner, far},
                               {corner, far, far, far},
                               {far, far, far, corner},
                               {far, corner, corner, corner}});
  }
  SetLines(level, walls);
}

TEST_F(BlockmapTest, RoomsFarApartShareTheEmptyList) {
  // Rooms at (8, 8) and (20000, 20000): a grid of 157 by 157 blocks with the
  // first room in block 0 and the second in the last block. Laid out block by
  // block, the last list would start at word 4 + 24649 + 6 + 2 * 24647 =
  // 73953. Shared, the lists are block 0's, the empty one and the last
  // block's: 6 + 2 + 6 words from word 4 + 24649 = 24653.
  SetTwoRooms(level, 8, 19992);
  Blockmap blockmap = BuildBlockmap(level, console, 8, 20092, 8, 20092);
  ASSERT_EQ(blockmap.header.columns, 157);
  ASSERT_EQ(blockmap.header.rows, 157);
  EXPECT_FALSE(blockmap.too_large);
  EXPECT_TRUE(blockmap.shares_lists);
  EXPECT_EQ(blockmap.lists, (std::vector<int16_t>{0, 0, 1, 2, 3, -1, 0, -1, 0, 4, 5, 6, 7, -1}));
  ASSERT_EQ(blockmap.offsets.size(), 24649u);
  EXPECT_EQ(blockmap.offsets[0], 24653);
  for (size_t b = 1; b + 1 < blockmap.offsets.size(); ++b) {
    if (blockmap.offsets[b] != 24659) FAIL() << "block " << b << " at " << blockmap.offsets[b];
  }
  EXPECT_EQ(blockmap.offsets.back(), 24661);
  testing::internal::CaptureStdout();
  std::vector<uint8_t> lump = JoinBlockmap(console, blockmap, "MAP07");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Blockmap of MAP07 shares identical block lists to fit the format\n");
  EXPECT_EQ(lump.size(), 2u * (4 + 24649 + 14));
}

TEST_F(BlockmapTest, ListsAreSharedOnlyWhenTheyWouldNotFitOtherwise) {
  struct Case {
    const char* what;
    int32_t first, apart;
    bool shares, too_large;
  };
  const Case cases[] = {
      // 14 by 14 blocks: every list of its own, the last at word 4 + 196 + 6 + 388.
      {"close enough to fit", 8, 1664, false, false},
      // 512 by 512 blocks: the offset table alone passes word 65535.
      {"at opposite corners of the map", -32768, 65443, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetTwoRooms(level, c.first, c.apart);
    const auto min = static_cast<int16_t>(c.first);
    const auto max = static_cast<int16_t>(c.first + c.apart + 92);
    Blockmap blockmap = BuildBlockmap(level, console, min, max, min, max);
    EXPECT_EQ(blockmap.shares_lists, c.shares);
    EXPECT_EQ(blockmap.too_large, c.too_large);
    testing::internal::CaptureStdout();
    std::vector<uint8_t> lump = JoinBlockmap(console, blockmap, "E2M4");
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.too_large) {
      EXPECT_TRUE(lump.empty());
      EXPECT_EQ(printed, "Warning: Blockmap of E2M4 is too large for the format; it is written empty\n");
    } else {
      EXPECT_EQ(printed, "");
      // Empty lists of their own, two words per block.
      EXPECT_EQ(blockmap.lists.size(), 2u * blockmap.offsets.size() + 8);
    }
  }
}

TEST_F(BlockmapTest, SameListsAsTestingEveryLineInEveryBlock) {
  // Lines of every slope and length, many reaching past the grid, over a grid
  // with a negative, unaligned corner; the builder's choice of which linedefs
  // to test in a block must not change any list.
  uint64_t state = 12345;
  auto next = [&state](int range) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % static_cast<uint64_t>(range));
  };
  std::vector<Segment> segments;
  for (int n = 0; n < 400; ++n) {
    const int16_t x = static_cast<int16_t>(next(1400) - 700);
    const int16_t y = static_cast<int16_t>(next(1000) - 500);
    const int reach = n % 4 == 0 ? 1200 : 150;
    segments.push_back(
        {x, y, static_cast<int16_t>(x + next(2 * reach) - reach), static_cast<int16_t>(y + next(2 * reach) - reach)});
  }
  SetLines(level, segments);
  const Blockmap blockmap = BuildBlockmap(level, console, -517, 611, -389, 401);
  std::vector<int16_t> lists;
  for (int j = 0; j < blockmap.header.rows; ++j) {
    for (int i = 0; i < blockmap.header.columns; ++i) {
      const int32_t left = blockmap.header.origin_x + 128 * i;
      const int32_t bottom = blockmap.header.origin_y + 128 * j;
      lists.push_back(0);
      for (int32_t l = 0; l < static_cast<int32_t>(segments.size()); ++l) {
        if (LineTouchesBlock(level, l, left, bottom, left + 127, bottom + 127) == 1)
          lists.push_back(static_cast<int16_t>(l));
      }
      lists.push_back(-1);
    }
  }
  EXPECT_EQ(blockmap.lists, lists);
}

}  // namespace
