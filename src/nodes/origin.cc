// Where a node's stored origin may lie. The engine's side test works in 16.16
// fixed point from the stored origin: a point 32768 or more units from it in
// x or y wraps. A partition line can be stored from any of its points that
// are whole steps of its direction (divided by the greatest common divisor of
// its components) from the partition seg's start and fit 16 bits; of those,
// the ones within 32767 units of every corner of the node's box are read
// right everywhere in it. A line along an axis is read right from anywhere.
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "seg_geometry.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Narrows [first, last], the step counts k for which start + k * step lies
// in [lo, hi]; false when none do.
bool NarrowSteps(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t& first, int64_t& last) {
  if (lo > hi) return false;
  if (step == 0) return start >= lo && start <= hi;
  const int64_t a = step > 0 ? CeilDiv(lo - start, step) : CeilDiv(hi - start, step);
  const int64_t b = step > 0 ? FloorDiv(hi - start, step) : FloorDiv(lo - start, step);
  first = std::max(first, a);
  last = std::min(last, b);
  return first <= last;
}

}  // namespace

bool ReachesBox(int32_t x, int32_t y, const SegExtents& box) {
  return x - box.min_x <= 32767 && box.max_x - x <= 32767 && y - box.min_y <= 32767 && box.max_y - y <= 32767;
}

bool IsWideBox(const SegExtents& box) { return box.max_x - box.min_x >= 32768 || box.max_y - box.min_y >= 32768; }

int64_t StepsNearestBoxCentre(int32_t x, int32_t y, int64_t sx, int64_t sy, const SegExtents& box) {
  // k minimises |origin + k * s - c| at ((c - origin) . s) / (s . s), with
  // the centre c doubled to stay whole; of two equally near, fewer steps.
  const int64_t n =
      (int64_t{box.min_x} + box.max_x - 2 * int64_t{x}) * sx + (int64_t{box.min_y} + box.max_y - 2 * int64_t{y}) * sy;
  const int64_t d = 2 * (sx * sx + sy * sy);
  const int64_t below = FloorDiv(n, d);
  const int64_t remainder = n - below * d;
  if (2 * remainder > d || (2 * remainder == d && std::llabs(below + 1) < std::llabs(below))) return below + 1;
  return below;
}

bool FindReachingOrigin(int32_t x, int32_t y, int32_t dx, int32_t dy, const SegExtents& box, int32_t& origin_x,
                        int32_t& origin_y) {
  const int32_t g = std::gcd(dx, dy);
  if (g == 0) return false;
  const int64_t sx = dx / g, sy = dy / g;
  int64_t first = INT64_MIN / 4, last = INT64_MAX / 4;
  if (!NarrowSteps(x, sx, std::max(-32768, box.max_x - 32767), std::min(32767, box.min_x + 32767), first, last) ||
      !NarrowSteps(y, sy, std::max(-32768, box.max_y - 32767), std::min(32767, box.min_y + 32767), first, last)) {
    return false;
  }
  // The distance from the centre grows on either side of the nearest step
  // count, so the nearest of the steps allowed is that one moved into them.
  const int64_t k = std::clamp(StepsNearestBoxCentre(x, y, sx, sy, box), first, last);
  origin_x = static_cast<int32_t>(x + k * sx);
  origin_y = static_cast<int32_t>(y + k * sy);
  return true;
}

bool MarkLinesFarFromBox(const SegList& list, const SegExtents& box, std::vector<uint8_t>& marks, uint8_t mark) {
  if (!IsWideBox(box)) return false;  // every point of the box reaches all of it
  bool marked = false;
  for (size_t i = 0; i < list.size(); ++i) {
    const Seg& seg = list[i];
    int32_t x, y;
    // The engine compares a point's coordinate with that of a line along an
    // axis without taking their difference, which cannot wrap.
    if (marks[i] != 0 || seg.dx == 0 || seg.dy == 0 || ReachesBox(seg.x1, seg.y1, box) ||
        FindReachingOrigin(seg.x1, seg.y1, seg.dx, seg.dy, box, x, y)) {
      continue;
    }
    marks[i] = mark;
    marked = true;
  }
  return marked;
}
