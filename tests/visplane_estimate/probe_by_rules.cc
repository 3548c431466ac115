// The rules, one view at a time. A view stands at the middle of the seg,
// 48 above its sector's floor, looking along the seg's right-hand normal
// turned by the view's turn, and sees a quarter turn wide. Front to back,
// every wall it faces may hide what lies behind it: a solid wall all of it,
// a step up the floors just behind, a lintel down the ceilings. Back to
// front, every boundary it faces between sectors whose floors or ceilings
// differ adds the planes that can be seen along it and are new to one of
// its two sectors.
#include "probe_by_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"

namespace {

// ---- Plane geometry, exact in 64 bits ---------------------------------------

struct Point {
  int64_t x, y;
};

Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
int64_t Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
int64_t Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// Positive when c lies left of the way from a to b, 0 when the three are in line.
int64_t Turn(Point a, Point b, Point c) { return Cross(b - a, c - a); }

// A directed edge through `from` along `dir`; what lies strictly on its left
// is beyond it.
struct Edge {
  Point from, dir;
};

int64_t LeftOf(const Edge& edge, Point p) { return Cross(edge.dir, p - edge.from); }

// A stretch from a to b.
struct Stretch {
  Point a, b;
  Point Dir() const { return b - a; }
};

// The rules on one map: its tables and its sectors' envelopes.
struct Rules {
  const LevelData& level;
  const std::vector<SectorEnvelope>& envelopes;

  Point VertexPoint(int16_t index) {
    const Vertex& v = level.vertices[static_cast<uint16_t>(index)];
    return {v.x, v.y};
  }

  // ---- The map's sides and sectors ----------------------------------------------

  // A sidedef's sector when the sidedef exists and its sector is one of the map's.
  std::optional<int32_t> SectorOfSide(int16_t side) {
    if (side < 0 || side >= static_cast<int32_t>(level.sidedefs.size())) return std::nullopt;
    const int32_t sector = level.sidedefs[side].sector;
    if (sector < 0 || sector >= static_cast<int32_t>(level.sectors.size())) return std::nullopt;
    return sector;
  }

  const Linedef& LineOf(const SegRecord& seg) { return level.linedefs[static_cast<uint16_t>(seg.linedef)]; }

  std::optional<int32_t> SectorInFront(const SegRecord& seg) {
    const Linedef& line = LineOf(seg);
    return SectorOfSide(seg.flip == 0 ? line.right_side : line.left_side);
  }

  std::optional<int32_t> SectorBehind(const SegRecord& seg) {
    const Linedef& line = LineOf(seg);
    return SectorOfSide(seg.flip == 0 ? line.left_side : line.right_side);
  }

  // A line joins two sectors only when it is flagged two-sided and both its
  // sidedefs lie in sectors of the map.
  bool JoinsTwoSectors(const Linedef& line) {
    return (line.flags & kTwoSidedFlag) != 0 && line.left_side != kNoSidedef && SectorOfSide(line.right_side) &&
           SectorOfSide(line.left_side);
  }

  // ---- Lights and planes ----------------------------------------------------------

  bool ChangesLight(int16_t special) {
    switch (special) {
      case 1:
      case 2:
      case 3:
      case 4:
      case 8:
      case 12:
      case 13:
      case 17:
        return true;
      default:
        return false;
    }
  }

  bool LitAlike(int32_t a, int32_t b) {
    if (a == b) return true;
    const Sector& first = level.sectors[a];
    const Sector& second = level.sectors[b];
    if (first.light != second.light || first.tag != second.tag) return false;
    // Blinking in step: the synchronised specials.
    if (first.special == second.special && (first.special == 12 || first.special == 13)) return true;
    return !ChangesLight(first.special) && !ChangesLight(second.special);
  }

  // Flat names hold up to eight characters and may end early at a zero byte.
  std::string FlatName(const char flat[8]) { return std::string(flat, strnlen(flat, 8)); }

  // One plane unless the flats differ; sky is one plane at any height;
  // otherwise the heights must match, and a moving plane joins only planes of
  // its own tag.
  bool OnePlane(const char* flat_a, const char* flat_b, int16_t height_a, int16_t height_b, int16_t tag_a,
                int16_t tag_b, bool moves_a, bool moves_b) {
    const std::string name = FlatName(flat_a);
    if (name != FlatName(flat_b)) return false;
    if (name == "F_SKY1") return true;
    if (height_a != height_b) return false;
    return tag_a == tag_b || (!moves_a && !moves_b);
  }

  bool OneFloor(int32_t a, int32_t b) {
    if (a == b) return true;
    const Sector& sa = level.sectors[a];
    const Sector& sb = level.sectors[b];
    return OnePlane(sa.floor_flat, sb.floor_flat, sa.floor_height, sb.floor_height, sa.tag, sb.tag,
                    envelopes[a].floor_motion != 0, envelopes[b].floor_motion != 0);
  }

