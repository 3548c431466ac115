// Generates one map: rooms on a grid of cells, each a closed sector with
// pillars, islands, stairs and free-standing lines inside, joined to their
// east and north neighbours by corridors, doors and stepped passages.
//
// Validity comes from the layout: a room stays inside its cell, its features
// stay inside a rectangle that its walls never enter, and a corridor stays
// inside the two cells it joins. Rounding to whole units and the jitter of
// turned rooms can still bend a line into another, so every room and every
// corridor is checked exactly once it is placed, and taken back and built
// more simply when it does not fit. The whole map is checked again at the end.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mapgen.h"
#include "tables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kLinesPerRoom = 40;
constexpr int32_t kMinHeight = -32768, kMaxHeight = 32767;

enum Port { kEast = 0, kNorth = 1, kWest = 2, kSouth = 3 };

const char* const kWalls[] = {"STARTAN3", "BROWN1", "GRAY1", "STONE2", "BRICK7", "METAL1", "COMPBLUE", "WOOD1"};
const char* const kFloors[] = {"FLOOR4_8", "FLOOR5_1", "FLAT1", "FLAT5_4", "FLAT14", "GRNROCK", "RROCK09"};
const char* const kCeilings[] = {"CEIL1_1", "CEIL3_5", "FLAT1", "CEIL5_2", "FLAT19"};
const char* const kSky = "F_SKY1";
const char* const kStepFlat = "FLOOR7_1";  // never a room's floor, so a stair chain ends at the room
const char* const kMiddles[] = {"MIDGRATE", "MIDBARS3", "BRNSMAL1"};
const int32_t kLightSpecials[] = {1, 2, 3, 4, 8, 12, 13, 17};
const int32_t kOtherSpecials[] = {5, 7, 9, 10, 14, 16};
const int32_t kDoorTypes[] = {1, 1, 31, 117, 118, 26, 27, 28, 32, 33, 34};
// Tagged movers: floors, ceilings, crushers, tagged doors.
const int32_t kMoverTypes[] = {18, 19, 20, 22, 23, 36, 37, 38, 53, 82, 91, 101, 102,
                               40, 41, 43, 44, 6, 25, 49, 73, 77, 141};
const int32_t kTaggedDoorTypes[] = {29, 63, 103, 42, 50};
const int32_t kThingTypes[] = {3004, 9, 3001, 3002, 2011, 2012, 2007, 2048, 35, 48, 11};

struct Point2 {
  double x, y;
};

/// An axis-aligned box in room coordinates.
struct Box {
  double x0, y0, x1, y1;
  double Width() const { return x1 - x0; }
  double Height() const { return y1 - y0; }
};

/// A doorway cut into one of a room's four straight port edges.
struct Opening {
  bool cut = false;       ///< the port edge is split into three
  bool connect = false;   ///< a corridor is planned through the middle piece
  double lo = 0, hi = 0;  ///< the cut along the port: y for east and west, x for north and south
  int32_t v_lo = -1, v_hi = -1;
};

struct Room {
  int32_t column = 0, row = 0;
  double cx = 0, cy = 0;  ///< centre in map units
  double dx = 0, dy = 0;  ///< half extents in room coordinates
  double hx = 0, hy = 0;  ///< half lengths of the north/south and the east/west port edges
  double angle = 0;
  Opening port[4];
  int32_t sector = -1;
  SectorLook look;
  double sx = 0, sy = 0;            ///< the feature area: |x| < sx, |y| < sy
  std::vector<Segment> segments;    ///< walls, planned doorways and features
  std::vector<Segment> corridor_segments;
};

/// Room coordinates to map units.
struct Frame {
  double cx = 0, cy = 0, cosine = 1, sine = 0;
  bool turned = false;
  Rng* jitter = nullptr;

  Point2 ToMap(Point2 p) const { return {cx + cosine * p.x - sine * p.y, cy + sine * p.x + cosine * p.y}; }
  int32_t Place(TableBuilder& tables, Point2 p) const {
    // Unturned rooms sit on whole units, so their walls are exactly straight.
    if (!turned) p = {std::floor(p.x + 0.5), std::floor(p.y + 0.5)};
    Point2 at = ToMap(p);
    if (turned) at = {at.x + jitter->Real(-1.5, 1.5), at.y + jitter->Real(-1.5, 1.5)};
    return tables.AddVertex(at.x, at.y);
  }
};

struct Generator {
  MapRequest request;
  Rng rng;
  TableBuilder tables;
  int32_t columns = 1, rows = 1;
  double cell_w = 512, cell_h = 512, origin_x = 0, origin_y = 0;
  std::vector<Room> rooms;  ///< row-major, row 0 at the bottom
  uint64_t pattern_seed = 0;
  uint64_t corridor_seed[2] = {};
  int32_t players = 0;

  bool Turned() const { return request.shape == MapShape::kTurned; }
  bool Tiled() const { return request.shape == MapShape::kTiled; }
  Room* At(int32_t column, int32_t row) {
    if (column < 0 || row < 0 || column >= columns || row >= rows) return nullptr;
    return &rooms[row * columns + column];
  }
};

/// What a room build works with.
struct RoomWork {
  Generator& g;
  Room& room;
  Rng& rng;
  Frame frame;
  int32_t budget;  ///< linedefs the features may still add
};

