// Geometry shared by the node builder's files: vertex and linedef look-ups by
// a seg's fields, the cached seg geometry, and the classification of a
// seg against a candidate line together with its two side values.
#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

#include "level/level.h"
#include "nodes/nodes.h"

/// The vertex an index names.
inline const Vertex& VertexAt(const LevelData& level, uint32_t index) { return level.vertices[index]; }

/// The linedef a seg lies on; a map may hold up to 65536 of them.
inline const Linedef& LinedefOf(const LevelData& level, const Seg& seg) { return level.linedefs[seg.linedef]; }

/// Whether q runs against p: their directions make an obtuse angle.
inline bool PointsAgainst(const Seg& q, const Seg& p) {
  return static_cast<int64_t>(q.dx) * p.dx + static_cast<int64_t>(q.dy) * p.dy < 0;
}

/// Sets a seg's end points and recomputes its cached geometry, with the
/// coordinates of the two vertices given.
void SetSegEnds(Seg& seg, uint32_t start, uint32_t end, Vertex from, Vertex to);

/// The classification of a seg, with the side values of its start (a) and end
/// (b) against the candidate's line.
struct SegClass {
  SegSide side;
  int64_t a, b;
};

/// Classifies the seg from (x1, y1) to (x2, y2), of the given length, against
/// p's line. A seg that crosses the line within one unit of its start is not
/// counted as cut: it goes to the side of its end, or, when at most one unit
/// is left beyond the crossing, by its direction.
inline SegClass ClassifySegEnds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t length, const Seg& p) {
  const int64_t a = SideValue(p, x1, y1);
  const int64_t b = SideValue(p, x2, y2);
  // Whether the seg runs against p: their directions make an obtuse angle.
  auto points_against = [&] { return static_cast<int64_t>(x2 - x1) * p.dx + static_cast<int64_t>(y2 - y1) * p.dy < 0; };
  if ((a < 0) != (b < 0)) {
    if (a == 0 || b == 0) return {SegSide::kLeft, a, b};  // touches the line, the rest lies left
    const int64_t t = (static_cast<int64_t>(length) * a) / (a - b);
    if (t >= 2) return {SegSide::kSplit, a, b};
    if (length - t >= 2) return {b > 0 ? SegSide::kRight : SegSide::kLeft, a, b};
    return {points_against() ? SegSide::kLeft : SegSide::kRight, a, b};
  }
  if (a > 0) return {SegSide::kRight, a, b};
  if (a < 0) return {SegSide::kLeft, a, b};  // b is negative too
  if (b > 0) return {SegSide::kRight, a, b};
  return {points_against() ? SegSide::kLeft : SegSide::kRight, a, b};  // on the line
}

/// Classifies q against p's line.
inline SegClass ClassifySegSides(const Seg& q, const Seg& p) {
  return ClassifySegEnds(q.x1, q.y1, q.x2, q.y2, q.length, p);
}

/// The line of an ancestor's partition seg and the side of it that a subtree
/// lies on: its region is the intersection of these half-planes.
struct PartitionSide {
  int32_t x, y, dx, dy;
  bool left;  ///< the side of negative side values
};

/// The line a list is divided by when `seg` is its partition: the seg's own,
/// or, for a cut piece whose rounded ends turn its line away from its
/// linedef by more than 2 units into a sector beside the linedef, within the
/// region that the sides of the partitions above bound, the linedef's line,
/// pointing the seg's way. Then `along_linedef` is set: the segs of that
/// linedef go to the side their direction gives, as segs on the line do.
Seg DividingLine(const LevelData& level, const Seg& seg, const std::vector<PartitionSide>& sides, bool& along_linedef);

/// The engine gives a subsector the sector of its first seg. When the segs of
/// a subsector face more than one sector, and the region lies in front of the
/// first one for less than a unit, the seg whose front reaches deepest into
/// the region is put first. Before that, of the pieces of other sectors
/// lying on top of the first seg, the one whose wall runs nearest to the
/// region goes first.
void PutDeepestFacingSegFirst(const LevelData& level, SegList& list, const std::vector<PartitionSide>& sides);

/// What cutting one seg of a linedef costs a candidate. Room-over-room lines
/// (tags above 899) are cut only when nothing else will do.
inline int64_t SplitCost(const LevelData& level, const Seg& q, int32_t factor) {
  int64_t cost = factor;
  if (LinedefOf(level, q).tag > 899) cost += 64 * static_cast<int64_t>(factor);
  return cost;
}

/// The direction a partition is stored with in a 16-bit NODES record: the
/// seg's own, or, when a component does not fit 16 bits, the seg's divided
/// by the greatest common divisor of its components (the same line, which
/// the engine would read wrapped otherwise). False when even that does not
/// fit: such a seg cannot be stored as a partition.
inline bool StoredDirection(int32_t dx, int32_t dy, int32_t& stored_dx, int32_t& stored_dy) {
  auto fits = [](int32_t v) { return v >= -32768 && v <= 32767; };
  if (fits(dx) && fits(dy)) {
    stored_dx = dx;
    stored_dy = dy;
    return true;
  }
  const int32_t g = std::gcd(dx, dy);  // dx and dy are not both 0 here
  stored_dx = dx / g;
  stored_dy = dy / g;
  return fits(stored_dx) && fits(stored_dy);
}

/// Whether the seg can be stored as a partition (see StoredDirection).
inline bool IsStorablePartition(const Seg& p) {
  int32_t dx, dy;
  return StoredDirection(p.dx, p.dy, dx, dy);
}

/// Whether the engine's side test from (x, y) reads every point of the box
/// without wrapping: every corner lies within 32767 units of it in x and y.
bool ReachesBox(int32_t x, int32_t y, const SegExtents& box);
/// Whether some point of the box is 32768 or more units from another in x
/// or y, so that not every origin in it reaches all of it.
bool IsWideBox(const SegExtents& box);
/// The step count k for which (x, y) + k * (sx, sy) lies nearest the box's
/// centre; of two equally near, the smaller |k|.
int64_t StepsNearestBoxCentre(int32_t x, int32_t y, int64_t sx, int64_t sy, const SegExtents& box);
/// Of the points reached from (x, y) by whole steps of (dx, dy) divided by
/// their greatest common divisor, those that fit 16 bits and reach the box
/// (see ReachesBox): the one nearest the box's centre (of two equally near,
/// the one fewer steps away). False when there is none.
bool FindReachingOrigin(int32_t x, int32_t y, int32_t dx, int32_t dy, const SegExtents& box, int32_t& origin_x,
                        int32_t& origin_y);
/// Sets marks[i] to `mark` where it is 0 and list[i]'s line, not along an
/// axis, has no origin that reaches the box (see FindReachingOrigin); whether
/// any was set.
bool MarkLinesFarFromBox(const SegList& list, const SegExtents& box, std::vector<uint8_t>& marks, uint8_t mark);
