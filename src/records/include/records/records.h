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
  int16_t x, y;    ///< position
  int16_t angle;   ///< facing, in degrees
  int16_t type;    ///< kind of thing; 1 is the first player's start
  int16_t flags;   ///< appearance flags
};

/// LINEDEFS record, 14 bytes.
struct Linedef {
  int16_t start_vertex, end_vertex;  ///< vertex indices
  int16_t flags;       ///< bit 4: two-sided
  int16_t type;        ///< special (action) type
  int16_t tag;         ///< sector tag; 900..999 select room-over-room handling
  int16_t right_side;  ///< sidedef index, -1 for none
  int16_t left_side;   ///< sidedef index, -1 for none
};

/// SIDEDEFS record, 30 bytes.
struct Sidedef {
  int16_t x_offset, y_offset;
  char upper_texture[8];
  char lower_texture[8];
  char middle_texture[8];  ///< "-" first means none
  int16_t sector;          ///< the sector this side faces
};

/// VERTEXES record, 4 bytes.
struct Vertex {
  int16_t x, y;
};

/// SECTORS record, 26 bytes.
struct Sector {
  int16_t floor_height, ceiling_height;
  char floor_flat[8];    ///< "F_SKY1" is the sky
  char ceiling_flat[8];
  int16_t light;
  int16_t special;
  int16_t tag;
};

/// SEGS record, 12 bytes.
struct SegRecord {
  int16_t start, end;  ///< vertex indices
  uint16_t angle;      ///< 65536 units per turn, 0 along +x
  int16_t linedef;
  int16_t flip;        ///< 0: right sidedef, linedef's way; 1: left sidedef, opposite
  int16_t offset;      ///< distance from the linedef's start (flip 0) or end (flip 1)
};

/// SSECTORS record, 4 bytes.
struct SubsectorRecord {
  int16_t num_segs;
  int16_t first_seg;
};

/// NODES record, 28 bytes.
struct NodeRecord {
  int16_t x, y, dx, dy;  ///< partition line
  int16_t right_box[4];  ///< top, bottom, left, right
  int16_t left_box[4];
  uint16_t right_child;  ///< bit 15 set: subsector number in the low 15 bits
  uint16_t left_child;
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
std::vector<uint8_t> EncodeNodes(const std::vector<NodeRecord>& records);

/// Whether the eight name bytes name a map marker (ExMy, ExMyy or MAPxx).
bool IsMapMarker(const char name[8]);
/// Compares a lump name with a wanted name as bounded 8-character strings.
bool LumpNameEquals(const char name[8], const char* wanted);
/// The lump name as a printable string (at most 8 characters).
std::string LumpName(const char name[8]);
