// The numbering of the node tree into NODES records.
#include <algorithm>

#include "map_fixture.h"

namespace {

std::unique_ptr<Node> LeafNode(int16_t x, uint16_t left_subsector, uint16_t right_subsector) {
  auto node = std::make_unique<Node>();
  node->x = x;
  node->dy = 1;
  node->left_child = left_subsector;
  node->right_child = right_subsector;
  return node;
}

TEST(WriteNodeRecordsTest, WritesRightSubtreeThenLeftThenTheNode) {
  Node root{};
  root.x = 5;
  root.y = 6;
  root.dx = -7;
  root.dy = 8;
  const int16_t right_box[4] = {10, 1, 2, 20};
  const int16_t left_box[4] = {30, 3, 4, 40};
  std::copy(right_box, right_box + 4, root.right_box);
  std::copy(left_box, left_box + 4, root.left_box);
  root.left_node = LeafNode(1, 0, 1);  // built first, so its subsectors come first
  root.right_node = LeafNode(2, 2, 3);
  const std::vector<NodeRecord> records = WriteNodeRecords(root);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].x, 2);
  EXPECT_EQ(records[0].left_child, kSubsectorChild | 2);
  EXPECT_EQ(records[0].right_child, kSubsectorChild | 3);
  EXPECT_EQ(records[1].x, 1);
  EXPECT_EQ(records[1].left_child, kSubsectorChild | 0);
  EXPECT_EQ(records[1].right_child, kSubsectorChild | 1);
  const NodeRecord& top = records[2];
  EXPECT_EQ(top.x, 5);
  EXPECT_EQ(top.y, 6);
  EXPECT_EQ(top.dx, -7);
  EXPECT_EQ(top.dy, 8);
  EXPECT_TRUE(std::equal(right_box, right_box + 4, top.right_box));
  EXPECT_TRUE(std::equal(left_box, left_box + 4, top.left_box));
  EXPECT_EQ(top.right_child, 0u);
  EXPECT_EQ(top.left_child, 1u);
  // The tree itself is left as it was.
  EXPECT_EQ(root.left_node->left_child, 0u);
  EXPECT_EQ(root.right_node->right_child, 3u);
}

using NodeRecordsMapTest = NodeMapTest;

TEST_F(NodeRecordsMapTest, ConvexRoomGivesOneRecordWithTwoSubsectors) {
  AddRoom(level, {{0, 0}, {0, 64}, {64, 64}, {64, 0}}, AddSector(level));
  const std::unique_ptr<Node> root = BuildNode(build, Segs());
  ASSERT_TRUE(root);
  const std::vector<NodeRecord> records = WriteNodeRecords(*root);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].left_child, kSubsectorChild | 0);
  EXPECT_EQ(records[0].right_child, kSubsectorChild | 1);
}

}  // namespace
