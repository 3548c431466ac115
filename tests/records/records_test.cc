// The map record layouts: every field at its byte offset, little-endian,
// with partial trailing records left out and encoding the exact inverse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "records/records.h"

namespace {

// Bytes 0, 1, 2, ...: the 16-bit field at offset k then reads (k+1)*256 + k,
// so a field read from the wrong offset or byte order shows.
std::vector<uint8_t> Ramp(size_t size, uint8_t first = 0) {
  std::vector<uint8_t> bytes(size);
  // The cast wraps past 255, so a long ramp starts over at 0: Ramp(1001, 0x90) goes ..., 0xFF,
  // 0x00, ...
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

// Computes the value a signed 16-bit field must have at a byte offset of Ramp(size, first),
// wrapping each byte as Ramp does. At(10) is 0x0B0A; At(12, 0xF0) is 0xFDFC, which the cast turns
// into -516. Since the result is signed, unsigned fields with the top bit set are compared with
// plain hex literals instead.
int16_t At(int offset, int first = 0) {
  return static_cast<int16_t>(((first + offset + 1) & 0xFF) << 8 | ((first + offset) & 0xFF));
}

// Names fill their eight bytes with no terminator, so the length is given explicitly; a string
// built from the bare pointer would read on into the next field.
std::string Chars(const char name[8]) { return std::string(name, 8); }
std::string RampChars(int offset) {
  std::vector<uint8_t> bytes = Ramp(8, static_cast<uint8_t>(offset));
  return std::string(bytes.begin(), bytes.end());
}

TEST(RecordsTest, ThingsAndLinedefsAndVerticesReadEveryFieldInOrder) {
  // Nine bytes are one short of a third record, so a decoder that rounds up would return three.
  // Checking the second record also tests the stride: its x lies at byte 10.
  std::vector<Thing> things = DecodeThings(Ramp(2 * kThingSize + 9));
  ASSERT_EQ(things.size(), 2u);
  EXPECT_EQ(things[1].x, At(10));
  EXPECT_EQ(things[1].y, At(12));
  EXPECT_EQ(things[1].angle, At(14));
  EXPECT_EQ(things[1].type, At(16));
  EXPECT_EQ(things[1].flags, At(18));

  std::vector<Linedef> lines = DecodeLinedefs(Ramp(kLinedefSize));
  ASSERT_EQ(lines.size(), 1u);
  // int32_t holds both the signed and the unsigned fields unchanged. The ramp from 0 stays below
  // 0x80 here, so signedness makes no difference until the ramp from 0x80 below.
  const int32_t expected[] = {lines[0].start_vertex, lines[0].end_vertex, lines[0].flags,    lines[0].type,
                              lines[0].tag,          lines[0].right_side, lines[0].left_side};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(expected[i], At(2 * i)) << i;
  // Vertex and sidedef numbers, and a sidedef's sector, read unsigned.
  const Linedef high = DecodeLinedefs(Ramp(kLinedefSize, 0x80))[0];
  // Read as int16_t this would be -32384 instead of 33152.
  EXPECT_EQ(high.start_vertex, 0x8180);
  EXPECT_EQ(high.end_vertex, 0x8382);
  EXPECT_EQ(high.right_side, 0x8B8A);
  EXPECT_EQ(high.left_side, 0x8D8C);
  EXPECT_EQ(DecodeSidedefs(Ramp(kSidedefSize, 0x80))[0].sector, 0x9D9C);

  // The last two bytes are half a vertex and must not yield a fifth one.
  std::vector<Vertex> vertices = DecodeVertices(Ramp(4 * kVertexSize + 2, 0xF0));
  ASSERT_EQ(vertices.size(), 4u);
  EXPECT_EQ(vertices[3].x, At(12, 0xF0));  // 0xFDFC: negative
  EXPECT_EQ(vertices[3].y, At(14, 0xF0));
  EXPECT_LT(vertices[3].x, 0);
}

TEST(RecordsTest, SidedefsAndSectorsCarryTheirEightByteNames) {
  std::vector<Sidedef> sides = DecodeSidedefs(Ramp(kSidedefSize));
  ASSERT_EQ(sides.size(), 1u);
  EXPECT_EQ(sides[0].x_offset, At(0));
  EXPECT_EQ(sides[0].y_offset, At(2));
  EXPECT_EQ(Chars(sides[0].upper_texture), RampChars(4));
  EXPECT_EQ(Chars(sides[0].lower_texture), RampChars(12));
  EXPECT_EQ(Chars(sides[0].middle_texture), RampChars(20));
  EXPECT_EQ(sides[0].sector, At(28));

  std::vector<Sector> sectors = DecodeSectors(Ramp(kSectorSize));
  ASSERT_EQ(sectors.size(), 1u);
  EXPECT_EQ(sectors[0].floor_height, At(0));
  EXPECT_EQ(sectors[0].ceiling_height, At(2));
  EXPECT_EQ(Chars(sectors[0].floor_flat), RampChars(4));
  EXPECT_EQ(Chars(sectors[0].ceiling_flat), RampChars(12));
  EXPECT_EQ(sectors[0].light, At(20));
  EXPECT_EQ(sectors[0].special, At(22));
  EXPECT_EQ(sectors[0].tag, At(24));
}

TEST(RecordsTest, BuiltRecordsKeepTheirUnsignedFields) {
  // Starting at 0x7E puts the sign bit between the first two fields: start is 32638 and end 33152,
  // while flip and offset, signed fields, come out negative.
  std::vector<SegRecord> segs = DecodeSegs(Ramp(kSegRecordSize, 0x7E));
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].start, 0x7F7Eu);
  EXPECT_EQ(segs[0].end, 0x8180u);  // numbers above 32767 stay positive
  EXPECT_EQ(segs[0].angle, 0x8382);
  EXPECT_EQ(segs[0].linedef, 0x8584);
  EXPECT_EQ(segs[0].flip, At(8, 0x7E));
  EXPECT_EQ(segs[0].offset, At(10, 0x7E));