  bool OneCeiling(int32_t a, int32_t b) {
    if (a == b) return true;
    const Sector& sa = level.sectors[a];
    const Sector& sb = level.sectors[b];
    return OnePlane(sa.ceiling_flat, sb.ceiling_flat, sa.ceiling_height, sb.ceiling_height, sa.tag, sb.tag,
                    envelopes[a].ceiling_motion != 0, envelopes[b].ceiling_motion != 0);
  }

  // ---- One view ----------------------------------------------------------------------

  static constexpr int kFloorPlane = 1;
  static constexpr int kCeilingPlane = 2;

  // What hides behind a wall: everything (solid), or the floors below the
  // sight line over a step's edge and the ceilings above the one under a
  // lintel's edge. A wall's shadow is what lies behind its line and between
  // the two rays from the viewer through its ends.
  struct WallShadow {
    Stretch wall;
    std::optional<int64_t> step;    // the far floor's height, when it rises
    std::optional<int64_t> lintel;  // the far ceiling's height, when it drops
  };

  struct View {
    Point viewer, start, dir;  // dir: the seg's direction turned; the viewer looks along (dir.y, -dir.x)
    int64_t eye = 0;
    double reach_per_depth = 0;
    uint32_t angle = 0;        // of dir
    std::vector<Edge> bounds;  // the cone's two edges first, then walls across the whole view
    std::vector<WallShadow> solid_shadows, height_shadows;
    std::vector<bool> seen_linedefs;
    std::vector<int> counted;  // per sector: the plane kinds counted
    int32_t planes = 0;
  };

  bool Beyond(const Edge& edge, Point p) { return LeftOf(edge, p) > 0; }

  // The view of seg turned by `turn`, when there is one.
  bool PlaceViewer(const SegRecord& seg, const ViewTurn& turn, View& view) {
    const std::optional<int32_t> sector = SectorInFront(seg);
    if (!sector) return false;
    const Point a = VertexPoint(seg.start), b = VertexPoint(seg.end);
    view.viewer = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    view.start = a;
    view.eye = level.sectors[*sector].floor_height + 48;
    const double dx = static_cast<double>(b.x - a.x), dy = static_cast<double>(b.y - a.y);
    view.dir = {static_cast<int32_t>(dx * turn.cosine - dy * turn.sine),
                static_cast<int32_t>(dx * turn.sine + dy * turn.cosine)};
    if (view.dir.x == 0 && view.dir.y == 0) return false;
    view.angle = LineAngle(static_cast<int32_t>(view.dir.x), static_cast<int32_t>(view.dir.y));
    const double length_squared = static_cast<double>(view.dir.x) * static_cast<double>(view.dir.x) +
                                  static_cast<double>(view.dir.y) * static_cast<double>(view.dir.y);
    view.reach_per_depth = 1.618 / std::sqrt(length_squared);
    // The cone's two edges through the viewer, along the axis turned 45 and
    // 135 degrees counter-clockwise; each hides what lies on its left.
    const Point axis = {view.dir.y, -view.dir.x};
    const Point ccw = {axis.x - axis.y, axis.x + axis.y};  // the axis turned 45 degrees counter-clockwise
    view.bounds = {{view.viewer, ccw}, {view.viewer, {-ccw.y, ccw.x}}};
    view.solid_shadows.clear();
    view.height_shadows.clear();
    view.planes = 0;
    return true;
  }

  // ---- The box test and the walks ---------------------------------------------------

  // Out of view when one bound has all four corners beyond it; the box is
  // top, bottom, left, right.
  bool BoxSeen(const int16_t box[4], const View& view) {
    const Point corners[4] = {{box[2], box[0]}, {box[3], box[0]}, {box[3], box[1]}, {box[2], box[1]}};
    for (const Edge& bound : view.bounds) {
      bool all_beyond = true;
      for (const Point& corner : corners) all_beyond = all_beyond && Beyond(bound, corner);
      if (all_beyond) return false;
    }
    return true;
  }

  template <typename Visit>
  void Walk(const Node& node, const View& view, bool near_first, Visit visit) {
    // On the partition line counts as its right side.
    const bool viewer_left =
        static_cast<int64_t>(node.dx) * view.viewer.y - static_cast<int64_t>(node.dy) * view.viewer.x > node.cross;
    const bool left_first = viewer_left == near_first;
    for (const bool left : {left_first, !left_first}) {
      if (!BoxSeen(left ? node.left_box : node.right_box, view)) continue;
      const Node* child = left ? node.left_node.get() : node.right_node.get();
      if (child != nullptr) {
        Walk(*child, view, near_first, visit);
      } else {
        visit(left ? node.left_child : node.right_child);
      }
    }
  }

