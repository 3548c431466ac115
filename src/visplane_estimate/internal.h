// The interior of the visplane analysis, for its own files, its tests and
// the benchmarks: the height envelopes, the probe and its per-map tables, the
// two passes of a view, the shadow index and the visibility test. Callers
// outside the analysis use visplane.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "level/level.h"
#include "visplane_estimate/visplane_estimate.h"

// ---- Sector height envelopes (envelopes.cc) ---------------------------------

/// The range of heights a sector's planes can reach through linedef specials.
struct SectorEnvelope {
  int32_t lowest_floor;     ///< starts at floor_height, only ever lowered
  int16_t floor_motion;     ///< 0 still, 1 moves, 3 moves and is a stair step (bit 2)
  int32_t highest_ceiling;  ///< starts at ceiling_height, only ever raised
  int16_t ceiling_motion;   ///< 0 still, 1 moves
};

/// The map one analysis reads, with its sectors' height envelopes. Once the
/// envelopes are built, every probe of the analysis shares it unchanged.
struct AnalysisMap {
  const LevelData& level;                 ///< the finished map: its SEGS and SSECTORS complete
  std::vector<SectorEnvelope> envelopes;  ///< one per sector
};

/// Fills every entry of map.envelopes (already sized to the sector count).
void BuildSectorEnvelopes(AnalysisMap& map);
/// Marks s's ceiling as moving; raises it to the lowest neighbouring ceiling minus lip.
void RaiseCeilingToNeighbours(AnalysisMap& map, int32_t s, int32_t lip);
/// Marks s's floor as moving; lowers it to the lowest neighbouring floor.
void LowerFloorToLowestNeighbour(AnalysisMap& map, int32_t s);
/// Marks s's floor as moving; lowers it to the highest neighbouring floor plus add.
void LowerFloorToHighestNeighbour(AnalysisMap& map, int32_t s, int32_t add);
/// Walks the stair chain from s, each step `step` above the last, from `height`.
void FollowStairChain(AnalysisMap& map, int32_t s, int32_t step, int32_t height);

// ---- Occluders ----------------------------------------------------------------

/// A directed line hiding every point strictly on its left:
/// dx*y - dy*x > cross. Exact in 64 bits.
struct ClipLine {
  int64_t dx, dy;
  int64_t cross;
};

/// The shadow of a wall seen from the front; the shadow lies left of (or on)
/// all three lines.
struct WallOccluder {
  ClipLine wall_line;  ///< along the wall
  ClipLine start_ray;  ///< through the wall's start, pointing at the viewer
  ClipLine end_ray;    ///< from the viewer through the wall's end
};

/// A plane through the eye and a step's or lintel's edge; a point is seen past
/// it when x_coef*x + y_coef*y + z_coef*z - constant > 0. All zero is empty.
struct SightPlane {
  int64_t x_coef, y_coef, z_coef;
  int64_t constant;
};

/// The shadow of a two-sided wall with a step and/or a lintel: a point in the
/// three-line shadow is hidden unless it is seen past both planes.
struct HeightOccluder {
  ClipLine wall_line, start_ray, end_ray;
  SightPlane first_plane;   ///< the step plane, or the lintel plane alone
  SightPlane second_plane;  ///< the lintel plane when there is a step too, else empty
  /// Within the shadow, only heights at or below hides_up_to (under the step's
  /// sight line) or at or above hides_from (over the lintel's) can be hidden.
  /// Behind the wall a sight line only drops further below an edge that lies
  /// below the eye, and climbs further above one above it; so a step below the
  /// eye hides nothing above its own height, a lintel above the eye nothing
  /// below its own. The defaults let every height be tested.
  int32_t hides_up_to = INT32_MAX;
  int32_t hides_from = INT32_MIN;
};

// ---- The shadow index -----------------------------------------------------------

/// The turn around the viewer is cut into this many direction buckets, a
/// quarter of them per quadrant.
inline constexpr int32_t kDirectionBuckets = 256;
static_assert((kDirectionBuckets & (kDirectionBuckets - 1)) == 0, "bucket numbers wrap by masking");

