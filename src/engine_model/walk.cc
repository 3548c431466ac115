// The frame's walk: the tree front to back from the eye, each subsector's
// planes asked for and its segs clipped against the columns that solid walls
// have closed, and a subtree skipped when its box shows no open column.
#include "model.h"

namespace {

// Clips the view-relative angles of a line's or a box's ends to the field
// of view: false when what they span lies wholly outside it.
bool ClipToField(uint32_t clip, uint32_t span, uint32_t& angle1, uint32_t& angle2) {
  uint32_t tspan = angle1 + clip;
  if (tspan > 2 * clip) {
    tspan -= 2 * clip;
    if (tspan >= span) return false;
    angle1 = clip;
  }
  tspan = clip - angle2;
  if (tspan > 2 * clip) {
    tspan -= 2 * clip;
    if (tspan >= span) return false;
    angle2 = 0u - clip;
  }
  return true;
}

// The view angles of a line's two ends turned into the window's columns:
// false when the line is seen from behind, lies outside the field of view,
// or covers no column. The engine's test for a subtree's box is the same.
bool ProjectAngles(const FrameState& frame, uint32_t angle1, uint32_t angle2, int& x1, int& x2) {
  uint32_t clip = frame.window->clip_angle;
  uint32_t span = angle1 - angle2;
  if (span >= kAng180) return false;
  angle1 -= frame.view_angle;
  angle2 -= frame.view_angle;
  if (!ClipToField(clip, span, angle1, angle2)) return false;
  x1 = frame.window->angle_to_x[FineIndex(angle1 + kAng90)];
  x2 = frame.window->angle_to_x[FineIndex(angle2 + kAng90)];
  return x1 != x2;
}

uint32_t GetVertexAngle(FrameState& frame, int vertex, int32_t x, int32_t y) {
  FrameState::VertexAngle& cached = frame.vertex_angles[vertex];
  if (cached.frame != frame.frame_number) {
    cached.frame = frame.frame_number;
    cached.angle = PointToAngle(frame.view_x, frame.view_y, x, y);
  }
  return cached.angle;
}

void AddLine(FrameState& frame, const ModelSeg& seg) {
  frame.seg = &seg;
  uint32_t angle1 = GetVertexAngle(frame, seg.v1, seg.x1, seg.y1);
  uint32_t angle2 = GetVertexAngle(frame, seg.v2, seg.x2, seg.y2);
  frame.seg_angle1 = angle1;
  int x1, x2;
  if (!ProjectAngles(frame, angle1, angle2, x1, x2)) return;
  if (seg.back < 0) return ClipSolidWall(frame, x1, x2 - 1);
  const ModelSector& front = frame.map->sectors[frame.front];
  const ModelSector& back = frame.map->sectors[seg.back];
  // A closed door hides all behind it.
  if (back.ceiling <= front.floor || back.floor >= front.ceiling) return ClipSolidWall(frame, x1, x2 - 1);
  // A window.
  if (back.ceiling != front.ceiling || back.floor != front.floor) return ClipPassWall(frame, x1, x2 - 1);
  // Same planes, same light, nothing in the middle: a line the renderer
  // passes over (triggers and the like).
  if (back.ceiling_flat == front.ceiling_flat && back.floor_flat == front.floor_flat && back.light == front.light &&
      !seg.middle) {
    return;
  }
  ClipPassWall(frame, x1, x2 - 1);
}

// The two corners of the box that bound it as seen from the eye, taken by
// where the eye is against the box's columns and rows (0 before, 1 within,
// 2 after), the one on the left first. The box is {top, bottom, left, right}.
bool FindBoxCorners(const FrameState& frame, const int32_t* box, int32_t corners[4]) {
  enum { kTop, kBottom, kLeft, kRight };
  int column = frame.view_x <= box[kLeft] ? 0 : frame.view_x < box[kRight] ? 1 : 2;
  int row = frame.view_y >= box[kTop] ? 0 : frame.view_y > box[kBottom] ? 1 : 2;
  static const int kCorner[3][3][4] = {
      {{kRight, kTop, kLeft, kBottom}, {kRight, kTop, kLeft, kTop}, {kRight, kBottom, kLeft, kTop}},
      {{kLeft, kTop, kLeft, kBottom}, {0, 0, 0, 0}, {kRight, kBottom, kRight, kTop}},
      {{kLeft, kTop, kRight, kBottom}, {kLeft, kBottom, kRight, kBottom}, {kLeft, kBottom, kRight, kTop}},
  };
  if (row == 1 && column == 1) return false;
  for (int k = 0; k < 4; ++k) {
    corners[k] = box[kCorner[row][column][k]];
  }
  return true;
}

// Whether some part of the box may show. Its columns are taken one short on
// the right before the clip list is searched, as the engine does.
bool CanBoxShow(const FrameState& frame, const int32_t* box) {
  int32_t c[4];
  if (!FindBoxCorners(frame, box, c)) return true;
  uint32_t clip = frame.window->clip_angle;
  uint32_t angle1 = PointToAngle(frame.view_x, frame.view_y, c[0], c[1]) - frame.view_angle;
  uint32_t angle2 = PointToAngle(frame.view_x, frame.view_y, c[2], c[3]) - frame.view_angle;
  uint32_t span = angle1 - angle2;
  // The eye on the box's edge.
  if (span >= kAng180) return true;
  if (!ClipToField(clip, span, angle1, angle2)) return false;
  int sx1 = frame.window->angle_to_x[FineIndex(angle1 + kAng90)];
  int sx2 = frame.window->angle_to_x[FineIndex(angle2 + kAng90)];
  if (sx1 == sx2) return false;
  --sx2;
  size_t i = 0;
  while (frame.solid[i].last < sx2) {
    ++i;
  }
  return !(sx1 >= frame.solid[i].first && sx2 <= frame.solid[i].last);
}

void WalkSubsector(FrameState& frame, int index) {
  const ModelSubsector& sub = frame.map->subsectors[index];
  frame.front = sub.sector;
  const ModelSector& sector = frame.map->sectors[sub.sector];
  frame.floor_plane = -1;
  frame.ceiling_plane = -1;
  if (sector.floor < frame.view_z) {
    frame.floor_plane = FindPlane(frame, sector.floor, sector.floor_flat, sector.light);
  }
  if (sector.ceiling > frame.view_z || sector.ceiling_flat == frame.map->sky_flat) {
    frame.ceiling_plane = FindPlane(frame, sector.ceiling, sector.ceiling_flat, sector.light);
  }
  for (int i = 0; i < sub.num_segs; ++i) {
    AddLine(frame, frame.map->segs[sub.first_seg + i]);
  }
  // As the engine counts them: the live ranges and the dead entries that
  // joins left behind (see FrameState::dead_ranges).
  int in_use = static_cast<int>(frame.solid.size()) + frame.dead_ranges;
  if (in_use > frame.counts.solidsegs) frame.counts.solidsegs = in_use;
  if (in_use > kMaxSolidsegs && frame.event_solidsegs < 0) {
    frame.event_solidsegs = frame.events++;
  }
}

// Front child first, then the back child if its box may show; kept on an
// explicit stack. An entry is a node to walk, or (negative) the back child
// still to try of a node walked: ~(2 * node + side the eye is on).
void WalkTree(FrameState& frame) {
  const VanillaMap& map = *frame.map;
  if (map.nodes.empty()) return WalkSubsector(frame, 0);
  std::vector<int>& stack = frame.stack;
  stack.clear();
  stack.push_back(static_cast<int>(map.nodes.size()) - 1);
  while (!stack.empty()) {
    int item = stack.back();
    stack.pop_back();
    uint16_t child;
    if (item < 0) {
      const ModelNode& node = map.nodes[~item >> 1];
      int back = (~item & 1) ^ 1;
      if (!CanBoxShow(frame, node.box[back])) continue;
      child = node.child[back];
    } else {
      const ModelNode& node = map.nodes[item];
      int side = PointOnSide(frame.view_x, frame.view_y, node);
      stack.push_back(~(2 * item + side));
      child = node.child[side];
    }
    if (child & kLeafBit) {
      WalkSubsector(frame, child & ~kLeafBit);
    } else {
      stack.push_back(child);
    }
  }
}

// Sets the frame up for a view: the clip list holds only its two sentinels,
// no plane and no identity is known, every column is open, and the vertex
// angles of the last frame go stale.
void StartFrame(const VanillaMap& map, const Projection& projection, const ViewPoint& view, FrameState& frame) {
  frame.map = &map;
  frame.window = &projection;
  frame.view_x = view.x;
  frame.view_y = view.y;
  frame.view_z = view.z;
  frame.view_angle = view.angle;
  frame.solid.clear();
  frame.solid.push_back({-0x7fffffff, -1});
  frame.solid.push_back({projection.view_width, 0x7fffffff});
  frame.dead_ranges = 0;
  frame.planes.clear();
  for (int slot : frame.slots_in_use) {
    frame.identity_slots[slot] = -1;
  }
  frame.slots_in_use.clear();
  for (int x = 0; x < projection.view_width; ++x) {
    frame.floor_clip[x] = static_cast<int16_t>(projection.view_height);
    frame.ceiling_clip[x] = -1;
  }
  frame.counts = ViewCounts();
  if (frame.vertex_angles.size() != static_cast<size_t>(map.num_vertices) || frame.frame_number == UINT32_MAX) {
    frame.vertex_angles.assign(map.num_vertices, {});
    frame.frame_number = 0;
  }
  ++frame.frame_number;
  frame.event_visplanes = frame.event_solidsegs = -1;
  frame.events = 0;
}

// The fatal limit the engine meets first: of visplanes and solidsegs the one
// passed earlier in the walk, the openings only at the end of the frame.
Verdict FindVerdict(const FrameState& frame) {
  if (frame.event_visplanes >= 0 && (frame.event_solidsegs < 0 || frame.event_visplanes < frame.event_solidsegs)) {
    return Verdict::kVisplanes;
  }
  if (frame.event_solidsegs >= 0) return Verdict::kSolidsegs;
  if (frame.counts.openings > kMaxOpenings) return Verdict::kOpenings;
  return Verdict::kOk;
}

}  // namespace

void FrameStateDeleter::operator()(FrameState* frame) const { delete frame; }

FrameStatePtr MakeFrameState() { return FrameStatePtr(new FrameState); }

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kVisplanes:
      return "visplanes";
    case Verdict::kSolidsegs:
      return "solidsegs";
    case Verdict::kOpenings:
      return "openings";
    case Verdict::kOk:
      break;
  }
  return "ok";
}

ViewCounts RenderView(const VanillaMap& map, const Projection& projection, const ViewPoint& view, FrameState& frame) {
  StartFrame(map, projection, view, frame);
  WalkTree(frame);
  frame.counts.visplanes = static_cast<int>(frame.planes.size());
  frame.counts.verdict = FindVerdict(frame);
  return frame.counts;
}
