// Visplanes: a floor or ceiling of one identity (height, flat, light) over a
// run of columns, each column holding at most one span. Asking for an
// identity gives the first plane of it ever made in the frame; a wall that
// marks columns the plane already holds splits off a new plane. Every plane
// made counts against the engine's 128, whatever it ends up holding.
#include <cstring>

#include "model.h"

namespace {

int MakePlane(FrameState& frame, int32_t height, int flat, int light, int min_x, int max_x) {
  Plane plane;
  plane.height = height;
  plane.flat = flat;
  plane.light = light;
  plane.min_x = min_x;
  plane.max_x = max_x;
  frame.planes.push_back(plane);
  int count = static_cast<int>(frame.planes.size());
  if (count > kMaxVisplanes && frame.event_visplanes < 0) {
    frame.event_visplanes = frame.events++;
  }
  return count - 1;
}

// Whether any column first..last holds a span of the plane.
bool HasMarkedColumn(const Plane& plane, int first, int last) {
  for (int word = first >> 6; word <= last >> 6; ++word) {
    uint64_t bits = plane.marked[word];
    int low = word * 64, high = low + 63;
    if (first > low) bits &= ~0ull << (first - low);
    if (last < high) bits &= ~0ull >> (high - last);
    if (bits) return true;
  }
  return false;
}

}  // namespace

int FindPlane(FrameState& frame, int32_t height, int flat, int light) {
  // All skies are one plane.
  if (flat == frame.map->sky_flat) {
    height = 0;
    light = 0;
  }
  // A frame with very many identities (only damaged or freak maps) falls
  // back to the plain search, which gives the same first plane.
  if (frame.slots_in_use.size() * 2 >= kIdentitySlots) {
    int count = static_cast<int>(frame.planes.size());
    for (int i = 0; i < count; ++i) {
      const Plane& plane = frame.planes[i];
      if (plane.height == height && plane.flat == flat && plane.light == light) return i;
    }
    return MakePlane(frame, height, flat, light, kMaxWidth, -1);
  }
  uint32_t hash = static_cast<uint32_t>(height) * 0x9e3779b1u ^ static_cast<uint32_t>(flat) * 0x85ebca77u ^
                  static_cast<uint32_t>(light) * 0xc2b2ae3du;
  hash ^= hash >> 15;
  for (uint32_t slot = hash & (kIdentitySlots - 1);; slot = (slot + 1) & (kIdentitySlots - 1)) {
    int index = frame.identity_slots[slot];
    if (index < 0) {
      index = MakePlane(frame, height, flat, light, kMaxWidth, -1);
      frame.identity_slots[slot] = index;
      frame.slots_in_use.push_back(static_cast<int>(slot));
      return index;
    }
    const Plane& plane = frame.planes[index];
    if (plane.height == height && plane.flat == flat && plane.light == light) return index;
  }
}

int CheckPlane(FrameState& frame, int index, int start, int stop) {
  Plane& plane = frame.planes[index];
  int inter_low = start < plane.min_x ? plane.min_x : start;
  int inter_high = stop > plane.max_x ? plane.max_x : stop;
  if (inter_low > inter_high || !HasMarkedColumn(plane, inter_low, inter_high)) {
    if (start < plane.min_x) plane.min_x = start;
    if (stop > plane.max_x) plane.max_x = stop;
    return index;
  }
  return MakePlane(frame, plane.height, plane.flat, plane.light, start, stop);
}