/// The direction buckets a shadow reaches: `first` and the `span` buckets
/// after it counter-clockwise, wrapping past the last bucket to 0.
struct BucketRange {
  uint16_t first, span;
};

/// A height shadow's reach when it can hide a plane at any distance.
inline constexpr float kEveryDistance = std::numeric_limits<float>::infinity();

/// Whether the range holds the bucket.
inline bool InRange(const BucketRange& range, int32_t bucket) {
  return ((static_cast<uint32_t>(bucket) - range.first) & (kDirectionBuckets - 1)) <= range.span;
}

/// One occluder listed under a bucket, with all the buckets it reaches.
struct ShadowEntry {
  uint32_t number;  ///< its index in wall_occluders or height_occluders
  BucketRange range;
  /// How far from the viewer, on the larger axis, the box of the wall's ends
  /// lies: every point of the shadow is at least this far.
  int32_t nearest;
  /// For a height shadow, its hides_up_to and hides_from, read here so that
  /// a look-up passes over most shadows without reading the shadow itself.
  int32_t hides_up_to, hides_from;
};

/// The occluders of one kind listed by bucket: those under bucket b are
/// entries[starts[b]] up to entries[starts[b + 1]], in array order, or for
/// the height lists nearest first (ties in array order).
struct BucketLists {
  std::vector<uint32_t> starts;  ///< kDirectionBuckets + 1 offsets
  std::vector<ShadowEntry> entries;
  std::vector<BucketRange> ranges;  ///< scratch: each occluder's range, in array order
  std::vector<int32_t> nearest;     ///< scratch: each occluder's nearest distance, in array order
  std::vector<uint32_t> order;      ///< scratch: the order the occluders are listed in
  std::vector<uint64_t> keys;       ///< scratch: nearest and index, for sorting
  /// Height lists of a view with many shadows: how far behind each shadow a
  /// floor below the eye, and a ceiling above it, can still be hidden, in
  /// array order, and the largest of these among the entries of a bucket up
  /// to each entry, parallel to entries. A plane at height z whose seg ends
  /// as far as D from the viewer can be hidden only by a shadow whose
  /// floor_reach is at least D / (eye - z), or whose ceiling_reach is at least
  /// D / (z - eye). A sight line over an edge at height h, w away, is at
  /// e + (h - e) * d / w at a point d away along it, and w is at most the
  /// farther of the wall's ends, R: so a step at Fs below the eye reaches
  /// R / (e - Fs), a lintel at Cl above it R / (Cl - e). Infinite for an edge
  /// that can hide such a plane at any distance, 0 for one that never can;
  /// rounded up.
  bool by_distance = false;
  std::vector<float> floor_reach, ceiling_reach;
  std::vector<float> floor_reach_up_to, ceiling_reach_up_to;
};

/// The occluders of a view sorted by direction from the viewer: a seg can lie
/// in a shadow only when both its ends' buckets are in the shadow's range.
/// Derived from the occluder arrays when the visibility test first needs it
/// in a view, and again whenever the arrays have grown since.
struct ShadowIndex {
  BucketLists walls;
  BucketLists heights;
  size_t indexed_walls = SIZE_MAX;  ///< the array sizes it was built for; SIZE_MAX: not built this view
  size_t indexed_heights = SIZE_MAX;
  uint32_t recent_wall = UINT32_MAX;  ///< the wall occluder that last hid a seg, tried first
  /// Per bucket, the first and the latest wall occluder of the view whose
  /// shadow reaches it (UINT32_MAX: none): kept as walls are added, they are
  /// the shadows a box in that direction is tried against.
  std::vector<uint32_t> first_in_bucket, latest_in_bucket;
  std::vector<BucketRange> wall_ranges;   ///< the buckets of each wall occluder listed so, in array order
  uint32_t recent_box_wall = UINT32_MAX;  ///< the wall occluder that last held a whole box
  /// From how many height shadows in a view the height lists note their
  /// reaches, and from how long a list a look-up uses them: working them out
  /// costs about as much as trying a dozen shadows.
  size_t distance_shadows = 512;
  size_t distance_list = 32;
};