  std::vector<SubsectorRecord> subsectors = DecodeSubsectors(Ramp(kSubsectorRecordSize));
  ASSERT_EQ(subsectors.size(), 1u);
  EXPECT_EQ(subsectors[0].num_segs, At(0));
  EXPECT_EQ(subsectors[0].first_seg, At(2));

  // From 0x70 the right box's values stay positive and the left box's, from byte 16 on, have the
  // top bit set, so both signs of a box coordinate are read.
  std::vector<NodeRecord> nodes = DecodeNodes(Ramp(kNodeRecordSize, 0x70));
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].x, At(0, 0x70));
  EXPECT_EQ(nodes[0].y, At(2, 0x70));
  EXPECT_EQ(nodes[0].dx, At(4, 0x70));
  EXPECT_EQ(nodes[0].dy, At(6, 0x70));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(nodes[0].right_box[i], At(8 + 2 * i, 0x70)) << i;
    EXPECT_EQ(nodes[0].left_box[i], At(16 + 2 * i, 0x70)) << i;
  }
  // Bit 15, a subsector in NODES, is the wide records' kSubsectorChild.
  EXPECT_EQ(nodes[0].right_child, kSubsectorChild | 0x0988);
  // The child at byte 26 reads 0x8B8A; its bit 15 becomes kSubsectorChild and 0x0B8A remains as
  // the number.
  EXPECT_EQ(nodes[0].left_child, kSubsectorChild | 0x0B8A);
}

TEST(RecordsTest, EncodingGivesBackTheWholeRecords) {
  const std::vector<uint8_t> bytes = Ramp(1001, 0x90);  // not whole records of any size
  auto whole = [&](size_t record_size) {
    // Integer division drops the partial record before multiplying back: for 4-byte vertices, 1001
    // / 4 * 4 keeps 1000 bytes.
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / record_size * record_size);
  };
  EXPECT_EQ(EncodeThings(DecodeThings(bytes)), whole(kThingSize));
  EXPECT_EQ(EncodeLinedefs(DecodeLinedefs(bytes)), whole(kLinedefSize));
  EXPECT_EQ(EncodeSidedefs(DecodeSidedefs(bytes)), whole(kSidedefSize));
  EXPECT_EQ(EncodeVertices(DecodeVertices(bytes)), whole(kVertexSize));
  EXPECT_EQ(EncodeSectors(DecodeSectors(bytes)), whole(kSectorSize));
  EXPECT_EQ(EncodeSegs(DecodeSegs(bytes)), whole(kSegRecordSize));
  EXPECT_EQ(EncodeSubsectors(DecodeSubsectors(bytes)), whole(kSubsectorRecordSize));
  EXPECT_EQ(EncodeNodes(DecodeNodes(bytes)), whole(kNodeRecordSize));
  EXPECT_TRUE(EncodeThings({}).empty());
}

}  // namespace

