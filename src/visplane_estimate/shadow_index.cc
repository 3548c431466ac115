// The shadow index of a view: the wall and height occluders listed by the
// direction buckets their shadows reach from the viewer, so that the
// visibility test tries only the shadows that both ends of a seg lie in the
// direction of, and the walks can try a whole box against a few shadows.
// The per-seg look-ups are inline in internal.h; here the lists are built.
#include <algorithm>
#include <initializer_list>

#include "internal.h"

namespace {

// A counting sort of the occluders into their buckets. Each list is in array
// order, or with nearest_first the nearest shadows first, ties in array
// order, so that a seg's look-up can stop at the first shadow too far out to
// hold it.
template <typename Occluder>
void ListByBucket(const std::vector<Occluder>& occluders, bool nearest_first, BucketLists& lists) {
  lists.ranges.clear();
  lists.nearest.clear();
  lists.starts.assign(kDirectionBuckets + 1, 0);
  for (const Occluder& o : occluders) {
    lists.ranges.push_back(ShadowRange(o));
    lists.nearest.push_back(ShadowNearest(o));
    ForEachBucket(lists.ranges.back(), [&](uint32_t b) { ++lists.starts[b + 1]; });
  }
  for (int32_t b = 0; b < kDirectionBuckets; ++b) lists.starts[b + 1] += lists.starts[b];
  lists.entries.resize(lists.starts[kDirectionBuckets]);
  lists.order.resize(occluders.size());
  for (uint32_t i = 0; i < lists.order.size(); ++i) lists.order[i] = i;
  if (nearest_first) {
    std::sort(lists.order.begin(), lists.order.end(), [&](uint32_t a, uint32_t b) {
      return lists.nearest[a] != lists.nearest[b] ? lists.nearest[a] < lists.nearest[b] : a < b;
    });
  }
  // starts[b] serves as bucket b's fill position, and ends up at bucket b + 1's start.
  for (const uint32_t i : lists.order) {
    const BucketRange range = lists.ranges[i];
    const int32_t nearest = lists.nearest[i];
    ForEachBucket(range, [&](uint32_t b) { lists.entries[lists.starts[b]++] = {i, range, nearest}; });
  }
  for (int32_t b = kDirectionBuckets; b > 0; --b) lists.starts[b] = lists.starts[b - 1];
  lists.starts[0] = 0;
}

// The smallest value of the line over the box's corners, which are every
// pairing of an x with a y: the smallest dx*y less the largest dy*x.
inline int64_t LeastValue(const ClipLine& line, const CountedBox& box) {
  return std::min(line.dx * box.bottom, line.dx * box.top) - std::max(line.dy * box.left, line.dy * box.right) -
         line.cross;
}

// Strictly inside all three lines, no seg within the box lies on one of them,
// so every such seg is hidden by the shadow whatever its direction.
bool StrictlyInShadow(const WallOccluder& o, const CountedBox& box) {
  return LeastValue(o.wall_line, box) > 0 && LeastValue(o.start_ray, box) > 0 && LeastValue(o.end_ray, box) > 0;
}

}  // namespace

void ClearShadowIndex(ShadowIndex& index) {
  index.indexed_walls = SIZE_MAX;
  index.indexed_heights = SIZE_MAX;
  index.recent_wall = UINT32_MAX;
  index.recent_box_wall = UINT32_MAX;
  index.first_in_bucket.assign(kDirectionBuckets, UINT32_MAX);
  index.latest_in_bucket.assign(kDirectionBuckets, UINT32_MAX);
}

void ListShadowsByBucket(const ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  // A wall shadow that hides a seg is remembered and tried first for the
  // next, so the walls keep array order; the height shadows are all tried
  // and only their set matters.
  ListByBucket(probe.wall_occluders, false, index.walls);
  ListByBucket(probe.height_occluders, true, index.heights);
  index.indexed_walls = probe.wall_occluders.size();
  index.indexed_heights = probe.height_occluders.size();
}

bool InSomeWallShadow(const CountedBox& box, const ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  const size_t count = probe.wall_occluders.size();
  const auto holds = [&](uint32_t n) { return n < count && StrictlyInShadow(probe.wall_occluders[n], box); };
  if (holds(index.recent_box_wall) || holds(index.recent_wall)) return true;
  // No shadow holds a box around the viewer; any other box is tried in the
  // direction of its centre, with doubled coordinates to keep them whole.
  const int64_t vx = probe.view_x, vy = probe.view_y;
  if (index.first_in_bucket.empty() || (box.left <= vx && vx <= box.right && box.bottom <= vy && vy <= box.top)) {
    return false;
  }
  const int32_t bucket = DirectionBucket(box.left + box.right - 2 * vx, box.bottom + box.top - 2 * vy);
  for (const uint32_t n : {index.first_in_bucket[bucket], index.latest_in_bucket[bucket]}) {
    if (holds(n)) {
      index.recent_box_wall = n;
      return true;
    }
  }
  return false;
}
