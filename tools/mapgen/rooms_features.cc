// What stands inside a room: pillars, islands and inner sectors, stairs,
// railings and phantom lines within the feature area that its walls never
// enter, and the things on its free floor.
#include <algorithm>
#include <cmath>
#include <vector>

#include "rooms.h"

namespace rooms {
namespace {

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
int32_t AddInnerSector(RoomWork& w, const std::vector<Point2>& points, int32_t inner, int32_t around, LookOf look_of) {
  std::vector<int32_t> v = PlaceAll(w, points);
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) Pass(w, v[(i + 1) % n], v[i], inner, around, look_of(i));
  return static_cast<int32_t>(n);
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
      case 0:
        return {mx + u, my + v};
      case 1:
        return {mx - v, my + u};
      case 2:
        return {mx - u, my - v};
      default:
        return {mx + v, my - u};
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

void AddThing(Generator& g, const Frame& frame, Point2 at, int32_t type, int32_t angle) {
  const Point2 p = frame.ToMap(at);
  g.tables.tables.things.push_back({static_cast<int16_t>(std::floor(p.x + 0.5)),
                                    static_cast<int16_t>(std::floor(p.y + 0.5)), static_cast<int16_t>(angle),
                                    static_cast<int16_t>(type), 7});
}

}  // namespace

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

}  // namespace rooms
