// The per-map build sequence: load and clean the map, build the segs, the
// node tree, SEGS and SSECTORS, REJECT and BLOCKMAP, run the visplane
// analysis when asked, and number the tree into NODES.
#include <cstdio>
#include <cstring>

#include "blockmap/blockmap.h"
#include "level/level.h"
#include "nodes/nodes.h"
#include "shell/shell.h"
#include "visplane/visplane.h"
#include "wad/wad.h"

namespace {

// The map's extents over all its segs, saved before the tree build
// overwrites the shared extents; the blockmap grid is placed by them.
struct MapExtents {
  int16_t min_x, max_x, min_y, max_y;
};

void LoadMap(LumpList& map) {
  LoadThings(map);
  LoadLinedefs(map);
  GetVertexes(map);
  LoadSidedefs(map);
  LoadSectors(map);
}

void PrintTreeStatistics(const Node& root) {
  std::printf("%lu NODES created, with %lu SSECTORS.\n", static_cast<unsigned long>(level.num_nodes),
              static_cast<unsigned long>(level.subsectors.size()));
  std::printf("Found %lu used vertices\n", static_cast<unsigned long>(level.vertices.size()));
  std::printf("Heights of left and right subtrees = (%u,%u)\n", TreeHeight(root.left_node.get()),
              TreeHeight(root.right_node.get()));
}

// The bytes of a REJECT table for the map: one bit per ordered pair of sectors.
uint64_t RejectSize() {
  const uint64_t sectors = level.sectors.size();
  return (sectors * sectors + 7) / 8;
}

// An all-zero table: it rejects nothing.
std::vector<uint8_t> EmptyReject() { return std::vector<uint8_t>(RejectSize(), 0); }

void StoreBuiltTables(LumpList& map) {
  // The cleaned tables replace the input's: splitting may have added vertices,
  // and zero-length linedefs are gone.
  FindLump(map, "VERTEXES")->data = EncodeVertices(level.vertices);
  FindLump(map, "LINEDEFS")->data = EncodeLinedefs(level.linedefs);
  ReplaceLump(map, "SEGS", EncodeSegs(level.segs));
  ReplaceLump(map, "SSECTORS", EncodeSubsectors(level.subsectors));
  // Under -noreject the input's REJECT is in the list and stays byte for
  // byte, unless it is empty: editors write empty placeholders, and the
  // engine would read past one. Those get the all-zero table, as a map
  // without REJECT does.
  const LumpItem* reject = FindLump(map, "REJECT");
  if (reject == nullptr || reject->data.empty()) ReplaceLump(map, "REJECT", EmptyReject());
}

// A kept REJECT that does not fit the map's sectors stays as it is, with a
// warning: the engine reads the table by the sector count.
void WarnMisfittingReject(LumpList& map) {
  const LumpItem* reject = FindLump(map, "REJECT");
  if (reject == nullptr || reject->data.size() == RejectSize()) return;
  std::printf("Warning: REJECT of %s has %zu bytes where its %zu sectors need %llu; it is kept as it is\n",
              level.map_name, reject->data.size(), level.sectors.size(),
              static_cast<unsigned long long>(RejectSize()));
}

void StoreBlockmap(LumpList& map, const MapExtents& extents) {
  Blockmap blockmap = BuildBlockmap(extents.min_x, extents.max_x, extents.min_y, extents.max_y);
  ReplaceLump(map, "BLOCKMAP", JoinBlockmap(blockmap, level.map_name));
  std::printf("Completed blockmap building\n");
}

void StoreNodes(LumpList& map, Node& root) {
  std::vector<NodeRecord> records;
  records.reserve(level.num_nodes);
  WriteNodeRecords(root, records);
  ReplaceLump(map, "NODES", EncodeNodes(records));
}

}  // namespace

void BuildMap(LumpItem& marker) {
  LumpList& map = marker.map_lumps;
  std::memcpy(level.map_name, marker.name, 8);
  level.map_name[8] = '\0';
  std::printf("\nBuilding nodes on %-.8s\n\n", level.map_name);
  // Each map starts new SEGS and SSECTORS tables; the previous map's belong to its lumps.
  level.segs.clear();
  level.subsectors.clear();
  level.num_nodes = 0;

  LoadMap(map);
  SegList segs = MakeSegs();
  // A tree needs a partition and two sides: one seg cannot be divided.
  if (segs.size() < 2) FatalError("Map %s has fewer than two segs", level.map_name);
  FindExtents(segs);
  const MapExtents extents = {level.min_x, level.max_x, level.min_y, level.max_y};
  std::printf("Map goes from (%d,%d) to (%d,%d)\n", extents.min_x, extents.min_y, extents.max_x,
              extents.max_y);

  sector_marks.assign(level.sectors.size(), 0);
  std::unique_ptr<Node> root = BuildNode(std::move(segs));
  std::fputs(" \n", stderr);
  // Two or more segs always divide: the partition seg itself goes right and
  // the left side, if empty, takes it alone.
  if (!root) FatalError("Map %s could not be divided into subsectors", level.map_name);
  PrintTreeStatistics(*root);

  StoreBuiltTables(map);
  StoreBlockmap(map, extents);
  WarnMisfittingReject(map);
  if (options.vpwarn != 0 || options.vpmark != 0) FindVisplaneOverflows(*root);
  // The analysis may have added marker things; bytes past the last whole
  // record of the input's THINGS are dropped with the re-encoding.
  if (options.vpmark != 0) ReplaceLump(map, "THINGS", EncodeThings(level.things));
  StoreNodes(map, *root);
  sector_marks.clear();
}