int32_t Height(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, kMinHeight, kMaxHeight)); }

// ------------------------------------------------------------ planning

void PlanGrid(Generator& g) {
  const int32_t rooms = std::max(1, (g.request.lines + kLinesPerRoom / 2) / kLinesPerRoom);
  g.columns = 1;
  while (g.columns * g.columns < rooms) ++g.columns;
  g.rows = (rooms + g.columns - 1) / g.columns;
  if (g.request.extreme) {
    // The grid covers the whole coordinate range.
    g.cell_w = std::floor(65535.0 / g.columns);
    g.cell_h = std::floor(65535.0 / g.rows);
    g.origin_x = g.origin_y = -32768;
  } else {
    const int32_t limit = 64000 / std::max(g.columns, g.rows);
    const int32_t cell = std::min(g.rng.Range(448, 1024), limit);
    g.cell_w = g.cell_h = cell;
    g.origin_x = g.rng.Range(-32000, 32000 - g.columns * cell);
    g.origin_y = g.rng.Range(-32000, 32000 - g.rows * cell);
  }
  g.rooms.resize(static_cast<size_t>(g.columns) * g.rows);
  for (int32_t row = 0; row < g.rows; ++row) {
    for (int32_t column = 0; column < g.columns; ++column) {
      Room& room = g.rooms[row * g.columns + column];
      room.column = column;
      room.row = row;
    }
  }
}

SectorLook PlanLook(const Generator& g, Rng& rng) {
  SectorLook look;
  look.floor = rng.Range(-8, 16) * 8;
  look.ceiling = look.floor + rng.Range(12, 40) * 8;
  if (g.request.extreme && rng.Chance(25)) {
    look.floor = rng.Range(kMinHeight, -30000);
    look.ceiling = rng.Range(30000, kMaxHeight);
  }
  look.floor_flat = rng.Pick(kFloors);
  look.ceiling_flat = rng.Chance(15) ? kSky : rng.Pick(kCeilings);
  look.light = std::min(255, rng.Range(6, 16) * 16);
  if (rng.Chance(30)) look.special = rng.Chance(60) ? rng.Pick(kLightSpecials) : rng.Pick(kOtherSpecials);
  look.wall = rng.Pick(kWalls);
  return look;
}

void PlanRoom(const Generator& g, Room& room, Rng& rng, bool plain) {
  const double margin = g.request.extreme ? 6 : rng.Range(16, 40);
  const double avail_x = g.cell_w / 2 - margin, avail_y = g.cell_h / 2 - margin;
  room.cx = std::floor(g.origin_x + (room.column + 0.5) * g.cell_w);
  room.cy = std::floor(g.origin_y + (room.row + 0.5) * g.cell_h);
  if (g.Turned()) {
    room.dx = avail_x * rng.Real(0.6, 0.95);
    room.dy = avail_y * rng.Real(0.6, 0.95);
    room.angle = rng.Real(3, 35) * kPi / 180 * (rng.Chance(50) ? 1 : -1);
    const double c = std::fabs(Cosine(room.angle)), s = std::fabs(Sine(room.angle));
    // Shrink until the turned room, jitter included, fits its cell.
    const double scale = std::min({1.0, (avail_x - 2) / (room.dx * c + room.dy * s),
                                   (avail_y - 2) / (room.dx * s + room.dy * c)});
    room.dx *= scale;
    room.dy *= scale;
    const double slack_x = avail_x - 2 - (room.dx * c + room.dy * s);
    const double slack_y = avail_y - 2 - (room.dx * s + room.dy * c);
    room.cx += rng.Real(-slack_x, slack_x);
    room.cy += rng.Real(-slack_y, slack_y);
    const bool full = plain || rng.Chance(12);
    room.hx = full ? room.dx : room.dx * rng.Real(0.45, 0.85);
    room.hy = full ? room.dy : room.dy * rng.Real(0.45, 0.85);
  } else {
    // Extreme maps: rooms on the grid's border reach out to its edge, the
    // edge of the 16-bit coordinates; tiled rooms all do, to stay alike.
    const bool reach_x = g.request.extreme && (g.Tiled() || room.column == 0 || room.column == g.columns - 1);
    const bool reach_y = g.request.extreme && (g.Tiled() || room.row == 0 || room.row == g.rows - 1);
    room.dx = std::floor(avail_x * (reach_x ? 1.0 : rng.Real(0.6, 1.0)));
    room.dy = std::floor(avail_y * (reach_y ? 1.0 : rng.Real(0.6, 1.0)));
    if (!g.Tiled()) {
      const int32_t slack_x = static_cast<int32_t>(avail_x - room.dx);
      const int32_t slack_y = static_cast<int32_t>(avail_y - room.dy);
      room.cx += rng.Range(-slack_x, slack_x);
      room.cy += rng.Range(-slack_y, slack_y);
    }
    const bool full = plain || rng.Chance(12);
    room.hx = full ? room.dx : std::floor(room.dx * rng.Real(0.45, 0.85));
    room.hy = full ? room.dy : std::floor(room.dy * rng.Real(0.45, 0.85));
  }
  room.look = PlanLook(g, rng);
}

