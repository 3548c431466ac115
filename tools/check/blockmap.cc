// The BLOCKMAP: its header, offset table and lists, and every linedef listed
// in exactly the blocks it touches. A block is the closed square of 128 by
// 128 whole units, origin + 128i .. origin + 128i + 127, so neighbouring
// blocks share no point with whole coordinates. Touches computed here are
// exact. A builder that clips a slanted line to a block edge truncates the
// clipped point, which moves the rest of the line by up to a unit across and
// along; so a slanted line that meets a block only within a unit of its
// border (a corner, an end on an edge) or misses it by less than a unit may
// go either way. Axis-parallel lines clip exactly and get no such leeway.
#include <algorithm>
#include <cmath>

#include "byte_order/byte_order.h"
#include "check.h"

namespace {

constexpr int kBlockSize = 128;
constexpr int kClipLeeway = 1;

struct Grid {
  int origin_x, origin_y, columns, rows;
  std::vector<std::vector<int>> lines_of;  ///< per linedef, the blocks listing it, sorted
  std::vector<bool> block_readable;        ///< the block's list could be read
};

int Word(std::span<const uint8_t> bytes, size_t word) { return GetInt16(&bytes[2 * word]); }

std::string BlockName(const Grid& grid, int block) {
  return Format("block (%d,%d)", block % grid.columns, block / grid.columns);
}

bool ReadHeader(std::span<const uint8_t> bytes, Grid& grid, MapReport& report) {
  if (bytes.empty()) {
    report.AddFault("blockmap format", "BLOCKMAP is empty");
    return false;
  }
  if (bytes.size() % 2 || bytes.size() < 8) {
    report.AddFault("blockmap format", Format("BLOCKMAP size %zu is not a whole header and words", bytes.size()));
    return false;
  }
  grid.origin_x = Word(bytes, 0);
  grid.origin_y = Word(bytes, 1);
  grid.columns = Word(bytes, 2);
  grid.rows = Word(bytes, 3);
  if (grid.columns <= 0 || grid.rows <= 0) {
    report.AddFault("blockmap format", Format("BLOCKMAP has %d columns and %d rows", grid.columns, grid.rows));
    return false;
  }
  size_t words = bytes.size() / 2, blocks = static_cast<size_t>(grid.columns) * grid.rows;
  if (4 + blocks > words) {
    report.AddFault("blockmap format",
                    Format("BLOCKMAP of %zu words cannot hold the offsets of %zu blocks", words, blocks));
    return false;
  }
  return true;
}

// Each list: the word 0, linedef numbers, the word -1. Offsets count words
// from the start of the lump and are read unsigned.
void ReadLists(std::span<const uint8_t> bytes, size_t num_linedefs, Grid& grid, MapReport& report) {
  size_t words = bytes.size() / 2, blocks = static_cast<size_t>(grid.columns) * grid.rows;
  grid.lines_of.assign(num_linedefs, {});
  grid.block_readable.assign(blocks, false);
  for (size_t block = 0; block < blocks; ++block) {
    size_t offset = static_cast<uint16_t>(Word(bytes, 4 + block));
    if (offset < 4 + blocks || offset >= words) {
      report.AddFault("blockmap offset",
                      Format("%s list is at word %zu, outside the list area of words %zu..%zu",
                             BlockName(grid, static_cast<int>(block)).c_str(), offset, 4 + blocks, words - 1));
      continue;
    }
    if (Word(bytes, offset) != 0) {
      report.AddFault("blockmap list",
                      Format("%s list at word %zu starts with %d, not 0",
                             BlockName(grid, static_cast<int>(block)).c_str(), offset, Word(bytes, offset)));
      continue;
    }
    size_t w = offset + 1;
    bool ok = true;
    for (; w < words && Word(bytes, w) != -1; ++w) {
      size_t line = static_cast<uint16_t>(Word(bytes, w));
      if (line >= num_linedefs) {
        report.AddFault("blockmap linedef",
                        Format("%s lists linedef %zu of %zu", BlockName(grid, static_cast<int>(block)).c_str(), line,
                               num_linedefs));
        ok = false;
        continue;
      }
      grid.lines_of[line].push_back(static_cast<int>(block));
    }
    if (w == words) {
      report.AddFault("blockmap list end", Format("%s list at word %zu has no end",
                                                  BlockName(grid, static_cast<int>(block)).c_str(), offset));
      ok = false;
    }
    grid.block_readable[block] = ok;
  }
  for (std::vector<int>& list : grid.lines_of) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

// An exact fraction with a positive denominator; the numbers involved stay
// far inside 64 bits.
struct Fraction {
  int64_t num, den;
};
bool Less(Fraction a, Fraction b) { return a.num * b.den < b.num * a.den; }

struct Segment {
  int64_t x1, y1, x2, y2;
};

// The stretch of the segment's parameter (0 at its start, 1 at its end)
// within low <= coordinate <= high, narrowed into [lo, hi].
bool ClipSlab(int64_t start, int64_t delta, int64_t low, int64_t high, Fraction& lo, Fraction& hi) {
  if (delta == 0) return start >= low && start <= high;
  Fraction a{low - start, delta}, b{high - start, delta};
  if (delta < 0) {
    a = {start - low, -delta};
    b = {start - high, -delta};
    std::swap(a, b);
  }
  if (Less(lo, a)) lo = a;
  if (Less(b, hi)) hi = b;
  return !Less(hi, lo);
}

// Whether the segment shares a point with the closed rectangle.
bool Meets(const Segment& s, int64_t left, int64_t bottom, int64_t right, int64_t top) {
  Fraction lo{0, 1}, hi{1, 1};
  return ClipSlab(s.x1, s.x2 - s.x1, left, right, lo, hi) && ClipSlab(s.y1, s.y2 - s.y1, bottom, top, lo, hi);
}

enum class Touch { kNone, kNear, kEdge, kCrossing };

Touch Classify(const Segment& s, const Grid& grid, int column, int row) {
  int64_t left = grid.origin_x + static_cast<int64_t>(kBlockSize) * column;
  int64_t bottom = grid.origin_y + static_cast<int64_t>(kBlockSize) * row;
  int64_t right = left + kBlockSize - 1, top = bottom + kBlockSize - 1;
  bool meets = Meets(s, left, bottom, right, top);
  if (s.x1 == s.x2 || s.y1 == s.y2) return meets ? Touch::kCrossing : Touch::kNone;
  int64_t e = kClipLeeway;
  if (meets) return Meets(s, left + e, bottom + e, right - e, top - e) ? Touch::kCrossing : Touch::kEdge;
  return Meets(s, left - e, bottom - e, right + e, top + e) ? Touch::kNear : Touch::kNone;
}

int FloorDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

bool HasSidedef(const Linedef& line) { return SideIndex(line.right_side) >= 0 || SideIndex(line.left_side) >= 0; }

void CheckLine(const MapData& map, const Grid& grid, int index, MapReport& report) {
  const Linedef& line = map.linedefs[index];
  const Vertex& a = map.vertices[Index(line.start_vertex)];
  const Vertex& b = map.vertices[Index(line.end_vertex)];
  Segment s{a.x, a.y, b.x, b.y};
  const std::vector<int>& listed = grid.lines_of[index];
  for (int block : listed) {
    Touch touch = Classify(s, grid, block % grid.columns, block / grid.columns);
    if (touch == Touch::kNone) {
      report.AddFault("blockmap extra line", Format("%s lists linedef %d, which does not touch it",
                                                    BlockName(grid, static_cast<int>(block)).c_str(), index));
    } else if (touch == Touch::kNear) {
      ++report.block_boundary_cases;
    }
  }
  int64_t grid_right = grid.origin_x + static_cast<int64_t>(kBlockSize) * grid.columns - 1;
  int64_t grid_top = grid.origin_y + static_cast<int64_t>(kBlockSize) * grid.rows - 1;
  if (HasSidedef(line) && (std::min(s.x1, s.x2) < grid.origin_x || std::max(s.x1, s.x2) > grid_right ||
                           std::min(s.y1, s.y2) < grid.origin_y || std::max(s.y1, s.y2) > grid_top)) {
    report.AddFault("line outside blockmap", Format("linedef %d reaches outside the blockmap grid", index));
  }
  int first_column = std::max(0, FloorDiv(std::min(s.x1, s.x2) - grid.origin_x, kBlockSize));
  int last_column = std::min(grid.columns - 1, FloorDiv(std::max(s.x1, s.x2) - grid.origin_x, kBlockSize));
  int first_row = std::max(0, FloorDiv(std::min(s.y1, s.y2) - grid.origin_y, kBlockSize));
  int last_row = std::min(grid.rows - 1, FloorDiv(std::max(s.y1, s.y2) - grid.origin_y, kBlockSize));
  for (int row = first_row; row <= last_row; ++row) {
    for (int column = first_column; column <= last_column; ++column) {
      int block = row * grid.columns + column;
      if (!grid.block_readable[block] || std::binary_search(listed.begin(), listed.end(), block)) continue;
      Touch touch = Classify(s, grid, column, row);
      if (touch == Touch::kCrossing) {
        report.AddFault("blockmap missing line", Format("linedef %d crosses %s but is not listed there", index,
                                                        BlockName(grid, static_cast<int>(block)).c_str()));
      } else if (touch == Touch::kEdge) {
        ++report.block_boundary_cases;
      }
    }
  }
}

}  // namespace

void CheckBlockmap(const MapData& map, MapReport& report) {
  if (!map.has_blockmap) return;
  // The limit-removing engines, the only ones that load extended nodes,
  // build a blockmap of their own when the lump has no whole header or
  // holds 65,536 words or more (past what 16-bit offsets reach), and use
  // none of it.
  const size_t words = map.blockmap.size() / 2;
  if (map.extended_nodes && (map.blockmap.size() < 8 || words >= 0x10000)) {
    report.blockmap_rebuilt = true;
    return;
  }
  Grid grid;
  if (!ReadHeader(map.blockmap, grid, report)) return;
  ReadLists(map.blockmap, map.linedefs.size(), grid, report);
  for (size_t i = 0; i < map.linedefs.size(); ++i) {
    if (map.linedef_ok[i]) CheckLine(map, grid, static_cast<int>(i), report);
  }
}
