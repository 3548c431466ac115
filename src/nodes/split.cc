// Seg splitting: a list is divided by the line of one of its segs. The
// splitter cuts exactly the segs the choosers counted as cut; every other seg
// goes whole to its side, so no sliver is left lying across the line.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/base.h"
#include "seg_geometry.h"

namespace {

struct CutPoint {
  int32_t x, y;
};

// Rounds an extended-precision coordinate to the nearest whole unit, halves
// away from zero.
int32_t Nearest(long double v) { return static_cast<int32_t>(std::lround(v)); }

// The point where the line from (x, y) along (dx, dy) meets the partition's
// line, given the side values of its two ends against it (of opposite signs).
// The fraction is rounded to a double; each coordinate is then rounded to the
// nearest unit.
CutPoint CrossingAlong(int32_t x, int32_t y, int32_t dx, int32_t dy, int64_t a, int64_t b) {
  const double f = static_cast<double>(static_cast<long double>(a) / static_cast<long double>(a - b));
  return {Nearest(static_cast<long double>(x) + static_cast<long double>(dx) * static_cast<long double>(f)),
          Nearest(static_cast<long double>(y) + static_cast<long double>(dy) * static_cast<long double>(f))};
}

bool InBox(CutPoint at, const Seg& q) {
  return at.x >= std::min(q.x1, q.x2) && at.x <= std::max(q.x1, q.x2) && at.y >= std::min(q.y1, q.y2) &&
         at.y <= std::max(q.y1, q.y2);
}

// The crossing of q with the partition's line. It is taken on q's whole
// linedef, always from its start vertex to its end vertex, so that every cut
// of one linedef lands within a rounding of the linedef itself (a piece cut
// before has end points that are already rounded, and cutting it again would
// add up the errors). Both sides of a two-sided line are measured the same
// way: taken from opposite ends, a crossing at an exact half unit would round
// f and 1 - f opposite ways and cut the two sides a unit apart. When the
// linedef's ends do not lie on opposite sides, or the point found falls
// outside q's box, the crossing is taken on q itself.
CutPoint CrossingPoint(const LevelData& level, const Seg& q, const Seg& partition, int64_t a, int64_t b) {
  const Linedef& linedef = LinedefOf(level, q);
  const Vertex& from = VertexAt(level, linedef.start_vertex);
  const Vertex& to = VertexAt(level, linedef.end_vertex);
  const int64_t from_side = SideValue(partition, from.x, from.y);
  const int64_t to_side = SideValue(partition, to.x, to.y);
  if ((from_side < 0 && to_side > 0) || (from_side > 0 && to_side < 0)) {
    const CutPoint at = CrossingAlong(from.x, from.y, to.x - from.x, to.y - from.y, from_side, to_side);
    if (InBox(at, q)) return at;
  }
  return CrossingAlong(q.x1, q.y1, q.dx, q.dy, a, b);
}

// Past 65,536 vertices SEGS cannot name a split vertex; the map is then
// written with extended nodes, whose vertex numbers have 32 bits.
uint32_t AppendVertex(TreeTables& tables, int32_t x, int32_t y) {
  tables.vertices.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
  return static_cast<uint32_t>(tables.vertices_before + tables.vertices.size() - 1);
}

// The distance of a point from the end of the linedef that the seg's
// offsets are measured from.
int16_t OffsetOnLinedef(const LevelData& level, const Seg& seg, int32_t x, int32_t y) {
  const Linedef& linedef = LinedefOf(level, seg);
  const Vertex& origin = VertexAt(level, seg.flip == 0 ? linedef.start_vertex : linedef.end_vertex);
  const double dx = origin.x - x;
  const double dy = origin.y - y;
  return static_cast<int16_t>(static_cast<int32_t>(std::sqrt(dx * dx + dy * dy)));
}

// Cuts q at the point; the right piece is appended first. The pieces take
// their ends' coordinates from q and the point, not from the vertex table:
// a subtree's split vertices are in tables of its own.
void CutSeg(const LevelData& level, TreeTables& tables, const Seg& q, int64_t a, CutPoint at, SegList& right,
            SegList& left, uint32_t place, SplitOrigins* origins) {
  const uint32_t v = AppendVertex(tables, at.x, at.y);
  const Vertex cut = {static_cast<int16_t>(at.x), static_cast<int16_t>(at.y)};
  Seg end_piece = q;
  SetSegEnds(end_piece, v, q.end, cut, {q.x2, q.y2});
  end_piece.offset = OffsetOnLinedef(level, q, at.x, at.y);
  Seg start_piece = q;  // keeps its offset
  SetSegEnds(start_piece, q.start, v, {q.x1, q.y1}, cut);
  if (a > 0) {
    right.push_back(start_piece);
    left.push_back(end_piece);
  } else {
    right.push_back(end_piece);
    left.push_back(start_piece);
  }
  if (origins != nullptr) {
    origins->right.push_back(place | SplitOrigins::kCutPiece);
    origins->left.push_back(place | SplitOrigins::kCutPiece);
  }
}

// Moves the origin at `place` of one half to the end of the other.
void MoveOrigin(std::vector<uint32_t>& from, size_t place, std::vector<uint32_t>& to) {
  to.push_back(from[place]);
  from.erase(from.begin() + static_cast<std::ptrdiff_t>(place));
}

// A box that holds nothing yet, as FindExtents starts.
constexpr SegExtents kNoBox = {INT16_MAX, INT16_MIN, INT16_MAX, INT16_MIN};

inline void AddToBox(SegExtents& box, const Seg& seg) {
  const auto [low_x, high_x] = std::minmax(seg.x1, seg.x2);
  const auto [low_y, high_y] = std::minmax(seg.y1, seg.y2);
  box.min_x = std::min(box.min_x, low_x);
  box.max_x = std::max(box.max_x, high_x);
  box.min_y = std::min(box.min_y, low_y);
  box.max_y = std::max(box.max_y, high_y);
}

void JoinBox(SegExtents& box, const SegExtents& other) {
  box.min_x = std::min(box.min_x, other.min_x);
  box.max_x = std::max(box.max_x, other.max_x);
  box.min_y = std::min(box.min_y, other.min_y);
  box.max_y = std::max(box.max_y, other.max_y);
}

// Divides the segs [begin, end) of the list onto the ends of the halves (and
// of their origins, when given), cut vertices onto the tables. p_list and
// p_place are set when the partition seg p lies in the range.
void DivideRange(const LevelData& level, TreeTables& tables, const SegList& list, size_t begin, size_t end, int p,
                 const Seg& partition, bool along_linedef, SegList& right, SegList& left, SplitOrigins* origins,
                 SplitBoxes* boxes, SegList*& p_list, size_t& p_place) {
  for (size_t i = begin; i < end; ++i) {
    const Seg& q = list[i];
    SegClass c = ClassifySegSides(q, partition);
    // A piece of the linedef itself lies on the line, its rounded ends aside.
    if (along_linedef && q.linedef == partition.linedef) {
      c.side = PointsAgainst(q, partition) ? SegSide::kLeft : SegSide::kRight;
    }
    SegSide side = c.side;
    if (side == SegSide::kSplit) {
      const CutPoint at = CrossingPoint(level, q, partition, c.a, c.b);
      if (at.x == q.x1 && at.y == q.y1) {
        side = c.b > 0 ? SegSide::kRight : SegSide::kLeft;
      } else if (at.x == q.x2 && at.y == q.y2) {
        side = c.a > 0 ? SegSide::kRight : SegSide::kLeft;
      } else {
        CutSeg(level, tables, q, c.a, at, right, left, static_cast<uint32_t>(i), origins);
        if (boxes != nullptr) {
          AddToBox(boxes->right, right.back());
          AddToBox(boxes->left, left.back());
        }
        continue;
      }
    }
    SegList& to = side == SegSide::kRight ? right : left;
    if (static_cast<int>(i) == p) {
      p_list = &to;
      p_place = to.size();
    }
    to.push_back(q);
    if (boxes != nullptr) AddToBox(&to == &right ? boxes->right : boxes->left, q);
    if (origins != nullptr) (&to == &right ? origins->right : origins->left).push_back(static_cast<uint32_t>(i));
  }
}

// Lists with at least this many segs are divided in runs of kSegsPerRun on
// the pool's threads.
constexpr size_t kSegsToDivideInRuns = 8192;
constexpr size_t kSegsPerRun = 4096;

// Where a run numbers the vertices it cuts: far above any vertex of a map,
// so that the run's own are told apart from those before it and are
// numbered again once the runs before it have counted theirs.
constexpr size_t kRunVertexBase = size_t{1} << 31;

// What one run divided.
struct DividedRun {
  SegList right, left;
  SplitOrigins origins;
  SplitBoxes boxes = {kNoBox, kNoBox};
  TreeTables tables;
  SegList* p_list = nullptr;  ///< one of the two above, when the partition seg lay in the run
  size_t p_place = 0;
};

// Appends a run's half, its cut vertices numbered from `first_vertex`.
void AppendRunHalf(SegList& to, const SegList& from, size_t first_vertex) {
  const size_t at = to.size();
  to.insert(to.end(), from.begin(), from.end());
  for (size_t k = at; k < to.size(); ++k) {
    if (to[k].start >= kRunVertexBase) to[k].start = static_cast<uint32_t>(to[k].start - kRunVertexBase + first_vertex);
    if (to[k].end >= kRunVertexBase) to[k].end = static_cast<uint32_t>(to[k].end - kRunVertexBase + first_vertex);
  }
}

// Divides the list in runs at once, each into halves and tables of its own,
// and joins them in order: the halves, the origins and the cut vertices come
// out as one pass over the list makes them.
void DivideInRuns(const LevelData& level, TreeTables& tables, const SegList& list, int p, const Seg& partition,
                  bool along_linedef, SegList& right, SegList& left, SplitOrigins* origins, SplitBoxes* boxes,
                  ThreadPool* pool, SegList*& p_list, size_t& p_place) {
  std::vector<DividedRun> runs((list.size() + kSegsPerRun - 1) / kSegsPerRun);
  RunLoop(pool, runs.size(), [&](size_t r, size_t) {
    DividedRun& run = runs[r];
    run.tables.vertices_before = kRunVertexBase;
    const size_t begin = r * kSegsPerRun;
    DivideRange(level, run.tables, list, begin, std::min(list.size(), begin + kSegsPerRun), p, partition, along_linedef,
                run.right, run.left, origins != nullptr ? &run.origins : nullptr,
                boxes != nullptr ? &run.boxes : nullptr, run.p_list, run.p_place);
  });
  size_t right_size = 0, left_size = 0, vertices = 0;
  for (const DividedRun& run : runs) {
    right_size += run.right.size();
    left_size += run.left.size();
    vertices += run.tables.vertices.size();
  }
  right.reserve(right_size);
  left.reserve(left_size);
  tables.vertices.reserve(tables.vertices.size() + vertices);
  for (DividedRun& run : runs) {
    if (run.p_list != nullptr) {
      const bool to_right = run.p_list == &run.right;
      p_list = to_right ? &right : &left;
      p_place = (to_right ? right.size() : left.size()) + run.p_place;
    }
    const size_t first_vertex = tables.vertices_before + tables.vertices.size();
    AppendRunHalf(right, run.right, first_vertex);
    AppendRunHalf(left, run.left, first_vertex);
    tables.vertices.insert(tables.vertices.end(), run.tables.vertices.begin(), run.tables.vertices.end());
    if (origins != nullptr) {
      origins->right.insert(origins->right.end(), run.origins.right.begin(), run.origins.right.end());
      origins->left.insert(origins->left.end(), run.origins.left.begin(), run.origins.left.end());
    }
    if (boxes != nullptr) {
      JoinBox(boxes->right, run.boxes.right);
      JoinBox(boxes->left, run.boxes.left);
    }
  }
}

}  // namespace

