// The dense look of -vanilla's finishing pass: its views lie between the
// search's own and never where the checker's default scan looks from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <tuple>

#include "common/map_builder.h"
#include "vanilla_tree.h"

namespace {

// A room of 512 with a player start just beside one of the places looked
// at, and its tree.
struct BuiltRoom {
  LevelData level;
  std::unique_ptr<Node> root;
};

BuiltRoom BuildRoom() {
  BuiltRoom room;
  room.level = EditorMap();
  room.level.things[0] = {102, 98, 0, 1, 7};
  AddRoom(room.level, {{0, 0}, {0, 512}, {512, 512}, {512, 0}}, AddSector(room.level));
  room.level.num_map_vertices = room.level.vertices.size();
  Console quiet;
  quiet.spinner = false;
  quiet.keep = true;
  SegList segs = MakeSegs(room.level, quiet);
  NodeBuild build{room.level, quiet, 17, PickPartition, std::vector<uint8_t>(room.level.sectors.size(), 0), nullptr};
  room.root = BuildNode(build, std::move(segs));
  return room;
}

TEST(VanillaFinish, DenseLookStaysOffTheDefaultScansViews) {
  BuiltRoom room = BuildRoom();
  ASSERT_TRUE(room.root);
  // A place of the sample's own (4 more than multiples of 8) and one that
  // is not, whose offsets reach multiples of 8 on both axes.
  std::vector<CloseView> seeds(2);
  seeds[0].view = {100, 100, 41, 0};
  seeds[1].view = {202, 202, 41, 8192};
  const std::vector<CloseView> dense = LookDensely(room.level, *room.root, VanillaResources{}, seeds, nullptr);
  // 16 points around each, 3 angles at each: the first loses the player
  // start's point, the second the four points on the default scan's steps.
  EXPECT_EQ(dense.size(), (16 - 1) * 3 + (16 - 4) * 3u);
  std::set<std::tuple<int, int, uint16_t>> seen;
  for (const CloseView& view : dense) {
    const HotView& v = view.view;
    EXPECT_FALSE(v.x % 8 == 0 && v.y % 8 == 0) << v.x << "," << v.y;
    EXPECT_FALSE(v.x == 102 && v.y == 98);
    EXPECT_TRUE(seen.insert({v.x, v.y, v.angle}).second) << "twice: " << v.x << "," << v.y << " " << v.angle;
    const CloseView& seed = std::abs(v.x - 100) <= 6 ? seeds[0] : seeds[1];
    EXPECT_LE(std::abs(v.x - seed.view.x), 6);
    EXPECT_LE(std::abs(v.y - seed.view.y), 6);
    // The seed's own angle, or half a fine step off it, which the default
    // scan's whole steps never take.
    const int turn = static_cast<int16_t>(static_cast<uint16_t>(v.angle - seed.view.angle));
    EXPECT_TRUE(turn == 0 || turn == 1024 || turn == -1024) << turn;
    EXPECT_EQ(v.z, 41);
    EXPECT_GT(view.counts.visplanes, 0);
  }
}

}  // namespace
