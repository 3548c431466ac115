// The numbering of the node tree into NODES records: post-order, right
// subtree first, so every child precedes its parent and the root comes last.
#include "base/base.h"
#include "nodes/nodes.h"

namespace {

// Appends the subtree's records and returns the number of its top record.
uint32_t AppendNodeRecords(const Node& node, std::vector<NodeRecord>& records) {
  NodeRecord record;
  record.right_child =
      node.right_node ? AppendNodeRecords(*node.right_node, records) : node.right_child | kSubsectorChild;
  record.left_child = node.left_node ? AppendNodeRecords(*node.left_node, records) : node.left_child | kSubsectorChild;
  record.x = node.x;
  record.y = node.y;
  record.dx = node.dx;
  record.dy = node.dy;
  for (int i = 0; i < 4; ++i) {
    record.right_box[i] = node.right_box[i];
    record.left_box[i] = node.left_box[i];
  }
  records.push_back(record);
  return static_cast<uint32_t>(records.size() - 1);
}

}  // namespace

std::vector<NodeRecord> WriteNodeRecords(const Node& root) {
  std::vector<NodeRecord> records;
  AppendNodeRecords(root, records);
  return records;
}

bool FitsOriginalLayout(const LevelData& level) {
  return level.vertices.size() <= 65536 && level.segs.size() <= 65536 && level.subsectors.size() <= 32767 &&
         level.num_nodes <= 32768;
}

const char* SignedFieldOverflow(const LevelData& level, size_t& count) {
  const struct {
    const char* what;
    size_t count;
  } kinds[] = {{"vertices", level.vertices.size()},
               {"segs", level.segs.size()},
               {"linedefs", level.linedefs.size()},
               {"sidedefs", level.sidedefs.size()},
               {"sectors", level.sectors.size()}};
  for (const auto& kind : kinds) {
    if (kind.count > 32768) {
      count = kind.count;
      return kind.what;
    }
  }
  return nullptr;
}

void FirstNodeOrigin(const Node& root, int16_t& x, int16_t& y) {
  // Post-order, right subtree first: the first record is the first node
  // without children reached by going right wherever a right node exists.
  const Node* node = &root;
  while (node->right_node || node->left_node) node = node->right_node ? node->right_node.get() : node->left_node.get();
  x = node->x;
  y = node->y;
}

std::vector<uint8_t> EncodeTree(const LevelData& level, const std::vector<NodeRecord>& records, bool extended,
                                bool compress) {
  if (!extended) return EncodeNodes(records);
  std::vector<uint8_t> lump =
      EncodeExtendedNodes(level.vertices, level.num_map_vertices, level.segs, level.subsectors, records, compress);
  if (lump.empty()) FatalError("Out of memory compressing the nodes of map %s", level.map_name);
  return lump;
}
