// Decoding and encoding of the map lump records. Every record is a packed
// run of little-endian 16-bit fields and 8-byte names; this file fixes the
// layouts.
#include <cstring>

#include "byte_order/byte_order.h"
#include "records/records.h"

namespace {

// Takes every whole record of the bytes; a partial last record is left out,
// as the engine reads only whole records too.
template <typename Record, typename ReadRecord>
std::vector<Record> DecodeRecords(std::span<const uint8_t> bytes, size_t record_size, ReadRecord read_record) {
  // The division rounds down, which is what drops a partial last record: 25 bytes of 10-byte
  // records give 2 records, and the last 5 bytes are never read. Fewer bytes than one record, or
  // none, give an empty vector.
  std::vector<Record> records(bytes.size() / record_size);
  // The readers check no bounds themselves; they rely on this loop to hand them a pointer with
  // record_size bytes behind it.
  for (size_t i = 0; i < records.size(); ++i) records[i] = read_record(bytes.data() + i * record_size);
  return records;
}

// The inverse of DecodeRecords. The buffer gets its full size, zero-filled, before the first
// write, so a writer must stay inside its record_size bytes, and a byte it skipped would go out as
// 0.
template <typename Record, typename WriteRecord>
std::vector<uint8_t> EncodeRecords(const std::vector<Record>& records, size_t record_size, WriteRecord write_record) {
  std::vector<uint8_t> bytes(records.size() * record_size);
  for (size_t i = 0; i < records.size(); ++i) write_record(bytes.data() + i * record_size, records[i]);
  return bytes;
}

// Copies all eight bytes as they are. A name of full length has no terminating zero, so the copy
// must be read with a bound of 8, as LumpName does.
void GetName(char name[8], const uint8_t* p) { std::memcpy(name, p, 8); }
void PutName(uint8_t* p, const char name[8]) { std::memcpy(p, name, 8); }

// The initializers go by position: they must keep the order in which Thing declares its fields.
// All five have the same type, so the compiler would not notice a swap.
Thing ReadThing(const uint8_t* p) {
  return Thing{GetInt16(p), GetInt16(p + 2), GetInt16(p + 4), GetInt16(p + 6), GetInt16(p + 8)};
}

void WriteThing(uint8_t* p, const Thing& t) {
  PutInt16(p, t.x);
  PutInt16(p + 2, t.y);
  PutInt16(p + 4, t.angle);
  PutInt16(p + 6, t.type);
  PutInt16(p + 8, t.flags);
}

// Vertex and sidedef numbers are read unsigned: bytes FF FF become 65535, which equals kNoSidedef,
// and vertex 40000 does not turn negative.
Linedef ReadLinedef(const uint8_t* p) {
  return Linedef{GetUint16(p),    GetUint16(p + 2),  GetInt16(p + 4),  GetInt16(p + 6),
                 GetInt16(p + 8), GetUint16(p + 10), GetUint16(p + 12)};
}

void WriteLinedef(uint8_t* p, const Linedef& l) {
  PutInt16(p, l.start_vertex);
  PutInt16(p + 2, l.end_vertex);
  PutInt16(p + 4, l.flags);
  PutInt16(p + 6, l.type);
  PutInt16(p + 8, l.tag);
  PutInt16(p + 10, l.right_side);
  PutInt16(p + 12, l.left_side);
}

// Two offsets, three 8-byte names at 4, 12 and 20, and the sector at 28 fill the 30 bytes. The
// lower texture comes before the middle one, and WriteSidedef must use the same offsets.
Sidedef ReadSidedef(const uint8_t* p) {
  Sidedef s;
  s.x_offset = GetInt16(p);
  s.y_offset = GetInt16(p + 2);
  GetName(s.upper_texture, p + 4);
  GetName(s.lower_texture, p + 12);
  GetName(s.middle_texture, p + 20);
  s.sector = GetUint16(p + 28);
  return s;
}

void WriteSidedef(uint8_t* p, const Sidedef& s) {
  PutInt16(p, s.x_offset);
  PutInt16(p + 2, s.y_offset);
  PutName(p + 4, s.upper_texture);
  PutName(p + 12, s.lower_texture);
  PutName(p + 20, s.middle_texture);
  PutInt16(p + 28, s.sector);
}

Vertex ReadVertex(const uint8_t* p) { return Vertex{GetInt16(p), GetInt16(p + 2)}; }

void WriteVertex(uint8_t* p, const Vertex& v) {
  PutInt16(p, v.x);
  PutInt16(p + 2, v.y);
}

// The two names push the last three fields to 20, 22 and 24, which ends the record at byte 26.
Sector ReadSector(const uint8_t* p) {
  Sector s;
  s.floor_height = GetInt16(p);
  s.ceiling_height = GetInt16(p + 2);
  GetName(s.floor_flat, p + 4);
  GetName(s.ceiling_flat, p + 12);
  s.light = GetInt16(p + 20);
  s.special = GetInt16(p + 22);
  s.tag = GetInt16(p + 24);
  return s;
}

void WriteSector(uint8_t* p, const Sector& s) {
  PutInt16(p, s.floor_height);
  PutInt16(p + 2, s.ceiling_height);
  PutName(p + 4, s.floor_flat);
  PutName(p + 12, s.ceiling_flat);
  PutInt16(p + 20, s.light);
  PutInt16(p + 22, s.special);
  PutInt16(p + 24, s.tag);
}

// The 16-bit vertex numbers are widened without sign, so 0xFFFF becomes 65535 and not 0xFFFFFFFF.
SegRecord ReadSeg(const uint8_t* p) {
  return SegRecord{GetUint16(p),     GetUint16(p + 2), GetUint16(p + 4),
                   GetUint16(p + 6), GetInt16(p + 8),  GetInt16(p + 10)};
}

void WriteSeg(uint8_t* p, const SegRecord& s) {
  // Only the low 16 bits fit here: vertex 65537 would be written as 1. A tree with larger numbers
  // needs the extended layout.
  PutInt16(p, static_cast<int32_t>(s.start & 0xFFFF));
  PutInt16(p + 2, static_cast<int32_t>(s.end & 0xFFFF));
  PutInt16(p + 4, s.angle);
  PutInt16(p + 6, s.linedef);
  PutInt16(p + 8, s.flip);
  PutInt16(p + 10, s.offset);
}

SubsectorRecord ReadSubsector(const uint8_t* p) { return SubsectorRecord{GetUint16(p), GetUint16(p + 2)}; }

// Both numbers are cut to 16 bits, so a first seg of 65536 would be written as 0.
void WriteSubsector(uint8_t* p, const SubsectorRecord& s) {
  PutInt16(p, static_cast<int32_t>(s.num_segs & 0xFFFF));
  PutInt16(p + 2, static_cast<int32_t>(s.first_seg & 0xFFFF));
}

// NODES marks a subsector child with bit 15.
uint32_t WideChild(uint16_t child) { return (child & 0x8000) != 0 ? kSubsectorChild | (child & 0x7FFFu) : child; }

// Moves the subsector mark from bit 31 to bit 15: 0x80000005 becomes 0x8005, which WideChild turns
// back into 0x80000005. The round trip holds only for numbers below 32768; node 32768 would be
// written as 0x8000 and read back as subsector 0.
int32_t NarrowChild(uint32_t child) {
  return static_cast<int32_t>((child & kSubsectorChild) != 0 ? 0x8000u | (child & 0x7FFFu) : child & 0xFFFFu);
}

NodeRecord ReadNode(const uint8_t* p) {
  NodeRecord n;
  n.x = GetInt16(p);
  n.y = GetInt16(p + 2);
  n.dx = GetInt16(p + 4);
  n.dy = GetInt16(p + 6);
  // Each box takes 8 bytes, the right one at 8 to 15 and the left one at 16 to 23, so the children
  // start at 24.
  for (int i = 0; i < 4; ++i) n.right_box[i] = GetInt16(p + 8 + 2 * i);
  for (int i = 0; i < 4; ++i) n.left_box[i] = GetInt16(p + 16 + 2 * i);
  n.right_child = WideChild(GetUint16(p + 24));
  n.left_child = WideChild(GetUint16(p + 26));
  return n;
}

void WriteNode(uint8_t* p, const NodeRecord& n) {
  PutInt16(p, n.x);
  PutInt16(p + 2, n.y);
  PutInt16(p + 4, n.dx);
  PutInt16(p + 6, n.dy);
  for (int i = 0; i < 4; ++i) PutInt16(p + 8 + 2 * i, n.right_box[i]);
  for (int i = 0; i < 4; ++i) PutInt16(p + 16 + 2 * i, n.left_box[i]);
  PutInt16(p + 24, NarrowChild(n.right_child));
  PutInt16(p + 26, NarrowChild(n.left_child));
}

}  // namespace

