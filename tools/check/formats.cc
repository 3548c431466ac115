// Lump presence and sizes, and the index ranges of every record: the engine
// trusts all of them blindly, so each one out of range is a fault. Records
// found unusable are marked so that the geometric checks pass over them.
#include <cmath>
#include <utility>

#include "check.h"

namespace {

struct LumpRule {
  const char* name;
  int record_size;  ///< 0: no fixed record size
  bool built;       ///< written by the builder, so its size must be whole records
};

constexpr LumpRule kLumpRules[] = {
    {"LINEDEFS", kLinedefSize, true},
    {"SIDEDEFS", kSidedefSize, false},
    {"VERTEXES", kVertexSize, true},
    {"SECTORS", kSectorSize, false},
    {"SEGS", kSegRecordSize, true},
    {"SSECTORS", kSubsectorRecordSize, true},
    {"NODES", kNodeRecordSize, true},
    {"REJECT", 0, true},
    {"BLOCKMAP", 0, true},
};

std::span<const uint8_t> LumpBytes(const MapLumps& lumps, const char* name) {
  const MapLump* lump = lumps.Find(name);
  return lump ? lump->bytes : std::span<const uint8_t>();
}

void CheckLumpSizes(const MapLumps& lumps, MapReport& report) {
  const MapLump* nodes = lumps.Find("NODES");
  const bool extended = nodes != nullptr && IsExtendedNodesLump(nodes->bytes);
  for (const LumpRule& rule : kLumpRules) {
    const MapLump* lump = lumps.Find(rule.name);
    if (!lump) {
      report.AddFault("missing lump", Format("no %s lump", rule.name));
      continue;
    }
    if (!lump->complete) {
      report.AddFault("truncated lump", Format("%s lump runs past the end of the file", rule.name));
    }
    // Extended nodes are no run of records.
    if (extended && lump == nodes) continue;
    if (rule.built && rule.record_size && lump->bytes.size() % rule.record_size != 0) {
      report.AddFault("partial record",
                      Format("%s size %zu is not a multiple of %d", rule.name, lump->bytes.size(), rule.record_size));
    }
  }
}

void CheckLinedefs(MapData& map, MapReport& report) {
  const int num_vertices = static_cast<int>(map.vertices.size()), num_sidedefs = static_cast<int>(map.sidedefs.size());
  map.linedef_ok.assign(map.linedefs.size(), true);
  for (size_t i = 0; i < map.linedefs.size(); ++i) {
    const Linedef& line = map.linedefs[i];
    int start = Index(line.start_vertex), end = Index(line.end_vertex);
    if (start >= num_vertices || end >= num_vertices) {
      report.AddFault("linedef vertex",
                      Format("linedef %zu uses vertex %d of %d", i, start >= num_vertices ? start : end, num_vertices));
      map.linedef_ok[i] = false;
    } else if (map.vertices[start].x == map.vertices[end].x && map.vertices[start].y == map.vertices[end].y) {
      report.AddFault("zero-length linedef", Format("linedef %zu has zero length", i));
      map.linedef_ok[i] = false;
    }
    for (int side : {SideIndex(line.right_side), SideIndex(line.left_side)}) {
      if (side >= num_sidedefs) {
        report.AddFault("linedef sidedef", Format("linedef %zu uses sidedef %d of %d", i, side, num_sidedefs));
        map.linedef_ok[i] = false;
      } else if (side >= 0 && Index(map.sidedefs[side].sector) >= static_cast<int>(map.sectors.size())) {
        report.AddFault("sidedef sector", Format("sidedef %d of linedef %zu faces sector %d of %zu", side, i,
                                                 Index(map.sidedefs[side].sector), map.sectors.size()));
      }
    }
  }
}

// Cut points are new vertices; the ones that start or end a linedef are the
// editor's.
void MarkSplitVertices(MapData& map) {
  map.split_vertex.assign(map.vertices.size(), true);
  for (const Linedef& line : map.linedefs) {
    for (int16_t v : {line.start_vertex, line.end_vertex}) {
      if (Index(v) < static_cast<int>(map.vertices.size())) map.split_vertex[Index(v)] = false;
    }
  }
}

void CheckSegRecords(MapData& map, MapReport& report) {
  const int num_vertices = static_cast<int>(map.vertices.size()), num_linedefs = static_cast<int>(map.linedefs.size());
  map.seg_ok.assign(map.segs.size(), false);
  for (size_t i = 0; i < map.segs.size(); ++i) {
    const SegRecord& seg = map.segs[i];
    int start = Index(seg.start), end = Index(seg.end), line = Index(seg.linedef);
    if (start >= num_vertices || end >= num_vertices) {
      report.AddFault("seg vertex",
                      Format("seg %zu uses vertex %d of %d", i, start >= num_vertices ? start : end, num_vertices));
      continue;
    }
    if (line >= num_linedefs) {
      report.AddFault("seg linedef", Format("seg %zu lies on linedef %d of %d", i, line, num_linedefs));
      continue;
    }
    if (seg.flip != 0 && seg.flip != 1) {
      report.AddFault("seg flip", Format("seg %zu has side %d", i, seg.flip));
      continue;
    }
    const Linedef& linedef = map.linedefs[line];
    if (SideIndex(seg.flip ? linedef.left_side : linedef.right_side) < 0) {
      report.AddFault("seg side", Format("seg %zu lies on the missing %s side of linedef %d", i,
                                         seg.flip ? "left" : "right", line));
      continue;
    }
    if (map.vertices[start].x == map.vertices[end].x && map.vertices[start].y == map.vertices[end].y) {
      report.AddFault("zero-length seg", Format("seg %zu has zero length", i));
      continue;
    }
    map.seg_ok[i] = map.linedef_ok[line];
  }
}

// Every seg belongs to exactly one subsector; the engine draws a seg once
// per subsector that names it and never draws the ones no subsector names.
// Ranges may overlap by the thousands in a damaged map, so the owners of
// each seg are counted from the ranges' ends, in time linear in the records.
void CheckSubsectorRecords(MapData& map, MapReport& report) {
  size_t num_segs = map.segs.size();
  map.subsector_ok.assign(map.subsectors.size(), false);
  map.subsector_alone.assign(map.subsectors.size(), false);
  std::vector<int64_t> starts(num_segs + 1, 0);
  for (size_t i = 0; i < map.subsectors.size(); ++i) {
    int count = Index(map.subsectors[i].num_segs), first = Index(map.subsectors[i].first_seg);
    if (count == 0) {
      report.AddFault("empty subsector", Format("subsector %zu has no segs", i));
      continue;
    }
    if (first + static_cast<size_t>(count) > num_segs) {
      report.AddFault("subsector range",
                      Format("subsector %zu holds segs %d..%d of %zu", i, first, first + count - 1, num_segs));
      continue;
    }
    map.subsector_ok[i] = true;
    ++starts[first];
    --starts[first + count];
  }
  // shared_before[s]: how many of the segs before s are in two subsectors.
  std::vector<int> shared_before(num_segs + 1, 0);
  int64_t owners = 0;
  for (size_t s = 0; s < num_segs; ++s) {
    owners += starts[s];
    shared_before[s + 1] = shared_before[s] + (owners > 1);
    if (owners == 0) report.AddFault("seg without subsector", Format("seg %zu is in no subsector", s));
    if (owners > 1) {
      report.AddFault("seg in two subsectors",
                      Format("seg %zu is in %lld subsectors", s, static_cast<long long>(owners)));
    }
  }
  for (size_t i = 0; i < map.subsectors.size(); ++i) {
    if (!map.subsector_ok[i]) continue;
    int first = Index(map.subsectors[i].first_seg), end = first + Index(map.subsectors[i].num_segs);
    map.subsector_alone[i] = shared_before[end] == shared_before[first];
  }
}

void CheckNodeRecords(const MapData& map, MapReport& report) {
  for (size_t i = 0; i < map.nodes.size(); ++i) {
    const NodeRecord& node = map.nodes[i];
    if (node.dx == 0 && node.dy == 0) {
      report.AddFault("partition without direction", Format("node %zu has a partition of zero length", i));
    }
    for (const int16_t* box : {node.right_box, node.left_box}) {
      if (box[0] < box[1] || box[3] < box[2]) {
        report.AddFault("inverted box",
                        Format("node %zu has a %s box with top %d, bottom %d, left %d, right %d", i,
                               box == node.right_box ? "right" : "left", box[0], box[1], box[2], box[3]));
      }
    }
  }
}

// A split vertex of extended nodes at its nearest whole point: other
// builders may store fractions, which the checks' tolerances cover.
int16_t WholeUnits(int32_t fixed) {
  return static_cast<int16_t>(static_cast<int32_t>(std::floor(fixed / 65536.0 + 0.5)));
}

// Takes the tree from extended nodes: the split vertices after VERTEXES's,
// and each seg's angle and offset as the engines that read them compute them
// (the layout stores neither).
void ReadExtendedNodes(const MapLumps& lumps, MapData& map, MapReport& report) {
  ExtendedTree tree;
  std::string error;
  if (!DecodeExtendedNodes(lumps.Find("NODES")->bytes, tree, error)) {
    report.AddFault("extended nodes", "NODES: " + error);
    return;
  }
  map.extended_nodes = true;
  if (tree.num_original_vertices != map.vertices.size()) {
    report.AddFault("extended nodes", Format("NODES counts %u vertices in VERTEXES, which holds %zu",
                                             tree.num_original_vertices, map.vertices.size()));
  }
  for (size_t i = 0; i < tree.split_x.size(); ++i) {
    map.vertices.push_back({WholeUnits(tree.split_x[i]), WholeUnits(tree.split_y[i])});
  }
  for (const char* name : {"SEGS", "SSECTORS"}) {
    const MapLump* lump = lumps.Find(name);
    if (lump != nullptr && !lump->bytes.empty()) {
      report.AddFault("extended nodes", Format("%s holds %zu bytes beside extended nodes", name, lump->bytes.size()));
    }
  }
  map.segs = std::move(tree.segs);
  map.subsectors = std::move(tree.subsectors);
  map.nodes = std::move(tree.nodes);
  const double kUnitsPerRadian = 32768 / std::acos(-1.0);
  for (SegRecord& seg : map.segs) {
    if (seg.start >= map.vertices.size() || seg.end >= map.vertices.size() || seg.linedef >= map.linedefs.size()) {
      continue;  // reported by the record check
    }
    const Vertex& a = map.vertices[seg.start];
    const Vertex& b = map.vertices[seg.end];
    double angle = std::atan2(double(b.y) - a.y, double(b.x) - a.x) * kUnitsPerRadian;
    if (angle < 0) angle += 65536;
    seg.angle = static_cast<uint16_t>(static_cast<int32_t>(angle));
    const Linedef& line = map.linedefs[seg.linedef];
    const uint16_t origin = seg.flip ? line.end_vertex : line.start_vertex;
    if (origin >= map.vertices.size()) continue;
    const double dx = double(a.x) - map.vertices[origin].x, dy = double(a.y) - map.vertices[origin].y;
    seg.offset = static_cast<int16_t>(static_cast<int32_t>(std::sqrt(dx * dx + dy * dy)));
  }
}

void CheckReject(const MapLumps& lumps, const MapData& map, MapReport& report) {
  const MapLump* reject = lumps.Find("REJECT");
  if (!reject) return;
  uint64_t sectors = map.sectors.size();
  uint64_t expected = (sectors * sectors + 7) / 8;
  if (reject->bytes.size() != expected) {
    report.AddFault("reject size",
                    Format("REJECT is %zu bytes, %llu sectors need %llu", reject->bytes.size(),
                           static_cast<unsigned long long>(sectors), static_cast<unsigned long long>(expected)),
                    static_cast<double>(expected) - static_cast<double>(reject->bytes.size()));
  }
}

}  // namespace