/// The occluders of one kind that may hold a seg: the entries from `begin` to
/// `end`, each still to be checked for `other_bucket` with InRange.
struct ShadowCandidates {
  const ShadowEntry* begin;
  const ShadowEntry* end;
  int32_t other_bucket;
};

// ---- The per-map tables -----------------------------------------------------------

/// What the occlusion pass makes of a seg's linedef once the viewer faces it.
enum class WallKind : uint8_t {
  kNone,    ///< marks the linedef and adds nothing
  kSolid,   ///< a clip line or a wall shadow
  kHeight,  ///< a height shadow of a step and/or a lintel
};

/// The part of a seg's occluder that no view changes, taken once per map: the
/// whole linedef oriented like the seg, and the shadow it casts.
struct SegWall {
  int16_t x1, y1, x2, y2;  ///< the linedef's ends, the seg's sector on the right
  uint16_t linedef;
  WallKind kind;
  bool step, lintel;   ///< kHeight: which edges of the far sector hide
  int32_t far_sector;  ///< kHeight: the sector beyond the wall
};

/// A seg whose wall can occlude, with a copy of the wall so that the
/// occlusion pass reads a subsector's walls in one run.
struct OccludingSeg {
  SegWall wall;
  uint32_t seg;  ///< its number in level.segs
};

/// A seg the counting pass may count along: its linedef joins two different
/// valid sectors whose floor or ceiling planes differ. Taken once per map.
struct CountedSeg {
  uint32_t seg;            ///< its number in level.segs
  int32_t right, left;     ///< the linedef's two sectors
  uint16_t angle;          ///< the seg's angle
  uint8_t planes;          ///< the plane kinds that differ: 1 floor, 2 ceiling
  int16_t x1, y1, x2, y2;  ///< the seg's start and end
};

/// The box around the ends of some counted segs; left > right when there are none.
struct CountedBox {
  int16_t left = INT16_MAX, bottom = INT16_MAX, right = INT16_MIN, top = INT16_MIN;
};

/// A node of the tree as the walks read it: the partition, the two child
/// boxes and the two children, with every subtree in one stretch of the array.
struct WalkNode {
  int64_t cross;        ///< as Node::cross
  int16_t dx, dy;       ///< as Node::dx, Node::dy
  int16_t boxes[2][4];  ///< the right child's box, then the left's: top, bottom, left, right
  int32_t children[2];  ///< right, left: a WalkNode index, or -1 - subsector for a leaf
};

/// The view-independent facts about the map that the two passes read in
/// every view, built when the analysis of a map begins.
struct MapTables {
  std::vector<SegWall> walls;               ///< one per seg of level.segs
  std::vector<OccludingSeg> occluding;      ///< by subsector, in seg order: the segs whose wall kind is not kNone
  std::vector<uint32_t> first_occluding;    ///< per subsector, and one past the last
  std::vector<CountedBox> wall_boxes;       ///< per subsector: the whole linedefs of its occluding segs
  std::vector<uint32_t> seg_subsector;      ///< per seg: the subsector holding it
  std::vector<uint32_t> linedef_segs;       ///< the segs of each linedef, in seg order
  std::vector<uint32_t> first_linedef_seg;  ///< per linedef, and one past the last
  // Per child slot of the laid-out tree (slot 2 * node + side, side 0 right):
  std::vector<CountedBox> slot_content;     ///< the union of wall_boxes and counted_boxes below the slot
  std::vector<CountedBox> slot_counted;     ///< the union of counted_boxes below the slot
  std::vector<uint32_t> slot_segs;          ///< the number of occluding and counted segs below the slot
  std::vector<uint32_t> slot_counted_segs;  ///< the number of counted segs below the slot
  std::vector<int32_t> node_slot;           ///< per tree node: the slot holding it, -1 for the root
  std::vector<int32_t> subsector_slot;      ///< per subsector: the slot holding it, -1 when none
  /// Per slot: its place in a walk of all slots, each before the slots below
  /// it, and the end of its run there; slot t is s or below s exactly when
  /// slot_order[s] <= slot_order[t] < slot_order_end[s].
  std::vector<uint32_t> slot_order;
  std::vector<uint32_t> slot_order_end;
  size_t slots_laid_out = SIZE_MAX;       ///< the tree size the slot tables were derived for
  std::vector<CountedSeg> counted;        ///< by subsector, each in seg order
  std::vector<uint32_t> first_counted;    ///< per subsector, and one past the last
  std::vector<CountedBox> counted_boxes;  ///< per subsector
  std::vector<int32_t> subsector_sector;  ///< the first seg's sector, -1 when none counts
  std::vector<WalkNode> tree;             ///< the tree laid out from tree_root, root first
  const Node* tree_root = nullptr;        ///< the root that tree was laid out from, if any
};