/// A doorway of the room's own choosing on a port of half length half.
Opening PlanOwnOpening(Rng& rng, double half, bool whole_units) {
  Opening opening;
  if (half < 48) return opening;
  double width = rng.Range(32, static_cast<int32_t>(std::min(160.0, half - 16)));
  double centre = rng.Real(-1, 1) * (half - 16 - width) / 2;
  if (whole_units) centre = std::floor(centre);
  opening.cut = true;
  opening.lo = centre - width / 2;
  opening.hi = opening.lo + width;
  if (whole_units) opening.lo = std::floor(opening.lo), opening.hi = opening.lo + width;
  return opening;
}

/// Plans the doorway pair between room a and its east (or north) neighbour
/// b. Unturned rooms share one straight corridor, so the cut must lie within
/// both port edges, in map units.
bool PlanDoorway(Generator& g, Room& a, Room& b, bool east, Rng& rng) {
  Opening& out = a.port[east ? kEast : kNorth];
  Opening& in = b.port[east ? kWest : kSouth];
  if (g.Turned()) {
    out = PlanOwnOpening(rng, east ? a.hy : a.hx, false);
    in = PlanOwnOpening(rng, east ? b.hy : b.hx, false);
  } else {
    const double ca = east ? a.cy : a.cx, cb = east ? b.cy : b.cx;
    const double ha = east ? a.hy : a.hx, hb = east ? b.hy : b.hx;
    const double lo = std::max(ca - ha, cb - hb) + 16, hi = std::min(ca + ha, cb + hb) - 16;
    if (hi - lo < 32) return false;
    const int32_t width = rng.Range(32, static_cast<int32_t>(std::min(hi - lo, 192.0)));
    const int32_t start = rng.Range(static_cast<int32_t>(lo), static_cast<int32_t>(hi) - width);
    out.cut = in.cut = true;
    out.lo = start - ca, out.hi = start + width - ca;
    in.lo = start - cb, in.hi = start + width - cb;
  }
  if (!out.cut || !in.cut) {
    out = in = Opening{};
    return false;
  }
  out.connect = in.connect = true;
  return true;
}

void PlanLinks(Generator& g) {
  if (g.Tiled() && g.rooms.size() > 1) {
    // One doorway per axis for the pattern, on every port of every room, so
    // that all rooms stay alike; the grid's outer doorways stay closed.
    for (int axis = 0; axis < 2; ++axis) {
      Rng rng{g.corridor_seed[axis]};
      const Room& pattern = g.rooms[0];
      const Opening own = PlanOwnOpening(rng, axis == 0 ? pattern.hy : pattern.hx, true);
      for (Room& room : g.rooms) {
        for (int port : {axis == 0 ? kEast : kNorth, axis == 0 ? kWest : kSouth}) {
          room.port[port] = own;
          const int32_t column = room.column + (port == kEast) - (port == kWest);
          const int32_t row = room.row + (port == kNorth) - (port == kSouth);
          room.port[port].connect = own.cut && g.At(column, row) != nullptr;
        }
      }
    }
    return;
  }
  for (Room& room : g.rooms) {
    Room* west = g.At(room.column - 1, room.row);
    Room* south = g.At(room.column, room.row - 1);
    bool link_west = west != nullptr && g.rng.Chance(70);
    bool link_south = south != nullptr && g.rng.Chance(70);
    // Every room after the first joins at least one earlier room.
    if (!link_west && !link_south) (west != nullptr ? link_west : link_south) = true;
    bool linked = false;
    if (link_west && west != nullptr) linked |= PlanDoorway(g, *west, room, true, g.rng);
    if (link_south && south != nullptr) linked |= PlanDoorway(g, *south, room, false, g.rng);
    if (!linked && west != nullptr && !link_west) PlanDoorway(g, *west, room, true, g.rng);
    if (!linked && south != nullptr && !link_south) PlanDoorway(g, *south, room, false, g.rng);
  }
  if (g.Tiled()) return;
  // Some ports without a neighbour get a doorway that stays a wall.
  for (Room& room : g.rooms) {
    if (room.hx == room.dx && room.hy == room.dy) continue;  // plain rectangles stay plain
    for (int port = 0; port < 4; ++port) {
      if (room.port[port].cut || !g.rng.Chance(20)) continue;
      const bool along_y = port == kEast || port == kWest;
      room.port[port] = PlanOwnOpening(g.rng, along_y ? room.hy : room.hx, !g.Turned());
    }
  }
}

// ------------------------------------------------------------ room walls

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

