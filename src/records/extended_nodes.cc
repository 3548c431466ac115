// The extended layout of a map's tree, which limit-removing engines read from
// the NODES lump in place of SEGS, SSECTORS and NODES: 32-bit vertex, seg,
// subsector and node numbers, split vertices in 16.16 fixed point, and
// optionally the whole compressed with zlib.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "records/records.h"

namespace {

// Growing a byte buffer field by field, little-endian.
struct ByteWriter {
  std::vector<uint8_t> bytes;
  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
};

// Reading fields from a byte buffer; a field past the end sets `short_read`
// and reads as 0, so a cut lump is found once, at the end.
struct ByteReader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool short_read = false;
  bool Has(size_t n) const { return bytes.size() - at >= n; }
  uint32_t Take(size_t n) {
    if (!Has(n)) {
      short_read = true;
      at = bytes.size();
      return 0;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    at += n;
    return v;
  }
  uint32_t U8() { return Take(1); }
  uint32_t U16() { return Take(2); }
  uint32_t U32() { return Take(4); }
  int16_t S16() { return static_cast<int16_t>(Take(2)); }
};

constexpr size_t kVertexBytes = 8;
constexpr size_t kSegBytes = 11;
constexpr size_t kNodeBytes = 32;
// The inflated stream of a ZNOD lump is read up to this size: a real tree
// of the largest maps takes a few tens of megabytes.
constexpr size_t kLargestInflated = size_t{1} << 30;

// A count read from the lump, checked against the bytes left for its
// records before anything is allocated for them.
bool ReadCount(ByteReader& in, size_t record_bytes, const char* what, uint32_t& count, std::string& error) {
  count = in.U32();
  if (in.short_read) {
    error = std::string("the lump ends before the number of ") + what;
    return false;
  }
  if (!in.Has(static_cast<size_t>(count) * record_bytes)) {
    error = std::string("the lump ends inside its ") + what + " (" + std::to_string(count) + " announced)";
    return false;
  }
  return true;
}

bool Inflate(std::span<const uint8_t> stream, std::vector<uint8_t>& out, std::string& error) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "zlib cannot start";
    return false;
  }
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  uint8_t chunk[1 << 16];
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out.size() > kLargestInflated) {
      inflateEnd(&z);
      error = "the compressed nodes inflate to more than " + std::to_string(kLargestInflated) + " bytes";
      return false;
    }
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) status = Z_BUF_ERROR;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) {
    error = "the compressed nodes are not a whole zlib stream";
    return false;
  }
  return true;
}

bool DecodeTree(std::span<const uint8_t> bytes, ExtendedTree& tree, std::string& error) {
  ByteReader in{bytes};
  uint32_t count = 0;
  tree.num_original_vertices = in.U32();
  if (!ReadCount(in, kVertexBytes, "split vertices", count, error)) return false;
  tree.split_x.resize(count);
  tree.split_y.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    tree.split_x[i] = static_cast<int32_t>(in.U32());
    tree.split_y[i] = static_cast<int32_t>(in.U32());
  }
  if (!ReadCount(in, 4, "subsectors", count, error)) return false;
  tree.subsectors.resize(count);
  uint64_t first = 0;
  for (SubsectorRecord& subsector : tree.subsectors) {
    subsector.num_segs = in.U32();
    // A first seg past 32 bits lies past every seg anyway.
    subsector.first_seg = static_cast<uint32_t>(std::min<uint64_t>(first, UINT32_MAX));
    first += subsector.num_segs;
  }
  if (!ReadCount(in, kSegBytes, "segs", count, error)) return false;
  tree.segs.resize(count);
  for (SegRecord& seg : tree.segs) {
    seg = {};
    seg.start = in.U32();
    seg.end = in.U32();
    seg.linedef = static_cast<uint16_t>(in.U16());
    seg.flip = static_cast<int16_t>(in.U8());
  }
  if (!ReadCount(in, kNodeBytes, "nodes", count, error)) return false;
  tree.nodes.resize(count);
  for (NodeRecord& node : tree.nodes) {
    node.x = in.S16();
    node.y = in.S16();
    node.dx = in.S16();
    node.dy = in.S16();
    for (int16_t& side : node.right_box) side = in.S16();
    for (int16_t& side : node.left_box) side = in.S16();
    node.right_child = in.U32();
    node.left_child = in.U32();
  }
  if (in.at != bytes.size()) {
    error = std::to_string(bytes.size() - in.at) + " bytes follow the last node";
    return false;
  }
  return true;
}

}  // namespace