// ---- The probe (view.cc) ------------------------------------------------------------

/// The analysis context: the current view, its occluders, the counts. The
/// three occluder arrays keep their capacity from view to view; a view resets
/// only their sizes. Probes of one analysis may look at views at once, each
/// probe on one thread: they share only the map, which none changes.
struct ViewProbe {
  const AnalysisMap* map = nullptr;  ///< the map analysed, set before InitViewProbe
  int32_t dir_x = 0, dir_y = 0;      ///< the viewing seg's direction, turned; the axis is (dir_y, -dir_x)
  int64_t depth_base = 0;            ///< depth(x, y) = x*dir_y - y*dir_x - depth_base
  double slope_scale = 0;            ///< 1.618 / |dir|
  int32_t view_x = 0, view_y = 0;    ///< the viewing seg's midpoint
  int32_t eye_z = 0;                 ///< the viewing sector's floor + 48
  uint32_t view_angle = 0;           ///< angle of (dir_x, dir_y), 65536 units per turn
  const SegRecord* seg = nullptr;    ///< the viewing seg
  int32_t sector = 0;                ///< the sector on the viewing seg's side
  std::vector<WallOccluder> wall_occluders;
  std::vector<ClipLine> clip_lines;  ///< the two cone lines first, then full-width walls
  std::vector<HeightOccluder> height_occluders;
  /// The wall and height occluders by direction. Only a cache of the arrays,
  /// so the visibility test builds and uses it through a const probe.
  mutable ShadowIndex shadows;
  /// The subtrees the occlusion pass passed over in this view as wholly in a
  /// wall shadow, as a Fenwick tree over slot_order: +1 where such a slot's
  /// run begins and -1 where it ends, so the sum up to a slot's place counts
  /// the passed-over slots at or above it (never more than one). A cell
  /// whose stamp is not view_number holds 0.
  std::vector<int32_t> culled_sums;
  std::vector<uint32_t> culled_stamps;
  /// Per slot, for this view (valid when its stamp is view_number): the
  /// nearest slot at or above it whose box the cone hides, -1 when none.
  std::vector<int32_t> out_of_cone;
  std::vector<uint32_t> out_of_cone_stamps;
  std::vector<int32_t> slot_path;  ///< scratch for filling out_of_cone
  uint32_t view_number = 0;        ///< counts the views set up, so the stamped tables need no clearing
  std::vector<uint32_t> visited;   ///< the subsectors with counted segs that the occlusion pass reached, in order
  int32_t current_subsector = -1;  ///< the subsector the occlusion pass is visiting
  std::vector<uint8_t> marks;      ///< per linedef (occlusion) or per sector (counting)
  MapTables tables;                ///< the current map as the passes see it
  int32_t plane_count = 0;         ///< planes counted in the current view
  /// The steps the current seg's views took: children entered, clip lines,
  /// occluders and segs tested. It depends on the seg and the map alone,
  /// which lets the driver hold the analysis to a bound.
  mutable uint64_t work = 0;
  int32_t max_planes = 0;   ///< the largest per-seg count of the analysis
  int32_t max_linedef = 0;  ///< the seg's linedef where max_planes was found
  int32_t max_sector = 0;   ///< the viewing sector there
};

