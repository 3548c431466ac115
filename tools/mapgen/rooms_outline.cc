// A room's outline: its corners (square, cut, rounded, notched or
// zigzagged), the ring of walls through them with the planned doorways left
// open, and the looks of the two-sided lines.
#include <algorithm>
#include <cmath>
#include <vector>

#include "rooms.h"

namespace rooms {
namespace {

enum Corner { kSquare, kDiagonal, kArc, kNotch, kZigzag };

/// The points of the north-east corner strictly between the east port's end
/// (dx, hy) and the north port's end (hx, dy). Every point has x >= hx or
/// y >= hy, so the walls keep out of the feature area.
std::vector<Point2> CornerPoints(const Room& room, Rng& rng, bool plain, int32_t most_points) {
  const double ax = room.dx - room.hx, ay = room.dy - room.hy;
  if (ax <= 0 || ay <= 0) return {};  // a port runs on to the corner
  const Corner kinds[] = {kSquare, kSquare, kDiagonal, kDiagonal, kArc, kArc, kNotch, kZigzag};
  const Corner kind = plain || ax < 32 || ay < 32 ? kSquare : rng.Pick(kinds);
  std::vector<Point2> points;
  switch (kind) {
    case kSquare:
      points.push_back({room.dx, room.dy});
      break;
    case kDiagonal: {
      const double cut = std::min(ax, ay) * rng.Real(0.25, 0.75);
      points.push_back({room.dx, room.dy - cut});
      points.push_back({room.dx - cut, room.dy});
      break;
    }
    case kArc:
    case kZigzag: {
      // A quarter ellipse about (hx, hy), at most one point per 24 units of arc.
      const int32_t most = std::min(most_points, std::max(1, static_cast<int32_t>((ax + ay) * 0.78 / 24) - 1));
      const int32_t n = std::min(most, rng.Range(2, kind == kArc ? 10 : 8));
      for (int32_t k = 1; k <= n; ++k) {
        const double t = kPi / 2 * k / (n + 1);
        const double f = kind == kZigzag && k % 2 == 1 ? 0.72 : 1.0;
        points.push_back({room.hx + f * ax * Cosine(t), room.hy + f * ay * Sine(t)});
      }
      break;
    }
    case kNotch: {
      const double qx = room.hx + ax * rng.Real(0.3, 0.7), py = room.hy + ay * rng.Real(0.3, 0.7);
      points.push_back({room.dx, py});
      points.push_back({qx, py});
      points.push_back({qx, room.dy});
      break;
    }
  }
  return points;
}

struct RingPoint {
  Point2 at;
  int tag;  ///< port * 2 + 1 for a doorway's high end, port * 2 for its low end, -1 otherwise
};

/// The room's outline counter-clockwise from the east port's low end. A
/// corner takes at most a quarter of the linedef budget.
std::vector<RingPoint> RoomOutline(const Room& room, Rng& rng, bool plain, int32_t budget) {
  const int32_t most_points = std::max(1, budget / 4 - 1);
  const double dx = room.dx, dy = room.dy, hx = room.hx, hy = room.hy;
  const Opening* o = room.port;
  std::vector<RingPoint> ring;
  auto add = [&ring](double x, double y, int tag) { ring.push_back({{x, y}, tag}); };
  add(dx, -hy, -1);
  if (o[kEast].cut) add(dx, o[kEast].lo, kEast * 2), add(dx, o[kEast].hi, kEast * 2 + 1);
  add(dx, hy, -1);
  for (Point2 p : CornerPoints(room, rng, plain, most_points)) add(p.x, p.y, -1);
  add(hx, dy, -1);
  if (o[kNorth].cut) add(o[kNorth].hi, dy, kNorth * 2 + 1), add(o[kNorth].lo, dy, kNorth * 2);
  add(-hx, dy, -1);
  // North-west: mirrored, so walked backwards.
  std::vector<Point2> corner = CornerPoints(room, rng, plain, most_points);
  for (auto p = corner.rbegin(); p != corner.rend(); ++p) add(-p->x, p->y, -1);
  add(-dx, hy, -1);
  if (o[kWest].cut) add(-dx, o[kWest].hi, kWest * 2 + 1), add(-dx, o[kWest].lo, kWest * 2);
  add(-dx, -hy, -1);
  for (Point2 p : CornerPoints(room, rng, plain, most_points)) add(-p.x, -p.y, -1);  // south-west: turned half round
  add(-hx, -dy, -1);
  if (o[kSouth].cut) add(o[kSouth].lo, -dy, kSouth * 2), add(o[kSouth].hi, -dy, kSouth * 2 + 1);
  add(hx, -dy, -1);
  corner = CornerPoints(room, rng, plain, most_points);  // south-east: mirrored
  for (auto p = corner.rbegin(); p != corner.rend(); ++p) add(p->x, -p->y, -1);
  // Ports that run the whole side meet the next port in one point.
  std::vector<RingPoint> merged;
  for (const RingPoint& p : ring) {
    if (!merged.empty() && merged.back().at.x == p.at.x && merged.back().at.y == p.at.y) continue;
    merged.push_back(p);
  }
  while (merged.size() > 1 && merged.back().at.x == merged[0].at.x && merged.back().at.y == merged[0].at.y) {
    merged.pop_back();
  }
  return merged;
}

}  // namespace

void Wall(RoomWork& w, int32_t v1, int32_t v2, int32_t sector, int32_t type, int32_t tag) {
  w.g.tables.AddWall(v1, v2, sector, type, tag);
  w.room.segments.push_back({v1, v2});
}

void Pass(RoomWork& w, int32_t v1, int32_t v2, int32_t right, int32_t left, const PassLook& look) {
  w.g.tables.AddPass(v1, v2, right, left, look);
  w.room.segments.push_back({v1, v2});
}

/// Places the outline clockwise, so that each wall's right side faces the
/// room, and leaves the planned doorways for their corridors. Returns the
/// number of edges, or -1 when rounding made an edge vanish.
int32_t BuildOutline(RoomWork& w, bool plain) {
  std::vector<RingPoint> ring = RoomOutline(w.room, w.rng, plain, w.budget / 2);
  std::reverse(ring.begin(), ring.end());
  std::vector<int32_t> vertex(ring.size());
  for (size_t i = 0; i < ring.size(); ++i) {
    vertex[i] = w.frame.Place(w.g.tables, ring[i].at);
    if (ring[i].tag >= 0) {
      Opening& opening = w.room.port[ring[i].tag / 2];
      (ring[i].tag % 2 == 1 ? opening.v_hi : opening.v_lo) = vertex[i];
    }
  }
  const std::vector<Vertex>& vertices = w.g.tables.tables.vertices;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Vertex &p = vertices[vertex[i]], &q = vertices[vertex[(i + 1) % ring.size()]];
    if (p.x == q.x && p.y == q.y) return -1;
  }
  for (size_t i = 0; i < ring.size(); ++i) {
    const size_t j = (i + 1) % ring.size();
    const bool doorway = ring[i].tag >= 0 && ring[j].tag >= 0 && ring[i].tag / 2 == ring[j].tag / 2;
    if (doorway && w.room.port[ring[i].tag / 2].connect) {
      w.room.segments.push_back({vertex[i], vertex[j]});
    } else {
      Wall(w, vertex[i], vertex[j], w.room.sector);
    }
  }
  return static_cast<int32_t>(ring.size());
}

PassLook PlainPass(Rng& rng) {
  PassLook look;
  if (rng.Chance(8)) look.middle = rng.Pick(kMiddles);
  if (rng.Chance(20)) look.flags = rng.Pick({8, 16, 24});
  return look;
}

/// A line look for a linedef with the room on both sides: sometimes one of
/// the room-over-room tags, and for 999 a turn in the x offset.
PassLook SelfPass(Rng& rng) {
  PassLook look;
  if (rng.Chance(40)) look.middle = rng.Pick(kMiddles);
  if (rng.Chance(35)) {
    look.tag = rng.Chance(30) ? 999 : rng.Range(900, 998);
    if (look.tag == 999) look.x_offset = rng.Range(0, 359);
  }
  return look;
}

}  // namespace rooms
