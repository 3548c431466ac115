// A map's records, as the record formats hold them, turned into the engine
// model's form. kelnor -vanilla hands over the tables of the tree it built,
// kelnor-check the lumps it read; both go through here, so that the model
// sees the same numbers for the same map whichever judges it.
#include <cstring>

#include "engine_scan/engine_scan.h"

namespace {

// The numbers the original engine reads as signed 16-bit numbers, read
// signed as it does or unsigned as limit-removing engines do.
struct NumberReader {
  bool as_signed = true;
  /// A record number: signed 16 bits, or the unsigned number it is (32 bits
  /// for extended nodes), held at INT32_MAX past the range, which lies past
  /// every table.
  int32_t Number(uint32_t field) const {
    if (as_signed) return static_cast<int16_t>(field);
    return field > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(field);
  }
  /// A linedef's sidedef number, with kNoSidedef as none (-1) when unsigned.
  int32_t Side(uint16_t field) const {
    if (as_signed) return static_cast<int16_t>(field);
    return field == kNoSidedef ? -1 : field;
  }
};

void CopyName(char (&to)[8], const char (&from)[8]) { std::memcpy(to, from, 8); }

void AppendLines(const MapRecordLists& map, const NumberReader& read, VanillaMapRecords& records) {
  for (const Linedef& line : map.linedefs) {
    VanillaLine out;
    out.v1 = read.Number(line.start_vertex);
    out.v2 = read.Number(line.end_vertex);
    out.flags = static_cast<uint16_t>(line.flags);
    out.right_side = read.Side(line.right_side);
    out.left_side = read.Side(line.left_side);
    records.lines.push_back(out);
  }
}

void AppendSides(const MapRecordLists& map, const NumberReader& read, VanillaMapRecords& records) {
  for (const Sidedef& side : map.sidedefs) {
    VanillaSide out;
    CopyName(out.upper, side.upper_texture);
    CopyName(out.lower, side.lower_texture);
    CopyName(out.middle, side.middle_texture);
    out.sector = read.Number(side.sector);
    records.sides.push_back(out);
  }
}

void AppendSectors(const MapRecordLists& map, VanillaMapRecords& records) {
  for (const Sector& sector : map.sectors) {
    VanillaSector out;
    out.floor = sector.floor_height;
    out.ceiling = sector.ceiling_height;
    CopyName(out.floor_flat, sector.floor_flat);
    CopyName(out.ceiling_flat, sector.ceiling_flat);
    out.light = sector.light;
    records.sectors.push_back(out);
  }
}

void AppendSegs(const MapRecordLists& map, const NumberReader& read, VanillaMapRecords& records) {
  for (const SegRecord& seg : map.segs) {
    VanillaSeg out;
    out.v1 = read.Number(seg.start);
    out.v2 = read.Number(seg.end);
    out.angle = seg.angle;
    out.line = read.Number(seg.linedef);
    out.side = seg.flip;
    records.segs.push_back(out);
  }
  // The seg count is read unsigned in either reading.
  for (const SubsectorRecord& sub : map.subsectors) {
    const int32_t num_segs = sub.num_segs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(sub.num_segs);
    records.subsectors.push_back({num_segs, read.Number(sub.first_seg)});
  }
}

void AppendNodes(const MapRecordLists& map, VanillaMapRecords& records) {
  for (const NodeRecord& node : map.nodes) {
    VanillaNode out;
    out.x = node.x;
    out.y = node.y;
    out.dx = node.dx;
    out.dy = node.dy;
    for (int k = 0; k < 4; ++k) {
      out.box[0][k] = node.right_box[k];
      out.box[1][k] = node.left_box[k];
    }
    // Back to the 16 bits NODES stores, bit 15 marking a subsector.
    for (int side = 0; side < 2; ++side) {
      const uint32_t child = side == 0 ? node.right_child : node.left_child;
      out.child[side] = static_cast<uint16_t>((child & kSubsectorChild) != 0 ? 0x8000u | (child & 0x7FFFu) : child);
    }
    records.nodes.push_back(out);
  }
}

}  // namespace

VanillaMapRecords ConvertMapRecords(const MapRecordLists& map, NumberReading reading) {
  const NumberReader read{reading == NumberReading::kOriginalEngine};
  VanillaMapRecords records;
  for (const Vertex& v : map.vertices) {
    records.vertex_x.push_back(v.x);
    records.vertex_y.push_back(v.y);
  }
  AppendLines(map, read, records);
  AppendSides(map, read, records);
  AppendSectors(map, records);
  AppendSegs(map, read, records);
  AppendNodes(map, records);
  for (const Thing& thing : map.things) {
    records.things.push_back({thing.x, thing.y, thing.angle, thing.type});
  }
  return records;
}