namespace {

// A tree of one node and two subsectors of one seg each, and one split vertex.
std::vector<uint8_t> SmallExtendedLump(bool compress) {
  const std::vector<Vertex> vertices = {{0, 0}, {64, 0}, {-5, 7}};
  // 70000 does not fit in 16 bits, so it comes back intact only if seg vertices are stored in 32.
  // Angle and offset stay 0 because the 11 bytes of a seg have room for just the two vertices, the
  // linedef and the flip.
  const std::vector<SegRecord> segs = {{0, 1, 0, 3, 0, 0}, {70000, 2, 0, 4, 1, 0}};
  // Each pair is the number of segs, then the first seg. The lump stores one 32-bit count per
  // subsector, so the decoder has to add up the counts to find first_seg again.
  const std::vector<SubsectorRecord> subsectors = {{1, 0}, {1, 1}};
  NodeRecord node{-1, 2, 3, -4, {5, 6, 7, 8}, {9, 10, 11, 12}, kSubsectorChild | 1, kSubsectorChild | 0};
  // The 2 says how many leading vertices are the map's own; only the third, (-5, 7), is written as
  // a split vertex.
  return EncodeExtendedNodes(vertices, 2, segs, subsectors, {node}, compress);
}

TEST(ExtendedNodesTest, EncodesEveryFieldAndDecodesItBack) {
  const std::vector<uint8_t> lump = SmallExtendedLump(false);
  // Signature, 2 counts and a vertex, 1 + 2 subsector counts, 1 + 2 * 11 for
  // the segs, 1 + 32 bytes for the node.
  ASSERT_EQ(lump.size(), 4u + 8 + 8 + 12 + 4 + 22 + 4 + 32);
  EXPECT_EQ(std::vector<uint8_t>(lump.begin(), lump.begin() + 12),
            (std::vector<uint8_t>{'X', 'N', 'O', 'D', 2, 0, 0, 0, 1, 0, 0, 0}));
  // The split vertex follows the signature and two counts. -5 * 65536 in two's complement is
  // 0xFFFB0000.
  EXPECT_EQ(GetUint32(lump.data() + 12), 0xFFFB0000u);  // -5 in 16.16
  EXPECT_EQ(GetUint32(lump.data() + 16), 0x00070000u);
  // Packed and plain lumps must decode to the same tree, differing only in the compressed flag.
  for (const bool compress : {false, true}) {
    ExtendedTree tree;
    std::string error;
    ASSERT_TRUE(DecodeExtendedNodes(SmallExtendedLump(compress), tree, error)) << error;
    EXPECT_EQ(tree.compressed, compress);
    EXPECT_EQ(tree.num_original_vertices, 2u);
    EXPECT_EQ(tree.split_x, std::vector<int32_t>{-5 * 65536});
    EXPECT_EQ(tree.split_y, std::vector<int32_t>{7 * 65536});
    ASSERT_EQ(tree.subsectors.size(), 2u);
    // The first subsector has one seg, so the second starts at seg 1.
    EXPECT_EQ(tree.subsectors[1].first_seg, 1u);
    ASSERT_EQ(tree.segs.size(), 2u);
    EXPECT_EQ(tree.segs[1].start, 70000u);
    EXPECT_EQ(tree.segs[1].linedef, 4);
    EXPECT_EQ(tree.segs[1].flip, 1);
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].dy, -4);
    EXPECT_EQ(tree.nodes[0].left_box[3], 12);
    EXPECT_EQ(tree.nodes[0].right_child, kSubsectorChild | 1);
  }
}

TEST(ExtendedNodesTest, DamagedLumpsAreRefusedWithAReason) {
  const std::vector<uint8_t> whole = SmallExtendedLump(false);
  const std::vector<uint8_t> packed = SmallExtendedLump(true);
  std::vector<uint8_t> huge_count = whole;
  // Byte 8 is the split vertex count, after the signature and the original count.
  PutUint32(huge_count.data() + 8, 0xFFFFFFFFu);  // split vertices announced past the lump
  std::vector<uint8_t> trailing = whole;
  trailing.push_back(0);
  std::vector<uint8_t> bad_stream = packed;
  // Byte 6 follows the four signature bytes and the two-byte zlib header, so the damage falls in
  // the deflate data and the header still looks valid.
  bad_stream[6] ^= 0xFF;
  // Each reason is a fragment of the expected message, which shows that the lump was refused at
  // the intended check and not at another. The cut stream loses three bytes of zlib's four-byte
  // closing checksum, so its data is complete but the stream is not. The damaged one expects just
  // "zlib", whatever the exact complaint.
  const struct {
    const char* what;
    std::vector<uint8_t> lump;
    const char* reason;
  } cases[] = {
      {"no signature", {'N', 'O', 'D', 'E'}, "does not begin"},
      {"cut in a node", std::vector<uint8_t>(whole.begin(), whole.end() - 1), "ends inside its nodes"},
      {"cut before a count", std::vector<uint8_t>(whole.begin(), whole.begin() + 6), "ends before"},
      {"huge count", huge_count, "ends inside its split vertices"},
      {"trailing byte", trailing, "follow the last node"},
      {"cut stream", std::vector<uint8_t>(packed.begin(), packed.end() - 3), "not a whole zlib stream"},
      {"damaged stream", bad_stream, "zlib"},
  };
  for (const auto& c : cases) {
    ExtendedTree tree;
    std::string error;
    EXPECT_FALSE(DecodeExtendedNodes(c.lump, tree, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