bool IsExtendedNodesLump(std::span<const uint8_t> lump) {
  return lump.size() >= 4 && (std::memcmp(lump.data(), "XNOD", 4) == 0 || std::memcmp(lump.data(), "ZNOD", 4) == 0);
}

std::vector<uint8_t> EncodeExtendedNodes(const std::vector<Vertex>& vertices, size_t num_original_vertices,
                                         const std::vector<SegRecord>& segs,
                                         const std::vector<SubsectorRecord>& subsectors,
                                         const std::vector<NodeRecord>& nodes, bool compress) {
  ByteWriter out;
  // The signature, then the fields; ZNOD compresses the fields alone.
  for (const char c : {compress ? 'Z' : 'X', 'N', 'O', 'D'}) out.U8(static_cast<uint8_t>(c));
  out.U32(static_cast<uint32_t>(num_original_vertices));
  out.U32(static_cast<uint32_t>(vertices.size() - num_original_vertices));
  for (size_t i = num_original_vertices; i < vertices.size(); ++i) {
    // 16.16 fixed point: the integer coordinate times 65536.
    out.U32(static_cast<uint32_t>(vertices[i].x) << 16);
    out.U32(static_cast<uint32_t>(vertices[i].y) << 16);
  }
  out.U32(static_cast<uint32_t>(subsectors.size()));
  for (const SubsectorRecord& subsector : subsectors) out.U32(subsector.num_segs);
  out.U32(static_cast<uint32_t>(segs.size()));
  for (const SegRecord& seg : segs) {
    out.U32(seg.start);
    out.U32(seg.end);
    out.U16(seg.linedef);
    out.U8(static_cast<uint32_t>(seg.flip));
  }
  out.U32(static_cast<uint32_t>(nodes.size()));
  for (const NodeRecord& node : nodes) {
    for (int16_t v : {node.x, node.y, node.dx, node.dy}) out.U16(static_cast<uint16_t>(v));
    for (int16_t v : node.right_box) out.U16(static_cast<uint16_t>(v));
    for (int16_t v : node.left_box) out.U16(static_cast<uint16_t>(v));
    out.U32(node.right_child);
    out.U32(node.left_child);
  }
  if (!compress) return std::move(out.bytes);
  const uLong fields = static_cast<uLong>(out.bytes.size() - 4);
  uLongf size = compressBound(fields);
  std::vector<uint8_t> lump(4 + size);
  std::memcpy(lump.data(), "ZNOD", 4);
  // With compressBound's room only memory can run out.
  if (::compress(lump.data() + 4, &size, out.bytes.data() + 4, fields) != Z_OK) return {};
  lump.resize(4 + size);
  return lump;
}

bool DecodeExtendedNodes(std::span<const uint8_t> lump, ExtendedTree& tree, std::string& error) {
  tree = ExtendedTree{};
  if (!IsExtendedNodesLump(lump)) {
    error = "the lump does not begin with XNOD or ZNOD";
    return false;
  }
  tree.compressed = lump[0] == 'Z';
  if (!tree.compressed) return DecodeTree(lump.subspan(4), tree, error);
  std::vector<uint8_t> inflated;
  if (!Inflate(lump.subspan(4), inflated, error)) return false;
  tree.compressed = true;
  return DecodeTree(inflated, tree, error);
}