  // The segs of a subsector, in table order.
  template <typename Each>
  void ForEachSeg(uint16_t subsector, Each each) {
    const SubsectorRecord& record = level.subsectors[subsector];
    const uint32_t first = static_cast<uint16_t>(record.first_seg);
    for (uint32_t i = first; i < first + static_cast<uint16_t>(record.num_segs); ++i) each(level.segs[i]);
  }

  // ---- Front to back: what hides what ---------------------------------------------

  // The viewer must stand strictly on the right of the way from a to b.
  bool Faces(const Stretch& s, Point viewer) { return Turn(s.a, s.b, viewer) < 0; }

  void AddSolidWall(const Stretch& wall, View& view) {
    bool start_beyond = false, end_beyond = false;
    for (const Edge& bound : view.bounds) {
      const bool a = Beyond(bound, wall.a), b = Beyond(bound, wall.b);
      if (a && b) return;  // wholly outside what can be seen
      start_beyond = start_beyond || a;
      end_beyond = end_beyond || b;
    }
    if (start_beyond && end_beyond) {
      // From one bound to another: everything behind the wall is gone.
      view.bounds.push_back({wall.a, wall.Dir()});
    } else {
      view.solid_shadows.push_back({wall, std::nullopt, std::nullopt});
    }
  }

  void GatherWall(const SegRecord& seg, View& view) {
    const uint16_t linedef = static_cast<uint16_t>(seg.linedef);
    if (view.seen_linedefs[linedef]) return;
    // The whole linedef, the way the seg runs.
    const Linedef& line = LineOf(seg);
    Stretch wall = {VertexPoint(line.start_vertex), VertexPoint(line.end_vertex)};
    if (seg.flip != 0) std::swap(wall.a, wall.b);
    if (!Faces(wall, view.viewer)) return;
    view.seen_linedefs[linedef] = true;
    if (!JoinsTwoSectors(line)) {
      AddSolidWall(wall, view);
      return;
    }
    const int32_t near = *SectorInFront(seg), far = *SectorBehind(seg);
    if (near == far) return;
    const SectorEnvelope& n = envelopes[near];
    const SectorEnvelope& f = envelopes[far];
    if (f.lowest_floor >= f.highest_ceiling) {
      AddSolidWall(wall, view);  // it never opens
      return;
    }
    WallShadow shadow = {wall, std::nullopt, std::nullopt};
    if (f.lowest_floor > n.lowest_floor) shadow.step = f.lowest_floor;
    if (f.highest_ceiling < n.highest_ceiling) shadow.lintel = f.highest_ceiling;
    if (shadow.step || shadow.lintel) view.height_shadows.push_back(shadow);
  }

  // ---- Back to front: what can be seen -----------------------------------------------

  // Whether the stretch lies on the edge's line and runs its way.
  bool RunsAlong(const Edge& edge, const Stretch& s) {
    return LeftOf(edge, s.a) == 0 && LeftOf(edge, s.b) == 0 && Dot(edge.dir, s.Dir()) >= 0;
  }

  // Both ends behind the wall and between the rays, boundaries included, unless
  // the stretch runs along one of those three lines.
  bool InShadowOf(const WallShadow& shadow, const Stretch& s, Point viewer) {
    const Edge sides[3] = {
        {shadow.wall.a, shadow.wall.Dir()}, {shadow.wall.a, viewer - shadow.wall.a}, {viewer, shadow.wall.b - viewer}};
    for (const Edge& side : sides) {
      if (LeftOf(side, s.a) < 0 || LeftOf(side, s.b) < 0) return false;
    }
    for (const Edge& side : sides) {
      if (RunsAlong(side, s)) return false;
    }
    return true;
  }

  // The sight line from the eye over an edge at height h of the wall falls or
  // rises linearly with the distance from the viewer across the wall's line.
  // With T the wall's length times the viewer's distance from it, and k the
  // same product for a point q, the line stands at eye + (h - eye) * k / T over
  // q. `above` says on which side of it a height is seen: above it past a
  // step, below it under a lintel. A stretch lying in the sight surface is
  // judged by its direction.
  bool SeenPastEdge(int64_t h, bool above, int64_t z, const Stretch& wall, const Stretch& s, const View& view) {
    const Point w = wall.Dir();
    const int64_t t = Cross(w, wall.a - view.viewer);
    const auto clearance = [&](Point q) {
      const int64_t k = Cross(w, q - view.viewer);
      const int64_t over = t * (z - view.eye) - (h - view.eye) * k;  // T * (z - the line's height)
      return above ? over : -over;
    };
    const int64_t at_a = clearance(s.a), at_b = clearance(s.b);
    if (at_a > 0 || at_b > 0) return true;
    if (at_a < 0 || at_b < 0) return false;
    const int64_t along = Dot(w, s.Dir());
    return above ? (h - view.eye) * along >= 0 : (view.eye - h) * along >= 0;
  }