void Wall(RoomWork& w, int32_t v1, int32_t v2, int32_t sector, int32_t type = 0, int32_t tag = 0) {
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

// ------------------------------------------------------------ features

/// A convex outline, counter-clockwise, centred in the box and kept 4 units
/// inside it: a rectangle, a diamond or a polygon on an ellipse.
std::vector<Point2> Outline(Rng& rng, const Box& box, int32_t most_sides) {
  const double mx = (box.x0 + box.x1) / 2, my = (box.y0 + box.y1) / 2;
  const double rx = (box.Width() / 2 - 4) * rng.Real(0.6, 1.0), ry = (box.Height() / 2 - 4) * rng.Real(0.6, 1.0);
  const int shape = most_sides < 5 ? rng.Range(0, 1) : rng.Range(0, 3);
  if (shape == 0) return {{mx - rx, my - ry}, {mx + rx, my - ry}, {mx + rx, my + ry}, {mx - rx, my + ry}};
  if (shape == 1) return {{mx + rx, my}, {mx, my + ry}, {mx - rx, my}, {mx, my - ry}};
  // Sides of at least 16 units, so that rounding cannot fold the outline.
  const int32_t fit = static_cast<int32_t>(2 * kPi * std::min(rx, ry) / 16);
  const int32_t sides = std::max(3, std::min({most_sides, fit, rng.Range(5, 24)}));
  const double phase = rng.Real(0, 2 * kPi);
  std::vector<Point2> points;
  for (int32_t k = 0; k < sides; ++k) {
    const double t = phase + 2 * kPi * k / sides;
    points.push_back({mx + rx * Cosine(t), my + ry * Sine(t)});
  }
  return points;
}

std::vector<Point2> Shrunk(const std::vector<Point2>& points, const Box& box, double factor) {
  const double mx = (box.x0 + box.x1) / 2, my = (box.y0 + box.y1) / 2;
  std::vector<Point2> out;
  for (Point2 p : points) out.push_back({mx + (p.x - mx) * factor, my + (p.y - my) * factor});
  return out;
}

std::vector<int32_t> PlaceAll(RoomWork& w, const std::vector<Point2>& points) {
  std::vector<int32_t> vertices;
  for (Point2 p : points) vertices.push_back(w.frame.Place(w.g.tables, p));
  return vertices;
}

/// A pillar: walls walked counter-clockwise face outwards, into the sector
/// around it.
int32_t AddPillar(RoomWork& w, const std::vector<Point2>& points, int32_t around) {
  std::vector<int32_t> v = PlaceAll(w, points);
  for (size_t i = 0; i < v.size(); ++i) Wall(w, v[i], v[(i + 1) % v.size()], around);
  return static_cast<int32_t>(v.size());
}

/// A sector inside another: its edges walked clockwise, right side inward.
/// Line i looks and acts as look_of(i) says.
template <typename LookOf>
int32_t AddInnerSector(RoomWork& w, const std::vector<Point2>& points, int32_t inner, int32_t around,
                       LookOf look_of) {
  std::vector<int32_t> v = PlaceAll(w, points);
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) Pass(w, v[(i + 1) % n], v[i], inner, around, look_of(i));
  return static_cast<int32_t>(n);
}

PassLook PlainPass(Rng& rng) {
  PassLook look;
  if (rng.Chance(8)) look.middle = rng.Pick(kMiddles);
  if (rng.Chance(20)) look.flags = rng.Pick({8, 16, 24});
  return look;
}

int32_t AddIsland(RoomWork& w, const Box& box) {
  Rng& rng = w.rng;
  const SectorLook& room = w.room.look;
  std::vector<Point2> points = Outline(rng, box, std::min(w.budget, 24));
  SectorLook look = room;
  look.special = 0;
  int32_t type = 0;
  bool every_line = false;
  switch (rng.Range(0, 7)) {
    case 0:  // platform
      look.floor = Height(std::min<int64_t>(room.floor + rng.Range(1, 8) * 8, room.ceiling));
      break;
    case 1:  // pit, sometimes hurting
      look.floor = Height(room.floor - rng.Range(1, 8) * 8);
      look.floor_flat = "NUKAGE1";
      if (rng.Chance(50)) look.special = rng.Pick({5, 7, 16});
      break;
    case 2:  // flickering, glowing or blinking light
      look.special = rng.Pick(kLightSpecials);
      look.light = std::min(255, room.light + 32);
      break;
    case 3:  // lift
      look.floor = Height(std::min<int64_t>(room.floor + rng.Range(4, 16) * 8, room.ceiling));
      look.tag = w.g.tables.NewTag();
      type = rng.Pick({62, 88});
      every_line = true;
      break;
    case 4:  // tagged mover
      look.tag = w.g.tables.NewTag();
      type = rng.Pick(kMoverTypes);
      look.floor = Height(room.floor + rng.Range(-4, 4) * 8);
      look.ceiling = std::max(look.floor, room.ceiling - rng.Range(0, 8) * 8);
      break;
    case 5:  // column that a tagged door opens
      look.tag = w.g.tables.NewTag();
      type = rng.Pick(kTaggedDoorTypes);
      look.ceiling = look.floor;
      break;
    case 6:  // open sky
      look.ceiling_flat = kSky;
      look.ceiling = Height(room.ceiling + 64);
      break;
    default:
      look.light = std::max(0, room.light - 48);
      break;
  }
  const int32_t inner = w.g.tables.AddSector(look);
  int32_t used = AddInnerSector(w, points, inner, w.room.sector, [&](size_t i) {
    PassLook pass = PlainPass(rng);
    if (every_line || i == 0) pass.type = type, pass.tag = type != 0 ? look.tag : 0;
    return pass;
  });
  // Something on the island: a pillar or a smaller sector of its own.
  if (w.budget >= 2 * used && std::min(box.Width(), box.Height()) >= 96 && rng.Chance(40)) {
    std::vector<Point2> small = Shrunk(points, box, 0.45);
    if (rng.Chance(50)) {
      used += AddPillar(w, small, inner);
    } else {
      SectorLook top = look;
      top.floor = Height(std::min<int64_t>(look.floor + 16, look.ceiling));
      top.special = rng.Chance(50) ? rng.Pick(kLightSpecials) : 0;
      top.tag = 0;
      const int32_t nested = w.g.tables.AddSector(top);
      used += AddInnerSector(w, small, nested, inner, [&](size_t) { return PlainPass(rng); });
    }
  }
  return used;
}

