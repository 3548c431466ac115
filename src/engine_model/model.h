// Interior of the renderer model: the engine's number formats and the map,
// window and frame as the walk uses them. Only the model's own files and its
// tests include this.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_model/engine_model.h"

// ---------------------------------------------------------------- numbers
//
// The engine does its arithmetic in 32-bit integers and lets sums and
// differences wrap; angles are unsigned and wrap by design. These helpers
// wrap the same way without leaving defined behaviour.

constexpr int kFracBits = 16;
constexpr int32_t kFracUnit = 1 << kFracBits;
constexpr int kFineAngles = 8192;
constexpr int kAngleToFineShift = 19;
constexpr uint32_t kAng90 = 0x40000000u;
constexpr uint32_t kAng180 = 0x80000000u;
constexpr uint32_t kAng270 = 0xc0000000u;
constexpr int kSlopeRange = 2048;
constexpr int kSlopeBits = 11;

inline int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
inline int32_t WrapAdd(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) + b); }
inline int32_t WrapSub(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) - b); }
/// The absolute value as the machine computes it: the most negative number stays itself.
inline int32_t WrapAbs(int32_t a) { return a < 0 ? Wrap(-static_cast<int64_t>(a)) : a; }
/// A left shift of a signed value as the machine does it.
inline int32_t WrapShiftLeft(int32_t a, int bits) {
  return Wrap(static_cast<int64_t>(static_cast<uint32_t>(a)) << bits);
}
inline int32_t FixedMul(int32_t a, int32_t b) { return Wrap((static_cast<int64_t>(a) * b) >> kFracBits); }
/// Division with the engine's overflow guard: results too large for 16.16
/// saturate. A zero divisor that slips past the guard (only for the most
/// negative dividend) saturates too, where the engine would trap.
inline int32_t FixedDiv(int32_t a, int32_t b) {
  if ((WrapAbs(a) >> 14) >= WrapAbs(b) || b == 0) {
    return (a ^ b) < 0 ? INT32_MIN : INT32_MAX;
  }
  return Wrap((static_cast<int64_t>(a) * kFracUnit) / b);
}
inline int FineIndex(uint32_t angle) { return static_cast<int>(angle >> kAngleToFineShift); }

extern const VanillaTables kTables;
inline int32_t FineSine(int index) { return kTables.fine_sine[index]; }
inline int32_t FineCosine(int index) { return kTables.fine_sine[index + kFineAngles / 4]; }
inline int32_t FineTangent(int index) { return kTables.fine_tangent[index]; }
/// The slope lookup's index for num / den (num <= den), as the engine forms it.
int SlopeIndex(uint32_t num, uint32_t den);
/// The angle of the point as seen from the eye at (eye_x, eye_y).
uint32_t PointToAngle(int32_t eye_x, int32_t eye_y, int32_t x, int32_t y);
/// The engine's distance estimate from the eye to the point.
int32_t PointToDistance(int32_t eye_x, int32_t eye_y, int32_t x, int32_t y);

// ---------------------------------------------------------------- map

constexpr uint16_t kLeafBit = 0x8000;

struct ModelSector {
  int32_t floor = 0, ceiling = 0;        ///< fixed point
  int floor_flat = 0, ceiling_flat = 0;  ///< flat identities
  int16_t light = 0;
};
struct ModelSeg {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;  ///< fixed point
  int v1 = 0, v2 = 0;                      ///< vertex numbers, for the frame's angle cache
  uint32_t angle = 0;
  int front = 0;        ///< sector of its sidedef
  int back = -1;        ///< sector behind it, only for lines flagged two-sided
  bool middle = false;  ///< its sidedef has a middle texture
  bool upper = false, lower = false;
};
struct ModelNode {
  int32_t x = 0, y = 0, dx = 0, dy = 0;
  int32_t box[2][4] = {};
  uint16_t child[2] = {};
};
struct ModelSubsector {
  int first_seg = 0, num_segs = 0;
  int sector = 0;
};