/// A turn of the viewing direction: sine and cosine of its angle.
struct ViewTurn {
  double sine, cosine;
};
/// Straight out from the wall, 45 degrees clockwise, 45 degrees counter-clockwise.
/// 0.7071067812 is the ten-digit decimal on purpose, not sqrt(1/2).
inline constexpr ViewTurn kViewTurns[3] = {{0.0, 1.0}, {-0.7071067812, 0.7071067812}, {0.7071067812, 0.7071067812}};

/// Prepares the probe for a new analysis of probe.map (its envelopes built):
/// allocates marks, fills tables.
void InitViewProbe(ViewProbe& probe);
/// Releases the probe's arrays.
void FreeViewProbe(ViewProbe& probe);
/// Sets up one view of seg; false when it cannot be (a (0, 0) direction, or no
/// valid sector on the seg's side).
bool SetUpView(ViewProbe& probe, const SegRecord& seg, const ViewTurn& turn);
/// False when one clip line hides all four corners of the box.
bool BoxInView(int32_t left, int32_t bottom, int32_t right, int32_t top, const ViewProbe& probe);
/// Lays out the tree below root for the walks.
void LayOutTree(const Node& root, std::vector<WalkNode>& tree);
/// Derives the slot tables of probe.tables from its laid-out tree and its
/// per-subsector tables, unless they were derived for this tree already.
void IndexLaidOutTree(MapTables& tables);
/// The occlusion pass of the view set up: walks the probe's laid-out tree
/// front to back, gathering occluders and the subsectors for the count.
void RunOcclusionPass(ViewProbe& probe);
/// The counting pass, right after RunOcclusionPass on the same view: counts
/// the view's planes back to front into plane_count.
void RunCountingPass(ViewProbe& probe);
/// The largest plane count of seg's views, or INT32_MIN when none could be
/// set up; records a new maximum in the probe. Lays the tree out into the
/// probe's tables unless it was the last one laid out since InitViewProbe.
int32_t ProbeSeg(const Node& root, const SegRecord& seg, ViewProbe& probe);
/// Whether the occlusion pass passed over a seg of the linedef of seg number
/// `seg`, with the same side, inside a subtree it skipped as wholly in a wall
/// shadow, where walking the subtree would have reached that seg's subsector.
bool SeenInSkippedSubtree(uint32_t seg, ViewProbe& probe);

// ---- Gathering occluders (occlusion.cc) ---------------------------------------------

/// Fills tables.walls and the occluding-seg tables from the map's segs,
/// linedefs and envelopes.
void BuildSegWalls(const AnalysisMap& map, MapTables& tables);
/// Occlusion pass visit: turns the walls of the subsector into occluders.
void AddOccluders(int32_t subsector, ViewProbe& probe);

// ---- The shadow index (shadow_index.cc) ------------------------------------------
// What the occlusion pass and the visibility test do with it per wall and per
// seg is inline here; building the bucket lists is in shadow_index.cc.

/// The direction bucket of (x, y), not (0, 0), seen from the origin: 0 to
/// kDirectionBuckets - 1, never decreasing as the direction turns
/// counter-clockwise from +x. Exact integer arithmetic.
inline int32_t DirectionBucket(int64_t x, int64_t y) {
  // Turn the vector by whole quarter turns into u > 0, w >= 0; there w / (u + w)
  // grows with the angle from 0 up to (not including) 1. First a half turn
  // brings it into [0, 180) degrees, then a quarter turn clockwise takes
  // [90, 180) onto [0, 90).
  constexpr int32_t kPerQuadrant = kDirectionBuckets / 4;
  const bool lower = y < 0 || (y == 0 && x < 0);
  const int64_t hx = lower ? -x : x, hy = lower ? -y : y;
  const bool second = hx <= 0;
  const int64_t u = second ? hy : hx, w = second ? -hx : hy;
  const int32_t quadrant = (lower ? 2 : 0) + (second ? 1 : 0);
  // A map's vectors are a few times 65536 long at most; their quotient is
  // taken in 32 bits, which divide faster.
  const int64_t sum = u + w;
  if (sum < (int64_t{1} << 25)) {
    return quadrant * kPerQuadrant +
           static_cast<int32_t>(static_cast<uint32_t>(kPerQuadrant * w) / static_cast<uint32_t>(sum));
  }
  return quadrant * kPerQuadrant + static_cast<int32_t>(kPerQuadrant * w / sum);
}