/// Points of a box in a frame turned by a multiple of a right angle about the
/// box centre, so that one routine lays stairs and railings in all four
/// directions. u runs along, v across; both centred.
struct BoxFrame {
  double mx, my;
  int quarter;
  double half_u, half_v;

  BoxFrame(const Box& box, int turn) : mx((box.x0 + box.x1) / 2), my((box.y0 + box.y1) / 2), quarter(turn) {
    half_u = (quarter % 2 == 0 ? box.Width() : box.Height()) / 2 - 4;
    half_v = (quarter % 2 == 0 ? box.Height() : box.Width()) / 2 - 4;
  }
  Point2 At(double u, double v) const {
    switch (quarter) {
      case 0: return {mx + u, my + v};
      case 1: return {mx - v, my + u};
      case 2: return {mx - u, my - v};
      default: return {mx + v, my - u};
    }
  }
};

/// Stairs: a row of step sectors of one floor flat, each joined to the next
/// by a linedef whose right side is the lower step, as the stair builder
/// follows them; the first step is tagged and its outer edge triggers it.
int32_t AddStairs(RoomWork& w, const Box& box) {
  Rng& rng = w.rng;
  BoxFrame frame(box, rng.Range(0, 3));
  const int32_t fit = static_cast<int32_t>(2 * frame.half_u / 16);
  const int32_t steps = std::min({rng.Range(3, 8), (w.budget - 1) / 3, fit});
  if (steps < 2 || frame.half_v < 8) return 0;
  std::vector<int32_t> top, bottom, sector;
  for (int32_t i = 0; i <= steps; ++i) {
    const double u = -frame.half_u + 2 * frame.half_u * i / steps;
    top.push_back(w.frame.Place(w.g.tables, frame.At(u, frame.half_v)));
    bottom.push_back(w.frame.Place(w.g.tables, frame.At(u, -frame.half_v)));
  }
  const SectorLook& room = w.room.look;
  for (int32_t i = 0; i < steps; ++i) {
    SectorLook look = room;
    look.floor_flat = kStepFlat;
    look.special = 0;
    look.tag = i == 0 ? w.g.tables.NewTag() : 0;
    sector.push_back(w.g.tables.AddSector(look));
  }
  PassLook trigger = PlainPass(rng);
  trigger.type = rng.Pick({7, 8});
  trigger.tag = w.g.tables.tables.sectors[sector[0]].tag;
  Pass(w, bottom[0], top[0], sector[0], w.room.sector, trigger);
  for (int32_t i = 0; i < steps; ++i) {
    Pass(w, top[i], top[i + 1], sector[i], w.room.sector, PlainPass(rng));
    Pass(w, bottom[i + 1], bottom[i], sector[i], w.room.sector, PlainPass(rng));
    if (i + 1 < steps) Pass(w, top[i + 1], bottom[i + 1], sector[i], sector[i + 1], PlainPass(rng));
  }
  Pass(w, top[steps], bottom[steps], sector[steps - 1], w.room.sector, PlainPass(rng));
  return 3 * steps + 1;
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

/// A free-standing railing: a bent line with the room on both sides.
int32_t AddRailing(RoomWork& w, const Box& box) {
  Rng& rng = w.rng;
  BoxFrame frame(box, rng.Range(0, 3));
  const int32_t pieces = std::min(rng.Range(1, 4), w.budget);
  std::vector<int32_t> v;
  for (int32_t i = 0; i <= pieces; ++i) {
    const double u = -frame.half_u + 2 * frame.half_u * i / pieces;
    v.push_back(w.frame.Place(w.g.tables, frame.At(u, frame.half_v * rng.Real(-0.8, 0.8))));
  }
  for (int32_t i = 0; i < pieces; ++i) Pass(w, v[i], v[i + 1], w.room.sector, w.room.sector, SelfPass(rng));
  return pieces;
}

/// An outline of linedefs with the room on both sides.
int32_t AddPhantom(RoomWork& w, const Box& box) {
  std::vector<Point2> points = Outline(w.rng, box, std::min(w.budget, 12));
  return AddInnerSector(w, points, w.room.sector, w.room.sector, [&](size_t) { return SelfPass(w.rng); });
}

int32_t AddFeature(RoomWork& w, const Box& box) {
  Rng& rng = w.rng;
  const int kind = rng.Range(0, 9);
  if (kind <= 2) return AddPillar(w, Outline(rng, box, std::min(w.budget, 16)), w.room.sector);
  if (kind <= 5) return AddIsland(w, box);
  if (kind <= 7) return AddStairs(w, box);
  if (kind == 8) return AddRailing(w, box);
  return AddPhantom(w, box);
}

/// Splits the feature area into boxes, more of them for a larger budget,
/// with free bands between them, and fills them.
void BuildFeatures(RoomWork& w) {
  Room& room = w.room;
  Rng& rng = w.rng;
  const double band = std::max(16.0, std::min(room.sx, room.sy) * rng.Real(0.08, 0.2));
  if (room.sx - band < 40 || room.sy - band < 40 || w.budget < 4) return;
  std::vector<Box> boxes = {{band, band, room.sx, room.sy},
                            {-room.sx, band, -band, room.sy},
                            {-room.sx, -room.sy, -band, -band},
                            {band, -room.sy, room.sx, -band}};
  while (boxes.size() < 64 && w.budget > 40 * static_cast<int32_t>(boxes.size())) {
    auto largest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      return std::min(a.Width(), a.Height()) < std::min(b.Width(), b.Height());
    });
    if (std::min(largest->Width(), largest->Height()) < 200) break;
    const Box box = *largest;
    boxes.erase(largest);
    const double mx = (box.x0 + box.x1) / 2, my = (box.y0 + box.y1) / 2;
    boxes.push_back({box.x0, box.y0, mx - 8, my - 8});
    boxes.push_back({mx + 8, box.y0, box.x1, my - 8});
    boxes.push_back({box.x0, my + 8, mx - 8, box.y1});
    boxes.push_back({mx + 8, my + 8, box.x1, box.y1});
  }
  for (const Box& box : boxes) {
    if (w.budget < 4) break;
    if (box.Width() < 40 || box.Height() < 40 || rng.Chance(10)) continue;
    w.budget -= AddFeature(w, box);
  }
}

