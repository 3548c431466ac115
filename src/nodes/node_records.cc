// The numbering of the node tree into NODES records: post-order, right
// subtree first, so every child precedes its parent and the root comes last.
#include "nodes/nodes.h"

namespace {

// A child with bit 15 set is a subsector; otherwise it is a NODES record number.
constexpr uint16_t kSubsectorBit = 0x8000;

}  // namespace

Node& WriteNodeRecords(Node& node, std::vector<NodeRecord>& records) {
  if (node.right_node) {
    node.right_child = static_cast<uint16_t>(WriteNodeRecords(*node.right_node, records).index);
  } else {
    node.right_child |= kSubsectorBit;
  }
  if (node.left_node) {
    node.left_child = static_cast<uint16_t>(WriteNodeRecords(*node.left_node, records).index);
  } else {
    node.left_child |= kSubsectorBit;
  }
  NodeRecord record;
  record.x = node.x;
  record.y = node.y;
  record.dx = node.dx;
  record.dy = node.dy;
  for (int i = 0; i < 4; ++i) {
    record.right_box[i] = node.right_box[i];
    record.left_box[i] = node.left_box[i];
  }
  record.right_child = node.right_child;
  record.left_child = node.left_child;
  node.index = static_cast<int16_t>(records.size());
  records.push_back(record);
  return node;
}