/// The buckets an occluder's shadow reaches (a WallOccluder or a
/// HeightOccluder, whose shadow lies between its two rays).
template <typename Occluder>
inline BucketRange ShadowRange(const Occluder& o) {
  // With a and b the wall's ends seen from the viewer (the start ray runs
  // from a to the viewer, the end ray from the viewer to b), a point q of the
  // shadow has its start-ray and end-ray values cross(q, a) >= 0 and
  // cross(b, q) >= 0, while the facing test made cross(b, a) = T > 0. So
  // q = s*b + t*a with s, t >= 0, and q is not the viewer (the wall line's
  // value there is -T). Its direction lies in the less than half turn
  // counter-clockwise from b to a; since buckets never decrease with
  // direction, its bucket lies in the range from b's to a's.
  constexpr uint32_t kBucketMask = kDirectionBuckets - 1;
  const uint32_t first = static_cast<uint32_t>(DirectionBucket(o.end_ray.dx, o.end_ray.dy));
  const uint32_t last = static_cast<uint32_t>(DirectionBucket(-o.start_ray.dx, -o.start_ray.dy));
  return {static_cast<uint16_t>(first), static_cast<uint16_t>((last - first) & kBucketMask)};
}

/// Calls visit(bucket) for every bucket of the range, counter-clockwise.
template <typename Visit>
inline void ForEachBucket(const BucketRange& range, Visit visit) {
  for (uint32_t k = 0; k <= range.span; ++k) visit((range.first + k) & (kDirectionBuckets - 1));
}

/// The larger-axis distance from the viewer of the box around the wall's ends
/// (a WallOccluder or a HeightOccluder, whose start ray runs from the wall's
/// start to the viewer and end ray from the viewer to its end). A shadow's
/// point is the viewer plus a wall point's offset times at least 1, so it
/// lies no nearer than this.
template <typename Occluder>
inline int32_t ShadowNearest(const Occluder& o) {
  const auto axis = [](int64_t a, int64_t b) {
    const int64_t low = std::min(a, b), high = std::max(a, b);
    return low > 0 ? low : high < 0 ? -high : 0;
  };
  return static_cast<int32_t>(std::max(axis(-o.start_ray.dx, o.end_ray.dx), axis(-o.start_ray.dy, o.end_ray.dy)));
}

/// Forgets the index for a new view; its storage stays.
void ClearShadowIndex(ShadowIndex& index);

/// Lists the newest of probe.wall_occluders as the latest of the buckets its
/// shadow reaches, and as the first of those that had none.
inline void ListNewWallOccluder(ViewProbe& probe) {
  ShadowIndex& index = probe.shadows;
  if (index.first_in_bucket.empty()) return;  // no view was set up
  const uint32_t number = static_cast<uint32_t>(probe.wall_occluders.size() - 1);
  const BucketRange range = ShadowRange(probe.wall_occluders.back());
  if (index.wall_ranges.size() == number) index.wall_ranges.push_back(range);
  ForEachBucket(range, [&](uint32_t b) {
    if (index.first_in_bucket[b] == UINT32_MAX) index.first_in_bucket[b] = number;
    index.latest_in_bucket[b] = number;
  });
}

/// Lists the occluders of both kinds by bucket anew.
void ListShadowsByBucket(const ViewProbe& probe);

/// Brings the bucket lists up to the occluder arrays, unless they are already.
inline void UpdateShadowIndex(const ViewProbe& probe) {
  const ShadowIndex& index = probe.shadows;
  if (index.indexed_walls != probe.wall_occluders.size() || index.indexed_heights != probe.height_occluders.size()) {
    ListShadowsByBucket(probe);
  }
}

/// The occluders of the lists that may hold a seg whose ends lie in buckets
/// b1 and b2: the shorter of the two buckets' lists.
inline ShadowCandidates CandidatesOf(const BucketLists& lists, int32_t b1, int32_t b2) {
  const ShadowEntry* entries = lists.entries.data();
  const uint32_t* starts = lists.starts.data();
  if (starts[b1 + 1] - starts[b1] <= starts[b2 + 1] - starts[b2]) {
    return {entries + starts[b1], entries + starts[b1 + 1], b2};
  }
  return {entries + starts[b2], entries + starts[b2 + 1], b1};
}

