// The blockmap builder: lays a grid of 128 by 128 blocks over the map, lists
// for every block the linedefs that touch it, and joins header, offset table
// and lists into the BLOCKMAP lump.
#include "blockmap/blockmap.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "byte_order/byte_order.h"
#include "wad/wad.h"

namespace {

constexpr int32_t kBlockSize = 128;
// The engine reads list offsets as unsigned 16-bit word positions.
constexpr int64_t kLargestListOffset = 65535;

/// The bounding box of one linedef, in map units.
struct LineBox {
  int32_t min_x, max_x, min_y, max_y;
};

int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

/// T(a + d * n / q): product, quotient and sum in double precision, the whole
/// sum truncated toward zero. With 16-bit coordinates every operand and the
/// product are exact doubles, so this is the truncated rational value.
int32_t ClipCoordinate(int32_t a, int32_t d, int32_t n, int32_t q) {
  double sum = static_cast<double>(a) + static_cast<double>(d) * static_cast<double>(n) / static_cast<double>(q);
  return static_cast<int32_t>(sum);
}

std::vector<LineBox> MeasureLines(const LevelData& level) {
  std::vector<LineBox> boxes;
  boxes.reserve(level.linedefs.size());
  for (const Linedef& line : level.linedefs) {
    const Vertex& a = level.vertices[line.start_vertex];
    const Vertex& b = level.vertices[line.end_vertex];
    boxes.push_back({std::min<int32_t>(a.x, b.x), std::max<int32_t>(a.x, b.x), std::min<int32_t>(a.y, b.y),
                     std::max<int32_t>(a.y, b.y)});
  }
  return boxes;
}

void SetUpGrid(Blockmap& blockmap, int16_t map_min_x, int16_t map_max_x, int16_t map_min_y, int16_t map_max_y) {
  // Clearing the low bits of the two's-complement value moves the corner down
  // to a multiple of 8, also for negative extents (-3 gives -8).
  blockmap.header.origin_x = static_cast<int16_t>(map_min_x & ~7);
  blockmap.header.origin_y = static_cast<int16_t>(map_min_y & ~7);
  blockmap.header.columns = static_cast<int16_t>((map_max_x - blockmap.header.origin_x) / kBlockSize + 1);
  blockmap.header.rows = static_cast<int16_t>((map_max_y - blockmap.header.origin_y) / kBlockSize + 1);
}

/// Sorts the linedefs whose bounding box meets row j into one bucket per
/// column whose blocks the box meets, each bucket in linedef order. A linedef
/// whose box misses a block can never be found inside it: every clip moves an
/// end point to a place between the two end points, so the clipped points stay
/// in the box. The exact test still decides for every linedef in a bucket.
void SortRowIntoColumns(const Blockmap& blockmap, const std::vector<LineBox>& boxes, int32_t j,
                        std::vector<std::vector<int32_t>>& buckets) {
  for (auto& bucket : buckets) bucket.clear();
  const int32_t bottom = blockmap.header.origin_y + kBlockSize * j;
  const int32_t top = bottom + kBlockSize - 1;
  const int32_t last_column = blockmap.header.columns - 1;
  for (int32_t l = 0; l < static_cast<int32_t>(boxes.size()); ++l) {
    const LineBox& box = boxes[l];
    if (box.max_y < bottom || box.min_y > top) continue;
    int32_t first = std::max(FloorDiv(box.min_x - blockmap.header.origin_x, kBlockSize), 0);
    int32_t last = std::min(FloorDiv(box.max_x - blockmap.header.origin_x, kBlockSize), last_column);
    for (int32_t i = first; i <= last; ++i) buckets[i].push_back(l);
  }
}

/// Fills the offsets and the lists block by block; returns where each
/// block's list starts in the list area, with the area's end after the last.
std::vector<size_t> FillBlocks(const LevelData& level, Console& console, Blockmap& blockmap,
                               const std::vector<LineBox>& boxes) {
  const int32_t columns = blockmap.header.columns;
  const int32_t rows = blockmap.header.rows;
  const int64_t num_blocks = static_cast<int64_t>(columns) * rows;
  blockmap.offsets.reserve(num_blocks);
  std::vector<size_t> list_starts;
  list_starts.reserve(num_blocks + 1);
  std::vector<std::vector<int32_t>> buckets(columns);
  for (int32_t j = 0; j < rows; ++j) {
    SortRowIntoColumns(blockmap, boxes, j, buckets);
    const int32_t bottom = blockmap.header.origin_y + kBlockSize * j;
    for (int32_t i = 0; i < columns; ++i) {
      ProgressTick(console);
      const int32_t left = blockmap.header.origin_x + kBlockSize * i;
      const int64_t offset = 4 + num_blocks + static_cast<int64_t>(blockmap.lists.size());
      if (offset > kLargestListOffset) blockmap.too_large = true;
      blockmap.offsets.push_back(static_cast<int16_t>(offset));
      list_starts.push_back(blockmap.lists.size());
      blockmap.lists.push_back(0);
      for (int32_t l : buckets[i]) {
        if (LineTouchesBlock(level, l, left, bottom, left + kBlockSize - 1, bottom + kBlockSize - 1) == 1) {
          blockmap.lists.push_back(static_cast<int16_t>(l));
        }
      }
      blockmap.lists.push_back(-1);
    }
  }
  list_starts.push_back(blockmap.lists.size());
  return list_starts;
}

/// One block's whole list, the leading 0 and the closing -1 included.
struct ListWords {
  const int16_t* words;
  size_t count;
  bool operator==(const ListWords& other) const {
    return count == other.count && std::equal(words, words + count, other.words);
  }
};

struct ListWordsHash {
  size_t operator()(const ListWords& list) const {
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a over the words
    for (size_t i = 0; i < list.count; ++i) {
      hash = (hash ^ static_cast<uint16_t>(list.words[i])) * 1099511628211ULL;
    }
    return static_cast<size_t>(hash);
  }
};

/// Lays the lists out again with each distinct list stored once, in block
/// order: a block whose list equals an earlier block's gets that block's
/// offset. The engine reads every block through its own offset, so sharing
/// changes nothing it finds; a large, sparse map is mostly empty blocks,
/// which then take two words in all. Keeps the blockmap as it was, too large,
/// when even the shared layout needs an offset beyond 16 bits.
void ShareIdenticalLists(Blockmap& blockmap, const std::vector<size_t>& list_starts) {
  const int64_t num_blocks = static_cast<int64_t>(blockmap.offsets.size());
  std::vector<int16_t> offsets;
  std::vector<int16_t> lists;
  offsets.reserve(num_blocks);
  std::unordered_map<ListWords, int16_t, ListWordsHash> stored;
  for (int64_t b = 0; b < num_blocks; ++b) {
    const ListWords list = {blockmap.lists.data() + list_starts[b], list_starts[b + 1] - list_starts[b]};
    auto found = stored.find(list);
    if (found != stored.end()) {
      offsets.push_back(found->second);
      continue;
    }
    const int64_t offset = 4 + num_blocks + static_cast<int64_t>(lists.size());
    if (offset > kLargestListOffset) return;
    offsets.push_back(static_cast<int16_t>(offset));
    stored.emplace(list, static_cast<int16_t>(offset));
    lists.insert(lists.end(), list.words, list.words + list.count);
  }
  blockmap.offsets = std::move(offsets);
  blockmap.lists = std::move(lists);
  blockmap.too_large = false;
  blockmap.shares_lists = true;
}

}  // namespace

