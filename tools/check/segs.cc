// Segs against their linedefs: every seg on its linedef's line, pointing the
// linedef side's way with the angle and offset the engine draws it by, and
// the segs of each sidedef covering the linedef once, without gap or overlap.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "check.h"

namespace {

constexpr double kTurn = 65536.0;
constexpr double kDegree = 65536.0 / 360.0;

struct Point {
  double x, y;
};

Point At(const MapData& map, uint32_t vertex) {
  const Vertex& v = map.vertices[Index(vertex)];
  return {static_cast<double>(v.x), static_cast<double>(v.y)};
}

// The linedef side a seg lies on, as a directed line: from the linedef's
// start vertex (right side) or end vertex (left side) towards the other end.
struct SideLine {
  Point origin, far;
  double length;
};

SideLine SideOf(const MapData& map, const SegRecord& seg) {
  const Linedef& line = map.linedefs[Index(seg.linedef)];
  Point start = At(map, line.start_vertex), end = At(map, line.end_vertex);
  SideLine side = seg.flip ? SideLine{end, start, 0} : SideLine{start, end, 0};
  side.length = std::hypot(side.far.x - side.origin.x, side.far.y - side.origin.y);
  return side;
}

double DistanceFromLine(const SideLine& side, Point p) {
  double dx = side.far.x - side.origin.x, dy = side.far.y - side.origin.y;
  return std::fabs(dy * (p.x - side.origin.x) - dx * (p.y - side.origin.y)) / side.length;
}

double Along(const SideLine& side, Point p) {
  double dx = side.far.x - side.origin.x, dy = side.far.y - side.origin.y;
  return (dx * (p.x - side.origin.x) + dy * (p.y - side.origin.y)) / side.length;
}

// The angle of a direction as the engine's binary angle, truncated.
double BinaryAngle(double dx, double dy) {
  double r = std::atan2(dy, dx) * (kTurn / (2 * std::numbers::pi));
  if (r < 0) r += kTurn;
  return std::trunc(r);
}

// Circular distance of two binary angles.
double AngleDistance(double a, double b) {
  double d = std::fmod(std::fabs(a - b), kTurn);
  return std::min(d, kTurn - d);
}

// Room over room: a tag of 999 turns the seg by its sidedef's x offset, read
// as degrees.
double Rotation(const MapData& map, const SegRecord& seg) {
  if (map.linedefs[Index(seg.linedef)].tag != 999) return 0;
  int side = SegSidedef(map, seg);
  if (side < 0 || side >= static_cast<int>(map.sidedefs.size())) return 0;
  return std::trunc(map.sidedefs[side].x_offset * kDegree);
}

// A split vertex may drift off its linedef by any distance (see
// kVertexOnLine); a linedef's own vertex off the seg's linedef may not.
void CheckOnLine(const MapData& map, int index, const SideLine& side, std::vector<double>& drift, MapReport& report) {
  const SegRecord& seg = map.segs[index];
  for (uint32_t vertex : {seg.start, seg.end}) {
    double distance = DistanceFromLine(side, At(map, vertex));
    if (distance > kVertexDriftLimit && !map.split_vertex[Index(vertex)]) {
      report.AddFault("seg off its linedef", Format("seg %d vertex %d lies %.2f units off linedef %d", index,
                                                    Index(vertex), distance, Index(seg.linedef)));
    } else {
      drift[Index(vertex)] = std::max(drift[Index(vertex)], distance);
    }
  }
}

// A builder may take the angle of the whole linedef side or of the seg's own
// (rounded) vertices; either is what the engine expects within a few units.
// A tag of 999 may or may not turn the seg: the turn is an extension that
// plain engines and builders know nothing of.
void CheckAngle(const MapData& map, int index, const SideLine& side, MapReport& report) {
  const SegRecord& seg = map.segs[index];
  Point a = At(map, seg.start), b = At(map, seg.end);
  double of_side = BinaryAngle(side.far.x - side.origin.x, side.far.y - side.origin.y);
  double of_seg = BinaryAngle(b.x - a.x, b.y - a.y);
  double best = std::min(AngleDistance(seg.angle, of_side), AngleDistance(seg.angle, of_seg));
  if (double rotation = Rotation(map, seg)) {
    best = std::min({best, AngleDistance(seg.angle, of_side + rotation), AngleDistance(seg.angle, of_seg + rotation)});
  }
  if (best <= kAngleSlack) return;
  if (best <= kAngleLimit) {
    Measure(report.angles_off, best);
    return;
  }
  report.AddFault("seg angle", Format("seg %d has angle %u, its direction gives %.0f", index, seg.angle, of_side));
}

// The offset is the distance from the side's first vertex to the seg's
// start, stored in 16 bits.
void CheckOffset(const MapData& map, int index, const SideLine& side, MapReport& report) {
  const SegRecord& seg = map.segs[index];
  Point a = At(map, seg.start);
  double straight = std::hypot(a.x - side.origin.x, a.y - side.origin.y);
  double along = Along(side, a);
  auto off = [&](double expected) {
    double d = seg.offset - expected;
    return std::fabs(d - 65536.0 * std::round(d / 65536.0));
  };
  const double miss = std::min(off(straight), off(along));
  if (miss <= kOffsetSlack) return;
  report.AddFault("seg offset",
                  Format("seg %d has offset %d, its start lies %.2f units along linedef %d", index, seg.offset,
                         straight, Index(seg.linedef)),
                  miss);
}

struct Piece {
  int key;  ///< linedef × 2 + flip
  double from, to;
  int seg;
};

const char* SideName(int key) { return key % 2 ? "left" : "right"; }

// Walks the pieces of one linedef side in order along the side.
void CheckSideCover(const std::vector<Piece>& pieces, size_t begin, size_t end, double length, MapReport& report) {
  int key = pieces[begin].key;
  double reached = 0;
  for (size_t i = begin; i < end; ++i) {
    const Piece& p = pieces[i];
    if (p.from > reached + kCoverageSlack) {
      report.AddFault("coverage gap", Format("gap of %.2f units on the %s side of linedef %d at %.2f", p.from - reached,
                                             SideName(key), key / 2, reached));
    } else if (p.from < reached - kCoverageSlack) {
      report.AddFault("coverage overlap", Format("seg %d overlaps %.2f units of the %s side of linedef %d", p.seg,
                                                 reached - p.from, SideName(key), key / 2));
    }
    reached = std::max(reached, p.to);
  }
  if (reached < length - kCoverageSlack) {
    report.AddFault("coverage gap", Format("gap of %.2f units on the %s side of linedef %d at %.2f", length - reached,
                                           SideName(key), key / 2, reached));
  } else if (reached > length + kCoverageSlack) {
    report.AddFault("coverage overlap", Format("segs reach %.2f units past the end of the %s side of linedef %d",
                                               reached - length, SideName(key), key / 2));
  }
}

void CheckCoverage(const MapData& map, const std::vector<Piece>& pieces, MapReport& report) {
  std::vector<bool> covered(map.linedefs.size() * 2, false);
  for (size_t begin = 0; begin < pieces.size();) {
    size_t end = begin;
    while (end < pieces.size() && pieces[end].key == pieces[begin].key) ++end;
    covered[pieces[begin].key] = true;
    CheckSideCover(pieces, begin, end, SideOf(map, map.segs[pieces[begin].seg]).length, report);
    begin = end;
  }
  for (size_t i = 0; i < map.linedefs.size(); ++i) {
    if (!map.linedef_ok[i]) continue;
    const Linedef& line = map.linedefs[i];
    if (SideIndex(line.right_side) >= 0 && !covered[2 * i]) {
      report.AddFault("side without segs", Format("the right side of linedef %zu has no segs", i));
    }
    if (SideIndex(line.left_side) >= 0 && !covered[2 * i + 1]) {
      report.AddFault("side without segs", Format("the left side of linedef %zu has no segs", i));
    }
  }
}

// A vertex a seg ends on, a unit or more off the seg's linedef, is measured.
// Under --strict every split vertex off its linedef at all is measured, and
// one further off than rounding to the nearest unit can put it is a fault.
void JudgeVertices(const MapData& map, const std::vector<double>& drift, const CheckOptions& options,
                   MapReport& report) {
  for (size_t v = 0; v < drift.size(); ++v) {
    if (options.strict && map.split_vertex[v]) {
      if (drift[v] > 0) Measure(report.vertices_off_line, drift[v]);
      if (drift[v] > kStrictVertexLimit) {
        report.AddFault("split vertex off its linedef",
                        Format("split vertex %zu lies %.2f units off its linedef", v, drift[v]));
      }
    } else if (drift[v] >= kVertexOnLine) {
      Measure(report.vertices_off_line, drift[v]);
    }
  }
}

}  // namespace