// Record appears in no parameter it could be deduced from, so each decoder names it; the encoders
// get it from their vector.
std::vector<Thing> DecodeThings(std::span<const uint8_t> bytes) {
  return DecodeRecords<Thing>(bytes, kThingSize, ReadThing);
}
std::vector<Linedef> DecodeLinedefs(std::span<const uint8_t> bytes) {
  return DecodeRecords<Linedef>(bytes, kLinedefSize, ReadLinedef);
}
std::vector<Sidedef> DecodeSidedefs(std::span<const uint8_t> bytes) {
  return DecodeRecords<Sidedef>(bytes, kSidedefSize, ReadSidedef);
}
std::vector<Vertex> DecodeVertices(std::span<const uint8_t> bytes) {
  return DecodeRecords<Vertex>(bytes, kVertexSize, ReadVertex);
}
std::vector<Sector> DecodeSectors(std::span<const uint8_t> bytes) {
  return DecodeRecords<Sector>(bytes, kSectorSize, ReadSector);
}
// The size is that of the stored record, not of the struct: SegRecord holds 32-bit vertex numbers
// and is larger than 12 bytes, so the fields have to be converted one by one.
std::vector<SegRecord> DecodeSegs(std::span<const uint8_t> bytes) {
  return DecodeRecords<SegRecord>(bytes, kSegRecordSize, ReadSeg);
}
std::vector<SubsectorRecord> DecodeSubsectors(std::span<const uint8_t> bytes) {
  return DecodeRecords<SubsectorRecord>(bytes, kSubsectorRecordSize, ReadSubsector);
}
std::vector<NodeRecord> DecodeNodes(std::span<const uint8_t> bytes) {
  return DecodeRecords<NodeRecord>(bytes, kNodeRecordSize, ReadNode);
}