  int VisibleAlong(const Stretch& s, const Sector& sector, const View& view) {
    if (!Faces(s, view.viewer)) return 0;
    const Point axis = {view.dir.y, -view.dir.x};
    const int64_t depth = std::max(Dot(s.a - view.start, axis), Dot(s.b - view.start, axis));
    if (depth < 0) return 0;
    const double reach = static_cast<double>(depth) * view.reach_per_depth;
    const auto too_far = [&](int64_t z) { return std::abs(static_cast<double>(z - view.eye)) > reach; };
    bool floor = !too_far(sector.floor_height), ceiling = !too_far(sector.ceiling_height);
    if (!floor && !ceiling) return 0;
    for (const Edge& bound : view.bounds) {
      const int64_t a = LeftOf(bound, s.a), b = LeftOf(bound, s.b);
      if (a < 0 || b < 0) continue;
      if (a > 0 || b > 0 || Dot(bound.dir, s.Dir()) < 0) return 0;
    }
    for (const WallShadow& shadow : view.solid_shadows) {
      if (InShadowOf(shadow, s, view.viewer)) return 0;
    }
    for (const WallShadow& shadow : view.height_shadows) {
      if (!InShadowOf(shadow, s, view.viewer)) continue;
      const auto seen = [&](int64_t z) {
        return (!shadow.step || SeenPastEdge(*shadow.step, true, z, shadow.wall, s, view)) &&
               (!shadow.lintel || SeenPastEdge(*shadow.lintel, false, z, shadow.wall, s, view));
      };
      if (floor && !seen(sector.floor_height)) {
        if (!ceiling) return 0;
        floor = false;
      }
      if (ceiling && !seen(sector.ceiling_height)) {
        if (!floor) return 0;
        ceiling = false;
      }
    }
    return (floor ? kFloorPlane : 0) | (ceiling ? kCeilingPlane : 0);
  }

  void CountSubsector(uint16_t subsector, View& view) {
    const SubsectorRecord& record = level.subsectors[subsector];
    if (record.num_segs == 0) return;
    // The first seg's sector is the one seen along all of them.
    const std::optional<int32_t> seen = SectorInFront(level.segs[static_cast<uint16_t>(record.first_seg)]);
    if (!seen) return;
    ForEachSeg(subsector, [&](const SegRecord& seg) {
      // A seg can face the viewer only when it runs in the half turn clockwise of the view's angle.
      if ((static_cast<uint16_t>(seg.angle - view.angle) & 0x8000) == 0) return;
      const Linedef& line = LineOf(seg);
      if (!JoinsTwoSectors(line)) return;
      const int32_t right = *SectorOfSide(line.right_side), left = *SectorOfSide(line.left_side);
      if (right == left) return;
      int differ = kFloorPlane | kCeilingPlane;
      if (LitAlike(right, left)) {
        if (OneFloor(right, left)) differ &= ~kFloorPlane;
        if (OneCeiling(right, left)) differ &= ~kCeilingPlane;
      }
      const int new_kinds = differ & ~(view.counted[right] & view.counted[left]);
      if (new_kinds == 0) return;
      const Stretch along = {VertexPoint(seg.start), VertexPoint(seg.end)};
      const int shown = new_kinds & VisibleAlong(along, level.sectors[*seen], view);
      view.counted[right] |= shown;
      view.counted[left] |= shown;
      view.planes += ((shown & kFloorPlane) != 0) + ((shown & kCeilingPlane) != 0);
    });
  }

  RuleCounts Count(const Node& root, const SegRecord& seg) {
    RuleCounts counts = {{INT32_MIN, INT32_MIN, INT32_MIN}, INT32_MIN};
    View view;
    for (int v = 0; v < 3; ++v) {
      if (!PlaceViewer(seg, kViewTurns[v], view)) continue;
      view.seen_linedefs.assign(level.linedefs.size(), false);
      Walk(root, view, true, [&](uint16_t n) { ForEachSeg(n, [&](const SegRecord& s) { GatherWall(s, view); }); });
      view.counted.assign(level.sectors.size(), 0);
      Walk(root, view, false, [&](uint16_t n) { CountSubsector(n, view); });
      counts.per_view[v] = view.planes;
      counts.best = std::max(counts.best, view.planes);
    }
    return counts;
  }
};

}  // namespace

RuleCounts CountPlanesByRules(const AnalysisMap& map, const Node& root, const SegRecord& seg) {
  return Rules{map.level, map.envelopes}.Count(root, seg);
}
