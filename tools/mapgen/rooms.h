// The interior of the rooms generator (rooms.cc), shared by its files:
// rooms_plan.cc lays out the grid and plans each room and its doorways,
// rooms_outline.cc places a room's walls, rooms_features.cc fills a room
// with pillars, islands, stairs, railings and things; rooms.cc builds each
// room from those, joins rooms by corridors and adds the dirt.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mapgen.h"
#include "tables.h"

namespace rooms {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr int32_t kLinesPerRoom = 40;
inline constexpr int32_t kMinHeight = -32768, kMaxHeight = 32767;

enum Port { kEast = 0, kNorth = 1, kWest = 2, kSouth = 3 };

inline constexpr const char* kWalls[] = {"STARTAN3", "BROWN1", "GRAY1",    "STONE2",
                                         "BRICK7",   "METAL1", "COMPBLUE", "WOOD1"};
inline constexpr const char* kFloors[] = {"FLOOR4_8", "FLOOR5_1", "FLAT1", "FLAT5_4", "FLAT14", "GRNROCK", "RROCK09"};
inline constexpr const char* kCeilings[] = {"CEIL1_1", "CEIL3_5", "FLAT1", "CEIL5_2", "FLAT19"};
inline constexpr const char* kSky = "F_SKY1";
inline constexpr const char* kStepFlat = "FLOOR7_1";  // never a room's floor, so a stair chain ends at the room
inline constexpr const char* kMiddles[] = {"MIDGRATE", "MIDBARS3", "BRNSMAL1"};
inline constexpr int32_t kLightSpecials[] = {1, 2, 3, 4, 8, 12, 13, 17};
inline constexpr int32_t kOtherSpecials[] = {5, 7, 9, 10, 14, 16};
inline constexpr int32_t kDoorTypes[] = {1, 1, 31, 117, 118, 26, 27, 28, 32, 33, 34};
// Tagged movers: floors, ceilings, crushers, tagged doors.
inline constexpr int32_t kMoverTypes[] = {18,  19, 20, 22, 23, 36, 37, 38, 53, 82, 91, 101,
                                          102, 40, 41, 43, 44, 6,  25, 49, 73, 77, 141};
inline constexpr int32_t kTaggedDoorTypes[] = {29, 63, 103, 42, 50};
inline constexpr int32_t kThingTypes[] = {3004, 9, 3001, 3002, 2011, 2012, 2007, 2048, 35, 48, 11};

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
  double sx = 0, sy = 0;          ///< the feature area: |x| < sx, |y| < sy
  std::vector<Segment> segments;  ///< walls, planned doorways and features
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

inline int32_t Height(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, kMinHeight, kMaxHeight));
}

// ---- Planning (rooms_plan.cc) -----------------------------------------------

/// The grid of cells for the requested number of lines.
void PlanGrid(Generator& g);
/// A room's place, size, turn and look inside its cell; plain rooms have no corners.
void PlanRoom(const Generator& g, Room& room, Rng& rng, bool plain);
/// The doorways between neighbouring rooms and the ports left closed.
void PlanLinks(Generator& g);

// ---- Outlines (rooms_outline.cc) --------------------------------------------

/// A one-sided wall of the room from v1 to v2, the sector on its right.
void Wall(RoomWork& w, int32_t v1, int32_t v2, int32_t sector, int32_t type = 0, int32_t tag = 0);
/// A two-sided line of the room from v1 to v2.
void Pass(RoomWork& w, int32_t v1, int32_t v2, int32_t right, int32_t left, const PassLook& look);
/// A line look for a two-sided line between two sectors.
PassLook PlainPass(Rng& rng);
/// A line look for a linedef with one sector on both sides.
PassLook SelfPass(Rng& rng);
/// Places the room's outline; the number of edges, or -1 when rounding made an edge vanish.
int32_t BuildOutline(RoomWork& w, bool plain);

// ---- Features (rooms_features.cc) -------------------------------------------

/// Fills the room's feature area while the linedef budget lasts.
void BuildFeatures(RoomWork& w);
/// Scatters things over the room's free floor, and the players' starts in the first rooms.
void PlaceThings(RoomWork& w);

}  // namespace rooms
