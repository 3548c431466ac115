// The shadow index of a view: the wall and height occluders listed by the
// direction buckets their shadows reach from the viewer, so that the
// visibility test tries only the shadows that both ends of a seg lie in the
// direction of, and the walks can try a whole box against a few shadows.
// The per-seg look-ups are inline in internal.h; here the lists are built.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "internal.h"

namespace {

// R / (edge - eye) for an edge `above` the eye by that much, rounded up so
// that float's rounding never makes it smaller.
float Reach(double farthest, int64_t above) {
  return static_cast<float>(farthest / static_cast<double>(above) * (1 + 1e-6));
}

// A height shadow's floor and ceiling reach seen from an eye at `eye`.
std::pair<float, float> Reaches(const HeightOccluder& o, int32_t eye) {
  const bool step = o.hides_up_to != INT32_MIN, lintel = o.hides_from != INT32_MAX;
  // A step above the eye, and a lintel below it, hide planes on both sides of
  // the eye at any distance; a step at the eye hides every floor below it, a
  // lintel at the eye every ceiling above it.
  if ((step && o.hides_up_to == INT32_MAX) || (lintel && o.hides_from == INT32_MIN)) {
    return {kEveryDistance, kEveryDistance};
  }
  const auto squared = [](const ClipLine& ray) { return ray.dx * ray.dx + ray.dy * ray.dy; };
  const double farthest = std::sqrt(static_cast<double>(std::max(squared(o.start_ray), squared(o.end_ray))));
  std::pair<float, float> reaches = {0, 0};
  if (step) reaches.first = o.hides_up_to == eye ? kEveryDistance : Reach(farthest, eye - int64_t{o.hides_up_to});
  if (lintel) reaches.second = o.hides_from == eye ? kEveryDistance : Reach(farthest, o.hides_from - int64_t{eye});
  return reaches;
}

// Each height shadow's reaches, and the largest of each bucket's entries up
// to each entry.
void NoteReaches(const std::vector<HeightOccluder>& occluders, int32_t eye, BucketLists& lists) {
  lists.floor_reach.resize(occluders.size());
  lists.ceiling_reach.resize(occluders.size());
  for (size_t i = 0; i < occluders.size(); ++i) {
    std::tie(lists.floor_reach[i], lists.ceiling_reach[i]) = Reaches(occluders[i], eye);
  }
  lists.floor_reach_up_to.resize(lists.entries.size());
  lists.ceiling_reach_up_to.resize(lists.entries.size());
  for (int32_t b = 0; b < kDirectionBuckets; ++b) {
    float floor = 0, ceiling = 0;
    for (uint32_t i = lists.starts[b]; i < lists.starts[b + 1]; ++i) {
      floor = std::max(floor, lists.floor_reach[lists.entries[i].number]);
      ceiling = std::max(ceiling, lists.ceiling_reach[lists.entries[i].number]);
      lists.floor_reach_up_to[i] = floor;
      lists.ceiling_reach_up_to[i] = ceiling;
    }
  }
}

ShadowEntry MakeEntry(const WallOccluder&, uint32_t number, BucketRange range, int32_t nearest) {
  return {number, range, nearest, INT32_MAX, INT32_MIN};
}

ShadowEntry MakeEntry(const HeightOccluder& o, uint32_t number, BucketRange range, int32_t nearest) {
  return {number, range, nearest, o.hides_up_to, o.hides_from};
}

// A counting sort of the occluders into their buckets. Each list is in array
// order, or with nearest_first the nearest shadows first, ties in array
// order, so that a seg's look-up can stop at the first shadow too far out to
// hold it.
// Ranges already worked out for all the occluders, when known_ranges holds
// as many, are taken from there.
template <typename Occluder>
void ListByBucket(const std::vector<Occluder>& occluders, bool nearest_first,
                  const std::vector<BucketRange>& known_ranges, BucketLists& lists) {
  const bool ranges_known = known_ranges.size() == occluders.size();
  lists.ranges.clear();
  lists.nearest.clear();
  // How many shadows reach each bucket, first as the changes from one bucket
  // to the next: +1 where a range begins, -1 just past where it ends, a range
  // that wraps counted as two.
  lists.starts.assign(kDirectionBuckets + 1, 0);
  std::vector<uint32_t>& change = lists.starts;
  for (size_t i = 0; i < occluders.size(); ++i) {
    const Occluder& o = occluders[i];
    const BucketRange range = ranges_known ? known_ranges[i] : ShadowRange(o);
    lists.ranges.push_back(range);
    // Only a list kept nearest first reads the distances.
    lists.nearest.push_back(nearest_first ? ShadowNearest(o) : 0);
    const uint32_t end = range.first + range.span + 1u;
    ++change[range.first];
    if (end <= kDirectionBuckets) {
      --change[end];
    } else {
      ++change[0];
      --change[end - kDirectionBuckets];
    }
  }
  // Then each bucket's start, written over its change once that is summed.
  uint32_t reaching = 0, listed = 0;
  for (int32_t b = 0; b < kDirectionBuckets; ++b) {
    reaching += change[b];
    change[b] = listed;
    listed += reaching;
  }
  lists.starts[kDirectionBuckets] = listed;
  lists.entries.resize(listed);
  lists.order.resize(occluders.size());
  if (nearest_first) {
    // Distance and array index in one key: the sort orders plain numbers.
    lists.keys.resize(occluders.size());
    for (uint32_t i = 0; i < lists.keys.size(); ++i) {
      lists.keys[i] = (static_cast<uint64_t>(static_cast<uint32_t>(lists.nearest[i])) << 32) | i;
    }
    std::sort(lists.keys.begin(), lists.keys.end());
    for (uint32_t i = 0; i < lists.keys.size(); ++i) lists.order[i] = static_cast<uint32_t>(lists.keys[i]);
  } else {
    for (uint32_t i = 0; i < lists.order.size(); ++i) lists.order[i] = i;
  }
  // starts[b] serves as bucket b's fill position, and ends up at bucket b + 1's start.
  for (const uint32_t i : lists.order) {
    const BucketRange range = lists.ranges[i];
    const int32_t nearest = lists.nearest[i];
    const ShadowEntry entry = MakeEntry(occluders[i], i, range, nearest);
    ForEachBucket(range, [&](uint32_t b) { lists.entries[lists.starts[b]++] = entry; });
  }
  for (int32_t b = kDirectionBuckets; b > 0; --b) lists.starts[b] = lists.starts[b - 1];
  lists.starts[0] = 0;
}

// The smallest value of the line over the box's corners, which are every
// pairing of an x with a y: the smallest dx*y less the largest dy*x, taken
// at the y and the x that the signs of dx and dy pick.
inline int64_t LeastValue(const ClipLine& line, const CountedBox& box) {
  const int64_t y = line.dx >= 0 ? box.bottom : box.top;
  const int64_t x = line.dy >= 0 ? box.right : box.left;
  return line.dx * y - line.dy * x - line.cross;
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
  index.wall_ranges.clear();
  index.first_in_bucket.assign(kDirectionBuckets, UINT32_MAX);
  index.latest_in_bucket.assign(kDirectionBuckets, UINT32_MAX);
}

void ListShadowsByBucket(const ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  // A wall shadow that hides a seg is remembered and tried first for the
  // next, so the walls keep array order; the height shadows are all tried
  // and only their set matters.
  ListByBucket(probe.wall_occluders, false, index.wall_ranges, index.walls);
  ListByBucket(probe.height_occluders, true, {}, index.heights);
  index.heights.by_distance = probe.height_occluders.size() >= index.distance_shadows;
  if (index.heights.by_distance) NoteReaches(probe.height_occluders, probe.eye_z, index.heights);
  index.indexed_walls = probe.wall_occluders.size();
  index.indexed_heights = probe.height_occluders.size();
}

bool InSomeWallShadow(const CountedBox& box, const ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  const size_t count = probe.wall_occluders.size();
  const auto holds = [&](uint32_t n) { return n < count && StrictlyInShadow(probe.wall_occluders[n], box); };
  // No shadow holds a box around the viewer, which no shadow reaches.
  const int64_t vx = probe.view_x, vy = probe.view_y;
  if (index.first_in_bucket.empty() || (box.left <= vx && vx <= box.right && box.bottom <= vy && vy <= box.top)) {
    return holds(index.recent_box_wall) || holds(index.recent_wall);
  }
  // A box inside a shadow has its centre there too, so the centre's
  // direction (in doubled coordinates, to keep them whole) lies in the
  // shadow's buckets: a shadow that does not reach that bucket is not tried.
  const int32_t bucket = DirectionBucket(box.left + box.right - 2 * vx, box.bottom + box.top - 2 * vy);
  // With every shadow listed by its buckets, none holds a box whose centre's
  // bucket no shadow reaches.
  if (index.first_in_bucket[bucket] == UINT32_MAX && index.wall_ranges.size() == count) return false;
  const auto may_hold = [&](uint32_t n) {
    return n >= index.wall_ranges.size() || InRange(index.wall_ranges[n], bucket);
  };
  if ((may_hold(index.recent_box_wall) && holds(index.recent_box_wall)) ||
      (may_hold(index.recent_wall) && holds(index.recent_wall))) {
    return true;
  }
  // Otherwise the first and the latest shadow of the centre's bucket are tried.
  const uint32_t first = index.first_in_bucket[bucket], latest = index.latest_in_bucket[bucket];
  // One already tried above, or the first again as the latest, is not tried twice.
  const auto tried = [&](uint32_t n) { return n == index.recent_box_wall || n == index.recent_wall; };
  for (const uint32_t n : {first, latest}) {
    if (tried(n)) continue;
    if (holds(n)) {
      index.recent_box_wall = n;
      return true;
    }
    if (latest == first) break;
  }
  return false;
}
