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

#include "rooms.h"

namespace rooms {
namespace {

bool RoomFits(const std::vector<Vertex>& vertices, const std::vector<Segment>& segments) {
  for (size_t i = 0; i < segments.size(); ++i) {
    for (size_t j = i + 1; j < segments.size(); ++j) {
      if (SegmentsConflict(vertices, segments[i], segments[j])) return false;
    }
  }
  return true;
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
}  // namespace rooms

GeneratedTables GenerateMap(const MapRequest& request) {
  using namespace rooms;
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
  ExitIfLinedefsCross(g.tables.tables, g.tables.segments, request.seed);
  if (g.tables.tables.sidedefs.size() > 32767) g.tables.PackSidedefs();
  return g.tables.tables;
}