void CheckFormats(const MapLumps& lumps, MapData& map, MapReport& report) {
  CheckLumpSizes(lumps, report);
  map.linedefs = DecodeLinedefs(LumpBytes(lumps, "LINEDEFS"));
  map.sidedefs = DecodeSidedefs(LumpBytes(lumps, "SIDEDEFS"));
  map.vertices = DecodeVertices(LumpBytes(lumps, "VERTEXES"));
  map.sectors = DecodeSectors(LumpBytes(lumps, "SECTORS"));
  map.segs = DecodeSegs(LumpBytes(lumps, "SEGS"));
  map.subsectors = DecodeSubsectors(LumpBytes(lumps, "SSECTORS"));
  map.nodes = DecodeNodes(LumpBytes(lumps, "NODES"));
  if (IsExtendedNodesLump(LumpBytes(lumps, "NODES"))) {
    map.nodes.clear();
    ReadExtendedNodes(lumps, map, report);
  }
  if (const MapLump* blockmap = lumps.Find("BLOCKMAP")) {
    map.blockmap = blockmap->bytes;
    map.has_blockmap = true;
  }
  report.num_segs = static_cast<int>(map.segs.size());
  report.num_subsectors = static_cast<int>(map.subsectors.size());
  report.num_nodes = static_cast<int>(map.nodes.size());
  CheckLinedefs(map, report);
  MarkSplitVertices(map);
  CheckSegRecords(map, report);
  CheckSubsectorRecords(map, report);
  CheckNodeRecords(map, report);
  CheckReject(lumps, map, report);
}

int SegSidedef(const MapData& map, const SegRecord& seg) {
  const Linedef& line = map.linedefs[Index(seg.linedef)];
  return SideIndex(seg.flip ? line.left_side : line.right_side);
}

int SegSector(const MapData& map, const SegRecord& seg) {
  int side = SegSidedef(map, seg);
  if (side < 0 || side >= static_cast<int>(map.sidedefs.size())) return -1;
  int sector = Index(map.sidedefs[side].sector);
  return sector < static_cast<int>(map.sectors.size()) ? sector : -1;
}

int SubsectorSector(const MapData& map, int subsector) {
  if (subsector < 0 || subsector >= static_cast<int>(map.subsectors.size()) || !map.subsector_ok[subsector]) {
    return -1;
  }
  int first = Index(map.subsectors[subsector].first_seg);
  if (!map.seg_ok[first]) return -1;
  return SegSector(map, map.segs[first]);
}