bool RoomFits(const std::vector<Vertex>& vertices, const std::vector<Segment>& segments) {
  for (size_t i = 0; i < segments.size(); ++i) {
    for (size_t j = i + 1; j < segments.size(); ++j) {
      if (SegmentsConflict(vertices, segments[i], segments[j])) return false;
    }
  }
  return true;
}

void AddThing(Generator& g, const Frame& frame, Point2 at, int32_t type, int32_t angle) {
  const Point2 p = frame.ToMap(at);
  g.tables.tables.things.push_back({static_cast<int16_t>(std::floor(p.x + 0.5)),
                                    static_cast<int16_t>(std::floor(p.y + 0.5)), static_cast<int16_t>(angle),
                                    static_cast<int16_t>(type), 7});
}

void PlaceThings(RoomWork& w) {
  Room& room = w.room;
  // The middle and the bands between the feature boxes are free floor.
  const Point2 spots[] = {{room.sx / 2, 0}, {-room.sx / 2, 0}, {0, room.sy / 2}, {0, -room.sy / 2}};
  const int32_t count = w.rng.Range(0, 3);
  for (int32_t i = 0; i < count; ++i) {
    AddThing(w.g, w.frame, spots[w.rng.Range(0, 3)], w.rng.Pick(kThingTypes), w.rng.Range(0, 7) * 45);
  }
  // Player starts in the first rooms: the first player's start in room 0.
  if (w.g.players < 4) AddThing(w.g, w.frame, {0, 0}, ++w.g.players, 90);
}

/// Builds a room's walls and features; false when something did not fit.
/// The last attempt, walls only and no corners, is kept whatever happens.
bool BuildRoom(Generator& g, Room& room, Rng& rng, int32_t budget, int attempt) {
  for (Opening& opening : room.port) opening.v_lo = opening.v_hi = -1;
  room.segments.clear();
  room.sector = g.tables.AddSector(room.look);
  RoomWork w{g, room, rng, Frame{}, budget};
  w.frame.cx = room.cx;
  w.frame.cy = room.cy;
  if (g.Turned()) w.frame.cosine = Cosine(room.angle), w.frame.sine = Sine(room.angle);
  w.frame.turned = g.Turned();
  w.frame.jitter = &rng;
  const bool last = attempt == 2;
  const int32_t edges = BuildOutline(w, attempt > 0);
  if (edges < 0) return false;
  const double margin = g.Turned() ? 14 : 10;
  room.sx = room.hx - margin;
  room.sy = room.hy - margin;
  w.budget -= edges;
  if (!last) BuildFeatures(w);
  if (!last && !RoomFits(g.tables.tables.vertices, room.segments)) return false;
  PlaceThings(w);
  return true;
}

// ------------------------------------------------------------ corridors

int64_t TwiceArea(const std::vector<Vertex>& vertices, const std::vector<int32_t>& ring) {
  int64_t sum = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Vertex& p = vertices[ring[i]];
    const Vertex& q = vertices[ring[(i + 1) % ring.size()]];
    sum += static_cast<int64_t>(p.x) * q.y - static_cast<int64_t>(q.x) * p.y;
  }
  return sum;
}

bool CorridorFits(const Generator& g, const Room& a, const Room& b, const std::vector<Segment>& fresh) {
  const std::vector<Vertex>& vertices = g.tables.tables.vertices;
  for (size_t i = 0; i < fresh.size(); ++i) {
    for (size_t j = i + 1; j < fresh.size(); ++j) {
      if (SegmentsConflict(vertices, fresh[i], fresh[j])) return false;
    }
    for (const std::vector<Segment>* others : {&a.segments, &b.segments, &a.corridor_segments, &b.corridor_segments}) {
      for (const Segment& other : *others) {
        if (SegmentsConflict(vertices, fresh[i], other)) return false;
      }
    }
  }
  return true;
}

