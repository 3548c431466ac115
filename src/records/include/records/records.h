// The record formats: the lumps a map editor writes, the SEGS, SSECTORS and
// NODES lumps, their decoding and encoding, and the lump names that mark a
// map. Every record is a packed run of little-endian fields. This room stands
// on the byte order alone, so the checker and the builder share it without
// sharing anything else.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// THINGS record, 10 bytes.
struct Thing {
  int16_t x, y;   ///< position
  int16_t angle;  ///< facing, in degrees
  int16_t type;   ///< kind of thing; 1 is the first player's start
  int16_t flags;  ///< appearance flags
};

/// LINEDEFS record, 14 bytes.
/// The index fields are unsigned, as limit-removing engines read them, so a
/// map may name 65,536 vertices and sidedefs.
struct Linedef {
  uint16_t start_vertex, end_vertex;  ///< vertex indices
  int16_t flags;                      ///< bit 4: two-sided
  int16_t type;                       ///< special (action) type
  int16_t tag;                        ///< sector tag; 900..999 select room-over-room handling
  uint16_t right_side;                ///< sidedef index, kNoSidedef for none
  uint16_t left_side;                 ///< sidedef index, kNoSidedef for none
};
/// A linedef side that has no sidedef (-1 in the signed reading).
constexpr uint16_t kNoSidedef = 0xFFFF;

/// SIDEDEFS record, 30 bytes.
struct Sidedef {
  int16_t x_offset, y_offset;
  char upper_texture[8];
  char lower_texture[8];
  char middle_texture[8];  ///< "-" first means none
  uint16_t sector;         ///< the sector this side faces (unsigned, as for linedefs)
};

/// VERTEXES record, 4 bytes.
struct Vertex {
  int16_t x, y;
};

/// SECTORS record, 26 bytes.
struct Sector {
  int16_t floor_height, ceiling_height;
  char floor_flat[8];  ///< "F_SKY1" is the sky
  char ceiling_flat[8];
  int16_t light;
  int16_t special;
  int16_t tag;
};

// The tree's records hold their numbers wider than SEGS, SSECTORS and NODES
// store them (16 bits, read unsigned), so that one table serves both the
// original layout and the extended one, whose numbers have 32 bits.

/// SEGS record, 12 bytes.
struct SegRecord {
  uint32_t start, end;  ///< vertex indices
  uint16_t angle;       ///< 65536 units per turn, 0 along +x
  uint16_t linedef;
  int16_t flip;    ///< 0: right sidedef, linedef's way; 1: left sidedef, opposite
  int16_t offset;  ///< distance from the linedef's start (flip 0) or end (flip 1)
};

/// SSECTORS record, 4 bytes.
struct SubsectorRecord {
  uint32_t num_segs;
  uint32_t first_seg;
};

/// A NODES child naming a subsector has this bit set and the subsector's
/// number below it; NODES stores it as bit 15, the extended layout as bit 31.
constexpr uint32_t kSubsectorChild = 0x80000000u;

/// NODES record, 28 bytes.
struct NodeRecord {
  int16_t x, y, dx, dy;  ///< partition line
  int16_t right_box[4];  ///< top, bottom, left, right
  int16_t left_box[4];
  uint32_t right_child;  ///< kSubsectorChild set: subsector number, else a record number
  uint32_t left_child;
};

constexpr int kThingSize = 10;
constexpr int kLinedefSize = 14;
constexpr int kSidedefSize = 30;
constexpr int kVertexSize = 4;
constexpr int kSectorSize = 26;
constexpr int kSegRecordSize = 12;
constexpr int kSubsectorRecordSize = 4;
constexpr int kNodeRecordSize = 28;
constexpr int16_t kTwoSidedFlag = 4;

// Decoding takes every whole record of the bytes (a partial last record is
// ignored); encoding writes the records back to back.
std::vector<Thing> DecodeThings(std::span<const uint8_t> bytes);
std::vector<Linedef> DecodeLinedefs(std::span<const uint8_t> bytes);
std::vector<Sidedef> DecodeSidedefs(std::span<const uint8_t> bytes);
std::vector<Vertex> DecodeVertices(std::span<const uint8_t> bytes);
std::vector<Sector> DecodeSectors(std::span<const uint8_t> bytes);
std::vector<SegRecord> DecodeSegs(std::span<const uint8_t> bytes);
std::vector<SubsectorRecord> DecodeSubsectors(std::span<const uint8_t> bytes);
std::vector<NodeRecord> DecodeNodes(std::span<const uint8_t> bytes);
std::vector<uint8_t> EncodeThings(const std::vector<Thing>& records);
std::vector<uint8_t> EncodeLinedefs(const std::vector<Linedef>& records);
std::vector<uint8_t> EncodeSidedefs(const std::vector<Sidedef>& records);
std::vector<uint8_t> EncodeVertices(const std::vector<Vertex>& records);
std::vector<uint8_t> EncodeSectors(const std::vector<Sector>& records);
std::vector<uint8_t> EncodeSegs(const std::vector<SegRecord>& records);
std::vector<uint8_t> EncodeSubsectors(const std::vector<SubsectorRecord>& records);
/// NODES keeps the low 15 bits of a subsector child and the low 16 of a node
/// child.
std::vector<uint8_t> EncodeNodes(const std::vector<NodeRecord>& records);

/// Whether the eight name bytes name a map marker (ExMy, ExMyy or MAPxx).
bool IsMapMarker(const char name[8]);
/// Compares a lump name with a wanted name as bounded 8-character strings.
bool LumpNameEquals(const char name[8], const char* wanted);
/// The lump name as a printable string (at most 8 characters).
std::string LumpName(const char name[8]);

// ---------------------------------------------------------------- extended nodes
// The layout limit-removing engines read from a NODES lump that begins with
// "XNOD" (or "ZNOD": the rest compressed as one zlib stream) in place of
// SEGS, SSECTORS and NODES, which are then empty: the number of vertices
// VERTEXES holds, the split vertices after them in 16.16 fixed point, each
// subsector's seg count, the segs (32-bit vertices, linedef, side) and the
// nodes (32-bit children, kSubsectorChild for a subsector), all little-endian.

/// Whether a NODES lump begins like the extended layout.
bool IsExtendedNodesLump(std::span<const uint8_t> lump);
/// The extended NODES lump of a tree: `vertices` holds the VERTEXES
/// vertices first and the split vertices after them. A seg's angle and
/// offset and a subsector's first seg are not stored. Empty only when zlib
/// runs out of memory.
std::vector<uint8_t> EncodeExtendedNodes(const std::vector<Vertex>& vertices, size_t num_original_vertices,
                                         const std::vector<SegRecord>& segs,
                                         const std::vector<SubsectorRecord>& subsectors,
                                         const std::vector<NodeRecord>& nodes, bool compress);
/// A decoded extended NODES lump.
struct ExtendedTree {
  bool compressed = false;
  uint32_t num_original_vertices = 0;       ///< the vertices VERTEXES should hold
  std::vector<int32_t> split_x, split_y;    ///< 16.16 fixed point, numbered after VERTEXES's
  std::vector<SegRecord> segs;              ///< angle and offset 0
  std::vector<SubsectorRecord> subsectors;  ///< first_seg the sum of the counts before
  std::vector<NodeRecord> nodes;
};
/// Decodes an extended NODES lump; false with a reason when it is cut short,
/// carries bytes past its last node, or (ZNOD) is not a whole zlib stream.
/// Every count is checked against the bytes left before it is used.
bool DecodeExtendedNodes(std::span<const uint8_t> lump, ExtendedTree& tree, std::string& error);