Blockmap BuildBlockmap(const LevelData& level, Console& console, int16_t map_min_x, int16_t map_max_x,
                       int16_t map_min_y, int16_t map_max_y) {
  Blockmap blockmap{};
  SetUpGrid(blockmap, map_min_x, map_max_x, map_min_y, map_max_y);
  const std::vector<size_t> list_starts = FillBlocks(level, console, blockmap, MeasureLines(level));
  // A blockmap that fits as built is stored exactly so.
  if (blockmap.too_large) ShareIdenticalLists(blockmap, list_starts);
  return blockmap;
}

int LineTouchesBlock(const LevelData& level, int32_t linedef, int32_t left, int32_t bottom, int32_t right,
                     int32_t top) {
  const Linedef& line = level.linedefs[linedef];
  int32_t x1 = level.vertices[line.start_vertex].x;
  int32_t y1 = level.vertices[line.start_vertex].y;
  int32_t x2 = level.vertices[line.end_vertex].x;
  int32_t y2 = level.vertices[line.end_vertex].y;
  // Clips one end point at a time, edges in the fixed order top, bottom,
  // right, left. The answer is yes only when two visits in a row find first
  // one end point and then the other inside; every clip starts the count over.
  int count = 2;
  for (;;) {
    if (y1 > top) {
      if (y2 > top) return 0;
      x1 = ClipCoordinate(x1, x2 - x1, top - y1, y2 - y1);
      y1 = top;
      count = 2;
    } else if (y1 < bottom) {
      if (y2 < bottom) return 0;
      x1 = ClipCoordinate(x1, x2 - x1, bottom - y1, y2 - y1);
      y1 = bottom;
      count = 2;
    } else if (x1 > right) {
      if (x2 > right) return 0;
      y1 = ClipCoordinate(y1, y2 - y1, right - x1, x2 - x1);
      x1 = right;
      count = 2;
    } else if (x1 < left) {
      if (x2 < left) return 0;
      y1 = ClipCoordinate(y1, y2 - y1, left - x1, x2 - x1);
      x1 = left;
      count = 2;
    } else {
      if (--count == 0) return 1;
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
  }
}

std::vector<uint8_t> JoinBlockmap(Console& console, const Blockmap& blockmap, const char* map_name) {
  if (blockmap.too_large) {
    Print(console, "Warning: Blockmap of %s is too large for the format; it is written empty\n", map_name);
    return {};
  }
  if (blockmap.shares_lists) {
    Print(console, "Blockmap of %s shares identical block lists to fit the format\n", map_name);
  }
  std::vector<uint8_t> lump(2 * (4 + blockmap.offsets.size() + blockmap.lists.size()));
  uint8_t* p = lump.data();
  for (int16_t word :
       {blockmap.header.origin_x, blockmap.header.origin_y, blockmap.header.columns, blockmap.header.rows}) {
    PutInt16(p, word);
    p += 2;
  }
  for (int16_t word : blockmap.offsets) {
    PutInt16(p, word);
    p += 2;
  }
  for (int16_t word : blockmap.lists) {
    PutInt16(p, word);
    p += 2;
  }
  return lump;
}
