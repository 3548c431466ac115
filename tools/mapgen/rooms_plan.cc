// Planning the rooms: the grid of cells, each room's size, turn and look
// inside its cell, and the doorways between neighbours.
#include <algorithm>
#include <cmath>
#include <vector>

#include "rooms.h"

namespace rooms {
namespace {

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

}  // namespace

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
    const double scale =
        std::min({1.0, (avail_x - 2) / (room.dx * c + room.dy * s), (avail_y - 2) / (room.dx * s + room.dy * c)});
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

}  // namespace rooms