struct VanillaMap {
  std::vector<ModelSector> sectors;  ///< the last one may be the engine's stand-in for a missing side
  std::vector<ModelSeg> segs;
  std::vector<ModelSubsector> subsectors;
  std::vector<ModelNode> nodes;
  int sky_flat = -1;
  int num_vertices = 0;
};

/// The side of the partition the point lies on: 0 right (front), 1 left.
int PointOnSide(int32_t x, int32_t y, const ModelNode& node);

// ---------------------------------------------------------------- window

struct Projection {
  int view_width = 320, view_height = 200;
  int detail_shift = 0;
  int32_t center_x = 160, center_y = 100;
  int32_t center_x_frac = 0, center_y_frac = 0;
  int32_t projection = 0;
  uint32_t clip_angle = 0;
  std::vector<int> angle_to_x;       ///< 4096 entries: the column at a view angle
  std::vector<uint32_t> x_to_angle;  ///< view_width + 1 entries: the view angle of a column
};

// ---------------------------------------------------------------- frame

constexpr int kMaxWidth = 320;
constexpr int kColumnWords = (kMaxWidth + 63) / 64;

struct Plane {
  int32_t height = 0;
  int flat = 0, light = 0;
  int min_x = 0, max_x = 0;
  uint64_t marked[kColumnWords] = {};  ///< columns that hold a span of this plane
};
constexpr int kIdentitySlots = 4096;

struct ClipRange {
  int first = 0, last = 0;
};

struct FrameState {
  // The view.
  int32_t view_x = 0, view_y = 0, view_z = 0;
  uint32_t view_angle = 0;
  const VanillaMap* map = nullptr;
  const Projection* window = nullptr;
  // Clip list: the columns closed by solid walls, with the two sentinels.
  std::vector<ClipRange> solid;
  // Entries the engine's list has beyond its live ranges. When a solid wall
  // joins ranges, the engine's removal of the swallowed ones moves one entry
  // more than it needs and sets the list's end one past it, so every such
  // join leaves a dead entry behind the right sentinel. Nothing searches it,
  // but the overflow test after a subsector counts up to the list's end.
  int dead_ranges = 0;
  // Planes in the order made; the first of each identity is found first.
  std::vector<Plane> planes;
  int floor_plane = -1, ceiling_plane = -1;
  // The first plane of each identity, by a hash of the identity: slots hold
  // a plane number or -1; the slots in use are cleared for the next frame.
  std::vector<int> identity_slots = std::vector<int>(kIdentitySlots, -1);
  std::vector<int> slots_in_use;
  // Per-column limits of what is still open above and below, 16-bit as the
  // engine keeps them.
  int16_t floor_clip[kMaxWidth] = {}, ceiling_clip[kMaxWidth] = {};
  // The sector of the subsector being walked and the seg being clipped.
  int front = 0;
  const ModelSeg* seg = nullptr;
  uint32_t seg_angle1 = 0;  ///< global angle of the seg's first vertex
  // The view angle of each vertex, worked out once per frame.
  struct VertexAngle {
    uint32_t frame = 0, angle = 0;
  };
  std::vector<VertexAngle> vertex_angles;
  uint32_t frame_number = 0;
  // The walk's explicit stack.
  std::vector<int> stack;
  ViewCounts counts;
  int64_t event_visplanes = -1, event_solidsegs = -1;  ///< when each was first passed
  int64_t events = 0;
};

/// Clips a wall's columns first..last against the clip list; a solid wall
/// closes them.
void ClipSolidWall(FrameState& frame, int first, int last);
void ClipPassWall(FrameState& frame, int first, int last);
/// Stores the visible piece first..last of the current seg: its marks, its
/// plane checks and its openings.
void StoreWallRange(FrameState& frame, int first, int last);
/// The plane of that identity the frame finds first, made when none exists.
int FindPlane(FrameState& frame, int32_t height, int flat, int light);
/// The plane itself when columns start..stop are free in it, otherwise a new
/// plane of the same identity.
int CheckPlane(FrameState& frame, int plane, int start, int stop);