void SplitSegList(const LevelData& level, TreeTables& tables, const SegList& list, int p, SegList& right,
                  SegList& left) {
  SplitSegListByLine(level, tables, list, p, list[p], right, left);
}

void SplitSegListByLine(const LevelData& level, TreeTables& tables, const SegList& list, int p, const Seg& partition,
                        SegList& right, SegList& left, SplitOrigins* origins, ThreadPool* pool, SplitBoxes* boxes,
                        bool along_linedef) {
  right.clear();
  left.clear();
  if (origins != nullptr) {
    origins->right.clear();
    origins->left.clear();
  }
  if (boxes != nullptr) *boxes = {kNoBox, kNoBox};
  // Where the partition's own copy went: its list and its place there.
  SegList* p_list = nullptr;
  size_t p_place = 0;
  if (list.size() >= kSegsToDivideInRuns && PoolThreads(pool) > 0) {
    DivideInRuns(level, tables, list, p, partition, along_linedef, right, left, origins, boxes, pool, p_list, p_place);
  } else {
    // Each half gets room for the whole list, so that it is never moved
    // while it grows; one that uses less than three quarters of it gives
    // the rest back (a half that is nearly all of its list keeps it).
    right.reserve(list.size());
    left.reserve(list.size());
    DivideRange(level, tables, list, 0, list.size(), p, partition, along_linedef, right, left, origins, boxes, p_list,
                p_place);
    for (SegList* half : {&right, &left}) {
      if (4 * half->size() < 3 * half->capacity()) half->shrink_to_fit();
    }
  }
  // An empty side gets the partition alone, so that both children hold a seg.
  bool moved = false;
  if (right.empty() && p_list == &left) {
    right.push_back(left[p_place]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(p_place));
    if (origins != nullptr) MoveOrigin(origins->left, p_place, origins->right);
    p_list = &right;
    p_place = 0;
    moved = true;
  }
  if (left.empty() && p_list == &right) {
    left.push_back(right[p_place]);
    right.erase(right.begin() + static_cast<std::ptrdiff_t>(p_place));
    if (origins != nullptr) MoveOrigin(origins->right, p_place, origins->left);
    moved = true;
  }
  if (moved && boxes != nullptr) *boxes = {FindExtents(right), FindExtents(left)};
}

void SplitSegList(LevelData& level, const SegList& list, int p, SegList& right, SegList& left) {
  TreeTables tables;
  tables.vertices_before = level.vertices.size();
  SplitSegList(level, tables, list, p, right, left);
  level.vertices.insert(level.vertices.end(), tables.vertices.begin(), tables.vertices.end());
}