/// Joins room a to its east (or north) neighbour b through their planned
/// doorways. The corridor runs p0 -> p1 along one side and p3 -> p2 along the
/// other, clockwise p0, p1, p2, p3; it may be cut across into pieces: steps,
/// or one sector crossed by linedefs with it on both sides.
void BuildCorridor(Generator& g, Room& a, Room& b, bool east, Rng& rng) {
  const Opening& out = a.port[east ? kEast : kNorth];
  const Opening& in = b.port[east ? kWest : kSouth];
  const int32_t p0 = east ? out.v_hi : out.v_lo, p3 = east ? out.v_lo : out.v_hi;
  const int32_t p1 = east ? in.v_hi : in.v_lo, p2 = east ? in.v_lo : in.v_hi;
  TableBuilder& tables = g.tables;
  if (p0 < 0 || p1 < 0 || p2 < 0 || p3 < 0) {  // a room that could not be built
    if (p0 >= 0 && p3 >= 0) tables.AddWall(p0, p3, a.sector);
    if (p1 >= 0 && p2 >= 0) tables.AddWall(p2, p1, b.sector);
    return;
  }
  const std::vector<Vertex>& vertices = tables.tables.vertices;
  auto length = [&](int32_t v, int32_t u) {
    const double ex = vertices[u].x - vertices[v].x, ey = vertices[u].y - vertices[v].y;
    return std::sqrt(ex * ex + ey * ey);
  };
  const double shortest = std::min(length(p0, p1), length(p3, p2));
  enum { kPlain, kDoor, kSteps, kCrossed };
  const int32_t roll = rng.Range(0, 19);
  int kind = roll < 7 ? kPlain : roll < 12 ? kDoor : roll < 15 ? kSteps : kCrossed;
  int32_t pieces = kind == kSteps ? rng.Range(2, 4) : kind == kCrossed ? rng.Range(2, 3) : 1;
  if (shortest < 24.0 * pieces) kind = kPlain, pieces = 1;
  const TableMark mark = tables.Save();
  std::vector<int32_t> q = {p0}, r = {p3};
  for (int32_t j = 1; j < pieces; ++j) {
    const double t = (j + rng.Real(-0.2, 0.2)) / pieces;
    // Copies: adding a vertex may move the table.
    const Vertex s0 = vertices[p0], s1 = vertices[p1], t0 = vertices[p3], t1 = vertices[p2];
    q.push_back(tables.AddVertex(s0.x + t * (s1.x - s0.x), s0.y + t * (s1.y - s0.y)));
    r.push_back(tables.AddVertex(t0.x + t * (t1.x - t0.x), t0.y + t * (t1.y - t0.y)));
  }
  q.push_back(p1);
  r.push_back(p2);
  std::vector<Segment> fresh;
  bool shaped = true;
  for (int32_t j = 0; j < pieces; ++j) {
    fresh.push_back({q[j], q[j + 1]});
    fresh.push_back({r[j + 1], r[j]});
    if (j > 0) fresh.push_back({q[j], r[j]});
    // Each piece must be a proper clockwise quadrilateral.
    shaped = shaped && TwiceArea(vertices, {q[j], q[j + 1], r[j + 1], r[j]}) < 0;
  }
  if (!shaped || !CorridorFits(g, a, b, fresh)) {
    tables.Restore(mark);
    tables.AddWall(p0, p3, a.sector);
    tables.AddWall(p2, p1, b.sector);
    return;
  }
  SectorLook look = a.look;
  look.floor = std::max(a.look.floor, b.look.floor);
  look.ceiling = std::max(look.floor, std::min(a.look.ceiling, b.look.ceiling));
  look.ceiling_flat = rng.Chance(10) ? kSky : rng.Pick(kCeilings);
  look.special = rng.Chance(15) ? rng.Pick(kLightSpecials) : 0;
  look.wall = kind == kDoor ? "DOORTRAK" : a.look.wall;
  if (kind == kDoor) look.ceiling = look.floor;  // a closed door
  if (kind == kSteps) look.floor_flat = kStepFlat;
  std::vector<int32_t> sector;
  for (int32_t j = 0; j < pieces; ++j) {
    if (j == 0 || kind == kSteps) {
      SectorLook piece = look;
      if (kind == kSteps && j == 0) piece.tag = tables.NewTag();
      sector.push_back(tables.AddSector(piece));
    } else {
      sector.push_back(sector[0]);
    }
  }
  for (int32_t j = 0; j < pieces; ++j) {
    tables.AddWall(q[j], q[j + 1], sector[j]);
    tables.AddWall(r[j + 1], r[j], sector[j]);
    if (j > 0) tables.AddPass(q[j], r[j], sector[j - 1], sector[j], kind == kCrossed ? SelfPass(rng) : PlainPass(rng));
  }
  PassLook into_a = PlainPass(rng), into_b = PlainPass(rng);
  if (kind == kDoor) {
    into_a.type = into_b.type = rng.Pick(kDoorTypes);
    into_a.upper = into_b.upper = "BIGDOOR2";
  }
  if (kind == kSteps) into_a.type = rng.Pick({7, 8}), into_a.tag = tables.tables.sectors[sector[0]].tag;
  tables.AddPass(p0, p3, a.sector, sector[0], into_a);
  tables.AddPass(p2, p1, b.sector, sector[pieces - 1], into_b);
  for (Room* room : {&a, &b}) room->corridor_segments.insert(room->corridor_segments.end(), fresh.begin(), fresh.end());
}