/// Whether the box (not empty) lies strictly inside the shadow of one of the
/// wall occluders tried for it: then no seg within it shows any plane. Tried
/// are the last one that held a box, the last one that hid a seg, and the
/// first and latest of the bucket of the box's centre; false proves nothing.
bool InSomeWallShadow(const CountedBox& box, const ViewProbe& probe);

// ---- The visibility test (visibility.cc) --------------------------------------------

/// Which planes of sector can be seen along seg: bit 1 floor, bit 2 ceiling.
int32_t VisiblePlanes(const SegRecord& seg, const Sector& sector, const ViewProbe& probe);
/// VisiblePlanes for the seg from (x1, y1) to (x2, y2), of the planes in
/// `wanted` alone (the others' bits are 0). The steps it adds to probe.work
/// do not depend on `wanted`.
int32_t VisiblePlanesAlong(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Sector& sector, const ViewProbe& probe,
                           int32_t wanted = 3);

// ---- Counting (counting.cc) -------------------------------------------------------

/// Counting pass visit: counts the newly seen planes along the subsector's segs.
void CountPlanes(int32_t subsector, ViewProbe& probe);
/// Fills the counting part of tables from the current map's subsectors.
void BuildCountedSegs(const AnalysisMap& map, MapTables& tables);
/// Sector specials that make the light change.
bool IsLightSpecial(int16_t special);
/// Whether sectors a and b light alike.
bool SameLighting(const LevelData& level, int32_t a, int32_t b);
/// Whether sectors a and b share one floor plane.
bool SameFloor(const AnalysisMap& map, int32_t a, int32_t b);
/// Whether sectors a and b share one ceiling plane.
bool SameCeiling(const AnalysisMap& map, int32_t a, int32_t b);

// ---- Reports (analysis.cc) ---------------------------------------------------------

/// A view angle in whole degrees, as the warnings print it.
int32_t AngleInDegrees(uint32_t view_angle);
/// Appends a marker thing at the view (x, y) looking along angle unless a
/// marker of this analysis, the things from first_marker on, lies within 64
/// units on both axes.
void AddOverflowMarker(std::vector<Thing>& things, size_t first_marker, int32_t x, int32_t y, uint32_t angle);

// ---- Checked access shared by the files of the analysis ------------------------------
// A map may name a missing sidedef or a sector out of range; these never
// index a table with such a value.

namespace visplane {

/// The sector of sidedef `side`, or -1 when there is no such sidedef. The
/// sector itself is returned as recorded and may be out of range.
inline int32_t SidedefSector(const LevelData& level, uint16_t side) {
  if (side == kNoSidedef || side >= level.sidedefs.size()) return -1;
  return level.sidedefs[side].sector;
}

/// The sector on the side of the linedef that seg lies on, as recorded.
inline int32_t SegSector(const LevelData& level, const SegRecord& seg) {
  const Linedef& line = level.linedefs[seg.linedef];
  return SidedefSector(level, seg.flip == 0 ? line.right_side : line.left_side);
}

/// The two sectors of a linedef that has both sidedefs with valid sectors;
/// false for any other linedef, which then joins no two sectors.
inline bool LineSectors(const LevelData& level, const Linedef& line, int32_t& right, int32_t& left) {
  if (line.left_side == kNoSidedef) return false;
  right = SidedefSector(level, line.right_side);
  left = SidedefSector(level, line.left_side);
  return IsValidSector(level, right) && IsValidSector(level, left);
}

inline const Vertex& VertexAt(const LevelData& level, uint32_t index) { return level.vertices[index]; }
inline uint16_t LinedefIndex(const SegRecord& seg) { return seg.linedef; }

/// A clip line hides a point strictly on its left.
inline bool Hides(const ClipLine& line, int64_t x, int64_t y) { return line.dx * y - line.dy * x > line.cross; }

}  // namespace visplane
