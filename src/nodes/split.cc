// Seg splitting: a list is divided by the line of one of its segs. The
// splitter cuts exactly the segs the choosers counted as cut; every other seg
// goes whole to its side, so no sliver is left lying across the line.
#include <algorithm>
#include <cmath>
#include <cstddef>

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

}  // namespace

void SplitSegList(const LevelData& level, TreeTables& tables, const SegList& list, int p, SegList& right,
                  SegList& left) {
  SplitSegListByLine(level, tables, list, p, list[p], right, left);
}

void SplitSegListByLine(const LevelData& level, TreeTables& tables, const SegList& list, int p, const Seg& partition,
                        SegList& right, SegList& left, SplitOrigins* origins) {
  right.clear();
  left.clear();
  if (origins != nullptr) {
    origins->right.clear();
    origins->left.clear();
  }
  // Where the partition's own copy went: its list and its place there.
  SegList* p_list = nullptr;
  size_t p_place = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const Seg& q = list[i];
    const SegClass c = ClassifySegSides(q, partition);
    SegSide side = c.side;
    if (side == SegSide::kSplit) {
      const CutPoint at = CrossingPoint(level, q, partition, c.a, c.b);
      if (at.x == q.x1 && at.y == q.y1) {
        side = c.b > 0 ? SegSide::kRight : SegSide::kLeft;
      } else if (at.x == q.x2 && at.y == q.y2) {
        side = c.a > 0 ? SegSide::kRight : SegSide::kLeft;
      } else {
        CutSeg(level, tables, q, c.a, at, right, left, static_cast<uint32_t>(i), origins);
        continue;
      }
    }
    SegList& to = side == SegSide::kRight ? right : left;
    if (static_cast<int>(i) == p) {
      p_list = &to;
      p_place = to.size();
    }
    to.push_back(q);
    if (origins != nullptr) (&to == &right ? origins->right : origins->left).push_back(static_cast<uint32_t>(i));
  }
  // An empty side gets the partition alone, so that both children hold a seg.
  if (right.empty() && p_list == &left) {
    right.push_back(left[p_place]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(p_place));
    if (origins != nullptr) MoveOrigin(origins->left, p_place, origins->right);
    p_list = &right;
    p_place = 0;
  }
  if (left.empty() && p_list == &right) {
    left.push_back(right[p_place]);
    right.erase(right.begin() + static_cast<std::ptrdiff_t>(p_place));
    if (origins != nullptr) MoveOrigin(origins->right, p_place, origins->left);
  }
}

void SplitSegList(LevelData& level, const SegList& list, int p, SegList& right, SegList& left) {
  TreeTables tables;
  tables.vertices_before = level.vertices.size();
  SplitSegList(level, tables, list, p, right, left);
  level.vertices.insert(level.vertices.end(), tables.vertices.begin(), tables.vertices.end());
}
