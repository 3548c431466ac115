// The node tree: each list is divided by the chosen partition, both halves
// are measured, and each half either becomes a subsector or is divided again.
// The left half is always finished before the right one; subsector numbers,
// and so the SEGS order, follow from that.
#include <vector>

#include "base/base.h"
#include "seg_geometry.h"

namespace {

// Node boxes are stored top, bottom, left, right.
void StoreExtents(const SegExtents& extents, int16_t box[4]) {
  box[0] = extents.max_y;
  box[1] = extents.min_y;
  box[2] = extents.min_x;
  box[3] = extents.max_x;
}

// Builds the subtree of the list, whose region lies on the given sides of
// the partitions above it. When the list cannot be divided it is left as it
// was and nothing is returned; otherwise it is used up.
std::unique_ptr<Node> BuildSubtree(NodeBuild& build, SegList& list, std::vector<PartitionSide>& sides) {
  LevelData& level = build.level;
  int p = build.chooser(build, list);
  if (p < 0) p = 0;  // nothing qualifies: the first seg alone goes left
  const Seg partition = list[p];
  SegList right, left;
  SplitSegList(level, list, p, right, left);
  if (right.empty() || left.empty()) return nullptr;
  SegList().swap(list);  // the divided list is no longer needed

  auto node = std::make_unique<Node>();
  StoreExtents(FindExtents(left), node->left_box);
  sides.push_back({partition.x1, partition.y1, partition.dx, partition.dy, true});
  if (!IsConvex(level, left)) {
    node->left_node = BuildSubtree(build, left, sides);
  } else {
    PutDeepestFacingSegFirst(left, sides);
  }
  StoreExtents(FindExtents(right), node->right_box);
  sides.back().left = false;
  if (!IsConvex(level, right)) {
    node->right_node = BuildSubtree(build, right, sides);
  } else {
    PutDeepestFacingSegFirst(right, sides);
  }
  sides.pop_back();
  if (!node->left_node) node->left_child = static_cast<uint16_t>(EmitSubsector(level, left));
  if (!node->right_node) node->right_child = static_cast<uint16_t>(EmitSubsector(level, right));

  node->x = partition.x1;
  node->y = partition.y1;
  node->dx = static_cast<int16_t>(partition.dx);
  node->dy = static_cast<int16_t>(partition.dy);
  node->cross = static_cast<int64_t>(node->dx) * node->y - static_cast<int64_t>(node->dy) * node->x;
  node->index = 0;
  // NODES child numbers have 15 bits.
  if (level.num_nodes >= 32768) {
    FatalError("Map %s has more nodes than the map format can hold", level.map_name);
  }
  ++level.num_nodes;
  return node;
}

}  // namespace

std::unique_ptr<Node> BuildNode(NodeBuild& build, SegList list) {
  std::vector<PartitionSide> sides;
  return BuildSubtree(build, list, sides);
}

uint32_t TreeHeight(const Node* node) {
  if (node == nullptr) return 1;
  const uint32_t left = TreeHeight(node->left_node.get());
  const uint32_t right = TreeHeight(node->right_node.get());
  return 1 + (left > right ? left : right);
}
