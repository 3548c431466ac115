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

// A list's entries run from the word after its leading 0 to the first -1 (or
// the end of the lump). Lists may share their words: many blocks may name
// one offset, and offsets may point into the middle of another list, so a
// list is judged by where it ends. A run is the stretch of words before one
// end that some list starts in; for each linedef it names, it keeps the
// position of its last mention, so that a list starting at word o names the
// linedef exactly when that position lies past o. Every word is read a fixed
// number of times, however the lists overlap.
struct Run {
  std::vector<std::pair<int, size_t>> lines;       ///< (linedef, last position), sorted by linedef
  std::vector<std::pair<size_t, int64_t>> starts;  ///< (offset, blocks naming it), sorted
};

struct Grid {
  int origin_x, origin_y, columns, rows;
  std::vector<size_t> offset_of;  ///< per block, the offset of its list
  std::vector<int> run_of;        ///< per block, the run its list lies in, or -1 when it has none
  std::vector<Run> runs;
  std::vector<int64_t> times_listed;  ///< per linedef, the blocks whose lists name it
  std::vector<bool> block_readable;   ///< the block's list could be read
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

// Whether the block's list names the linedef.
bool Lists(const Grid& grid, int block, int line) {
  int run = grid.run_of[block];
  if (run < 0) return false;
  const std::vector<std::pair<int, size_t>>& lines = grid.runs[run].lines;
  auto it = std::lower_bound(lines.begin(), lines.end(), std::pair<int, size_t>{line, 0});
  return it != lines.end() && it->first == line && it->second > grid.offset_of[block];
}

// Each list: the word 0, linedef numbers, the word -1. Offsets count words
// from the start of the lump and are read unsigned. Faults come block by
// block, as if each list were read on its own; those of one list are
// counted at once.
void ReadLists(std::span<const uint8_t> bytes, size_t num_linedefs, Grid& grid, MapReport& report) {
  const size_t words = bytes.size() / 2, blocks = static_cast<size_t>(grid.columns) * grid.rows;
  // From each word on: where the list containing it ends, how many bad
  // linedef numbers come before that end (counted from the lump's start),
  // and the first bad one.
  std::vector<size_t> end_at(words + 1, words), first_bad(words + 1, words);
  std::vector<int64_t> bad_before(words + 1, 0);
  for (size_t w = 4; w < words; ++w) {
    bool bad = Word(bytes, w) != -1 && static_cast<uint16_t>(Word(bytes, w)) >= num_linedefs;
    bad_before[w + 1] = bad_before[w] + (bad ? 1 : 0);
  }
  for (size_t w = words; w-- > 4;) {
    end_at[w] = Word(bytes, w) == -1 ? w : end_at[w + 1];
    bool bad = Word(bytes, w) != -1 && static_cast<uint16_t>(Word(bytes, w)) >= num_linedefs;
    first_bad[w] = bad ? w : first_bad[w + 1];
  }

  grid.offset_of.assign(blocks, 0);
  grid.run_of.assign(blocks, -1);
  grid.block_readable.assign(blocks, false);
  std::vector<int> run_ending(words + 1, -1);  // per end position, its run
  for (size_t block = 0; block < blocks; ++block) {
    auto name = [&] { return BlockName(grid, static_cast<int>(block)); };
    size_t offset = static_cast<uint16_t>(Word(bytes, 4 + block));
    if (offset < 4 + blocks || offset >= words) {
      report.AddFault("blockmap offset", Format("%s list is at word %zu, outside the list area of words %zu..%zu",
                                                name().c_str(), offset, 4 + blocks, words - 1));
      continue;
    }
    if (Word(bytes, offset) != 0) {
      report.AddFault("blockmap list",
                      Format("%s list at word %zu starts with %d, not 0", name().c_str(), offset, Word(bytes, offset)));
      continue;
    }
    const size_t end = end_at[offset + 1];
    const int64_t bad = bad_before[end] - bad_before[offset + 1];
    if (bad > 0) {
      report.AddFaults("blockmap linedef", bad, [&] {
        size_t line = static_cast<uint16_t>(Word(bytes, first_bad[offset + 1]));
        return Format("%s lists linedef %zu of %zu", name().c_str(), line, num_linedefs);
      });
    }
    if (end == words) {
      report.AddFault("blockmap list end", Format("%s list at word %zu has no end", name().c_str(), offset));
    }
    grid.block_readable[block] = bad == 0 && end < words;
    if (run_ending[end] < 0) {
      run_ending[end] = static_cast<int>(grid.runs.size());
      grid.runs.emplace_back();
    }
    grid.offset_of[block] = offset;
    grid.run_of[block] = run_ending[end];
    grid.runs[run_ending[end]].starts.push_back({offset, 1});
  }

  // Each run's linedefs with their last mention, read back from its end to
  // its first start; then how many blocks name each linedef.
  grid.times_listed.assign(num_linedefs, 0);
  std::vector<int> seen_in(num_linedefs, -1);
  for (size_t run_index = 0; run_index < grid.runs.size(); ++run_index) {
    Run& run = grid.runs[run_index];
    std::sort(run.starts.begin(), run.starts.end());
    size_t kept = 0;
    for (const std::pair<size_t, int64_t>& start : run.starts) {
      if (kept > 0 && run.starts[kept - 1].first == start.first) {
        run.starts[kept - 1].second += start.second;
      } else {
        run.starts[kept++] = start;
      }
    }
    run.starts.resize(kept);
    const size_t end = end_at[run.starts.front().first + 1];
    for (size_t w = end; w-- > run.starts.front().first + 1;) {
      size_t line = static_cast<uint16_t>(Word(bytes, w));
      if (line >= num_linedefs || seen_in[line] == static_cast<int>(run_index)) continue;
      seen_in[line] = static_cast<int>(run_index);
      run.lines.push_back({static_cast<int>(line), w});
    }
    std::sort(run.lines.begin(), run.lines.end());
    // Blocks naming each start, summed from the first start on.
    std::vector<int64_t> blocks_before(run.starts.size() + 1, 0);
    for (size_t i = 0; i < run.starts.size(); ++i) blocks_before[i + 1] = blocks_before[i] + run.starts[i].second;
    for (const std::pair<int, size_t>& line : run.lines) {
      // Lists starting before the last mention name the linedef.
      size_t starts =
          std::lower_bound(run.starts.begin(), run.starts.end(), std::pair<size_t, int64_t>{line.second, 0}) -
          run.starts.begin();
      grid.times_listed[line.first] += blocks_before[starts];
    }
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

int64_t FloorDiv64(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The blocks a segment comes within a unit of, column by column: only they
// can be touched or nearly touched, so a line costs the blocks along it,
// not the blocks of its box. For each column, `visit(column, row)` for the
// rows of the segment's course over the column's width and a unit more.
template <typename Visit>
void VisitBlocksNear(const Segment& s, const Grid& grid, Visit visit) {
  int64_t ax = s.x1, ay = s.y1, bx = s.x2, by = s.y2;
  if (bx < ax) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const int64_t e = kClipLeeway;
  int first_column = std::max<int>(0, FloorDiv(ax - e - grid.origin_x, kBlockSize));
  int last_column = std::min<int>(grid.columns - 1, FloorDiv(bx + e - grid.origin_x, kBlockSize));
  for (int column = first_column; column <= last_column; ++column) {
    int64_t left = grid.origin_x + static_cast<int64_t>(kBlockSize) * column;
    int64_t x_low = std::max(ax, left - e), x_high = std::min(bx, left + kBlockSize - 1 + e);
    int64_t y_low = std::min(ay, by), y_high = std::max(ay, by);
    if (bx != ax) {
      // The course's heights at both ends of the stretch, rounded outwards.
      int64_t dx = bx - ax, dy = by - ay;
      int64_t y1_floor = ay + FloorDiv64((x_low - ax) * dy, dx), y2_floor = ay + FloorDiv64((x_high - ax) * dy, dx);
      y_low = std::min(y1_floor, y2_floor);
      y_high = std::max(y1_floor, y2_floor) + 1;
    }
    int first_row = std::max<int>(0, FloorDiv(y_low - e - grid.origin_y, kBlockSize));
    int last_row = std::min<int>(grid.rows - 1, FloorDiv(y_high + e - grid.origin_y, kBlockSize));
    for (int row = first_row; row <= last_row; ++row) visit(column, row);
  }
}

void CheckLine(const MapData& map, const Grid& grid, int index, MapReport& report) {
  const Linedef& line = map.linedefs[index];
  const Vertex& a = map.vertices[Index(line.start_vertex)];
  const Vertex& b = map.vertices[Index(line.end_vertex)];
  Segment s{a.x, a.y, b.x, b.y};
  int first_column = std::max(0, FloorDiv(std::min(s.x1, s.x2) - grid.origin_x, kBlockSize));
  int last_column = std::min(grid.columns - 1, FloorDiv(std::max(s.x1, s.x2) - grid.origin_x, kBlockSize));
  int first_row = std::max(0, FloorDiv(std::min(s.y1, s.y2) - grid.origin_y, kBlockSize));
  int last_row = std::min(grid.rows - 1, FloorDiv(std::max(s.y1, s.y2) - grid.origin_y, kBlockSize));
  // Listed blocks the line does not come near are extra; of the blocks it
  // comes near, a listed one may be nearly touched, and an unlisted one it
  // crosses misses the line.
  int64_t listed_near = 0, extra = 0;
  int missing = 0, first_missing = -1;
  VisitBlocksNear(s, grid, [&](int column, int row) {
    int block = row * grid.columns + column;
    if (Lists(grid, block, index)) {
      ++listed_near;
      Touch touch = Classify(s, grid, column, row);
      if (touch == Touch::kNone) {
        ++extra;
      } else if (touch == Touch::kNear) {
        ++report.block_boundary_cases;
      }
      return;
    }
    if (!grid.block_readable[block] || column < first_column || column > last_column || row < first_row ||
        row > last_row) {
      return;
    }
    Touch touch = Classify(s, grid, column, row);
    if (touch == Touch::kCrossing) {
      if (missing++ == 0 || block < first_missing) first_missing = block;
    } else if (touch == Touch::kEdge) {
      ++report.block_boundary_cases;
    }
  });
  extra += grid.times_listed[index] - listed_near;
  if (extra > 0) {
    report.AddFaults("blockmap extra line", extra, [&] {
      int first = 0, blocks = grid.columns * grid.rows;
      while (first + 1 < blocks && (!Lists(grid, first, index) ||
                                    Classify(s, grid, first % grid.columns, first / grid.columns) != Touch::kNone)) {
        ++first;
      }
      return Format("%s lists linedef %d, which does not touch it", BlockName(grid, first).c_str(), index);
    });
  }
  int64_t grid_right = grid.origin_x + static_cast<int64_t>(kBlockSize) * grid.columns - 1;
  int64_t grid_top = grid.origin_y + static_cast<int64_t>(kBlockSize) * grid.rows - 1;
  if (HasSidedef(line) && (std::min(s.x1, s.x2) < grid.origin_x || std::max(s.x1, s.x2) > grid_right ||
                           std::min(s.y1, s.y2) < grid.origin_y || std::max(s.y1, s.y2) > grid_top)) {
    report.AddFault("line outside blockmap", Format("linedef %d reaches outside the blockmap grid", index));
  }
  if (missing > 0) {
    report.AddFaults("blockmap missing line", missing, [&] {
      return Format("linedef %d crosses %s but is not listed there", index, BlockName(grid, first_missing).c_str());
    });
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