// ------------------------------------------------------------ dirt

/// Zero-length linedefs (one vertex twice, or two vertices on one point) and
/// vertices that no linedef uses, as left behind by editors and old builds.
void AddDirt(Generator& g) {
  TableBuilder& tables = g.tables;
  const int32_t lines = std::max(2, g.request.lines / 150);
  for (int32_t i = 0; i < lines; ++i) {
    const Room& room = g.rooms[g.rng.Range(0, static_cast<int32_t>(g.rooms.size()) - 1)];
    if (i % 3 == 2) {
      // A second vertex on one of the room's corners.
      const int32_t corner = room.segments[g.rng.Range(0, static_cast<int32_t>(room.segments.size()) - 1)].v1;
      const Vertex at = tables.tables.vertices[corner];
      tables.AddWall(corner, tables.AddVertex(at.x, at.y), room.sector);
      continue;
    }
    // Or a point of free floor on the room's middle band.
    Frame frame;
    frame.cx = room.cx, frame.cy = room.cy, frame.cosine = Cosine(room.angle), frame.sine = Sine(room.angle);
    const Point2 spot = frame.ToMap({room.sx * g.rng.Real(-0.4, 0.4), 0});
    const int32_t v = tables.AddVertex(spot.x, spot.y);
    tables.AddWall(v, i % 3 == 0 ? v : tables.AddVertex(spot.x, spot.y), room.sector);
  }
  const int32_t unused = std::max(3, g.request.lines / 100);
  const int32_t used = static_cast<int32_t>(tables.tables.vertices.size());
  for (int32_t i = 0; i < unused; ++i) {
    if (g.rng.Chance(50)) {
      const Vertex at = tables.tables.vertices[g.rng.Range(0, used - 1)];
      tables.AddVertex(at.x, at.y);
    } else {
      tables.AddVertex(g.origin_x + g.rng.Real(0, g.columns * g.cell_w), g.origin_y + g.rng.Real(0, g.rows * g.cell_h));
    }
  }
}

}  // namespace

MapTables GenerateMap(const MapRequest& request) {
  Generator g;
  g.request = request;
  g.rng.state = request.seed;
  PlanGrid(g);
  g.pattern_seed = g.rng.Next();
  g.corridor_seed[0] = g.rng.Next();
  g.corridor_seed[1] = g.rng.Next();
  const int32_t rooms = static_cast<int32_t>(g.rooms.size());
  const bool plain = request.lines / rooms < 12;
  for (Room& room : g.rooms) {
    Rng pattern{g.pattern_seed};
    PlanRoom(g, room, g.Tiled() ? pattern : g.rng, plain);
  }
  PlanLinks(g);
  for (int32_t i = 0; i < rooms; ++i) {
    Room& room = g.rooms[i];
    // Spread what is left of the linedef budget over the rooms still to
    // come; tiled rooms all get the same share, or they would differ.
    const int32_t used = static_cast<int32_t>(g.tables.tables.linedefs.size());
    const int32_t share = g.Tiled() ? request.lines / rooms : (request.lines - used) / (rooms - i);
    const int32_t links = g.Tiled() ? 2 : (room.port[kWest].connect ? 1 : 0) + (room.port[kSouth].connect ? 1 : 0);
    const int32_t budget = share - 3 * links;
    for (int attempt = 0; attempt < 3; ++attempt) {
      Rng pattern{g.pattern_seed + 1};
      const TableMark mark = g.tables.Save();
      const int32_t players = g.players;
      if (BuildRoom(g, room, g.Tiled() ? pattern : g.rng, budget, attempt) || attempt == 2) break;
      g.tables.Restore(mark);
      g.players = players;
    }
    if (Room* west = g.At(room.column - 1, room.row); west && room.port[kWest].connect) {
      Rng pattern{g.corridor_seed[0] + 1};
      BuildCorridor(g, *west, room, true, g.Tiled() ? pattern : g.rng);
    }
    if (Room* south = g.At(room.column, room.row - 1); south && room.port[kSouth].connect) {
      Rng pattern{g.corridor_seed[1] + 1};
      BuildCorridor(g, *south, room, false, g.Tiled() ? pattern : g.rng);
    }
  }
  if (request.dirty) AddDirt(g);
  const std::string crossing = FindCrossing(g.tables.tables, g.tables.segments);
  if (!crossing.empty()) {
    std::fprintf(stderr, "kelnor-mapgen: internal error: linedefs %s meet (seed %" PRIu64 ")\n", crossing.c_str(),
                 request.seed);
    std::exit(3);
  }
  if (g.tables.tables.sidedefs.size() > 32767) g.tables.PackSidedefs();
  return g.tables.tables;
}