double EndDrift(const MapData& map, const SegRecord& seg, uint32_t vertex) {
  if (!map.split_vertex[Index(vertex)]) return 0;
  double distance = DistanceFromLine(SideOf(map, seg), At(map, vertex));
  return distance >= kVertexOnLine ? distance : 0;
}

double SegDrift(const MapData& map, const SegRecord& seg) {
  return std::max(EndDrift(map, seg, seg.start), EndDrift(map, seg, seg.end));
}

void CheckSegs(const MapData& map, const CheckOptions& options, MapReport& report) {
  std::vector<double> drift(map.vertices.size(), 0);
  std::vector<Piece> pieces;
  for (size_t i = 0; i < map.segs.size(); ++i) {
    if (!map.seg_ok[i]) continue;
    const SegRecord& seg = map.segs[i];
    SideLine side = SideOf(map, seg);
    const int index = static_cast<int>(i);
    CheckOnLine(map, index, side, drift, report);
    CheckAngle(map, index, side, report);
    CheckOffset(map, index, side, report);
    Piece piece{2 * Index(seg.linedef) + seg.flip, Along(side, At(map, seg.start)), Along(side, At(map, seg.end)),
                static_cast<int>(i)};
    if (piece.to <= piece.from) {
      report.AddFault("seg against its side", Format("seg %zu runs against the %s side of linedef %d", i,
                                                     seg.flip ? "left" : "right", Index(seg.linedef)));
      continue;
    }
    pieces.push_back(piece);
  }
  JudgeVertices(map, drift, options, report);
  std::sort(pieces.begin(), pieces.end(),
            [](const Piece& a, const Piece& b) { return a.key != b.key ? a.key < b.key : a.from < b.from; });
  CheckCoverage(map, pieces, report);
}