std::vector<uint8_t> EncodeThings(const std::vector<Thing>& records) {
  return EncodeRecords(records, kThingSize, WriteThing);
}
std::vector<uint8_t> EncodeLinedefs(const std::vector<Linedef>& records) {
  return EncodeRecords(records, kLinedefSize, WriteLinedef);
}
std::vector<uint8_t> EncodeSidedefs(const std::vector<Sidedef>& records) {
  return EncodeRecords(records, kSidedefSize, WriteSidedef);
}
std::vector<uint8_t> EncodeVertices(const std::vector<Vertex>& records) {
  return EncodeRecords(records, kVertexSize, WriteVertex);
}
std::vector<uint8_t> EncodeSectors(const std::vector<Sector>& records) {
  return EncodeRecords(records, kSectorSize, WriteSector);
}
std::vector<uint8_t> EncodeSegs(const std::vector<SegRecord>& records) {
  return EncodeRecords(records, kSegRecordSize, WriteSeg);
}
std::vector<uint8_t> EncodeSubsectors(const std::vector<SubsectorRecord>& records) {
  return EncodeRecords(records, kSubsectorRecordSize, WriteSubsector);
}
// Child numbers pass through NarrowChild, so the caller has to make sure beforehand that the tree
// fits; nothing here reports a number that was cut.
std::vector<uint8_t> EncodeNodes(const std::vector<NodeRecord>& records) {
  return EncodeRecords(records, kNodeRecordSize, WriteNode);
}
