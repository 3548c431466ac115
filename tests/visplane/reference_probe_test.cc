// ProbeSeg against a plain reference. The reference evaluates one seg's views
// the slow and obvious way: it walks the node tree itself, keeps its clip
// lines and shadows in simple arrays, and tests every one of them in order,
// with no index, no cache and no culling beyond the box test. ProbeSeg is
// tuned for speed and must still give exactly the same count for every seg
// of generated maps and of real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/run_program.h"
#include "common/wad_builder.h"
#include "level/level.h"
#include "nodes/nodes.h"
#include "shell/shell.h"
#include "test_map.h"
#include "visplane/internal.h"
#include "wad/wad.h"

namespace {

// ---- The reference's own records -------------------------------------------

// A directed line hiding what lies strictly on its left: dx*y - dy*x > cross.
struct HidingLine {
  int64_t dx, dy, cross;
};

// The shadow behind a wall seen from the front: the region on or left of all three lines.
struct WallShadow {
  HidingLine wall_line, start_ray, end_ray;
};

// A plane through the eye and a step's or lintel's edge; a point is seen past
// it when x_coef*x + y_coef*y + z_coef*z - constant > 0. All zero lets everything past.
struct EdgePlane {
  int64_t x_coef, y_coef, z_coef, constant;
};

struct HeightShadow {
  WallShadow lines;
  EdgePlane first_plane, second_plane;
};

// One view and everything the two walks gather in it. All geometry is 64-bit.
struct ReferenceView {
  int64_t view_x = 0, view_y = 0, eye_z = 0;
  int64_t dir_x = 0, dir_y = 0, depth_base = 0;
  double slope_scale = 0;
  uint32_t view_angle = 0;
  std::vector<HidingLine> clip_lines;
  std::vector<WallShadow> wall_shadows;
  std::vector<HeightShadow> height_shadows;
  std::vector<uint8_t> linedef_marks;  // occlusion walk: a linedef already seen from the front
  std::vector<uint8_t> sector_marks;   // counting walk: bit 1 floor counted, bit 2 ceiling counted
  int32_t plane_count = 0;
};

enum class Walk { kOcclusion, kCounting };

constexpr uint8_t kFloor = 1;
constexpr uint8_t kCeiling = 2;

// ---- Map lookups ------------------------------------------------------------

const Vertex& VertexAt(int16_t index) { return level.vertices[static_cast<uint16_t>(index)]; }
const Linedef& LinedefOf(const SegRecord& seg) { return level.linedefs[static_cast<uint16_t>(seg.linedef)]; }

// The sector of a sidedef when both the sidedef and its sector exist, else -1.
int32_t SideSector(int16_t side) {
  if (side < 0 || side >= static_cast<int32_t>(level.sidedefs.size())) return -1;
  const int32_t sector = level.sidedefs[side].sector;
  return IsValidSector(sector) ? sector : -1;
}

// A two-sided linedef whose two sidedefs both lie in valid sectors; any other
// line joins no two sectors.
bool FindLineSectors(const Linedef& line, int32_t& right, int32_t& left) {
  if ((line.flags & kTwoSidedFlag) == 0) return false;
  right = SideSector(line.right_side);
  left = SideSector(line.left_side);
  return right >= 0 && left >= 0;
}

// ---- Setting up a view --------------------------------------------------------

// The two cone lines through the view point, 45 degrees either side of the
// axis (dir_y, -dir_x); the edges stay in view.
void WriteCone(ReferenceView& view) {
  const int64_t a = view.dir_y + view.dir_x, b = view.dir_y - view.dir_x;
  view.clip_lines = {{a, b, a * view.view_y - b * view.view_x}, {-b, a, -b * view.view_y - a * view.view_x}};
}

// The library's SetUpView places the viewer; the occluder arrays and marks are our own.
bool TakeView(const SegRecord& seg, const ViewTurn& turn, ViewProbe& scratch, ReferenceView& view) {
  if (!SetUpView(scratch, seg, turn)) return false;
  view.view_x = scratch.view_x;
  view.view_y = scratch.view_y;
  view.eye_z = scratch.eye_z;
  view.dir_x = scratch.dir_x;
  view.dir_y = scratch.dir_y;
  view.depth_base = scratch.depth_base;
  view.slope_scale = scratch.slope_scale;
  view.view_angle = scratch.view_angle;
  WriteCone(view);
  view.wall_shadows.clear();
  view.height_shadows.clear();
  view.plane_count = 0;
  return true;
}

// ---- Box test and tree walk -----------------------------------------------------

bool HidesPoint(const HidingLine& line, int64_t x, int64_t y) { return line.dx * y - line.dy * x > line.cross; }

// Out of view only when one single line hides all four corners. The box
// fields are top, bottom, left, right; the lines are those standing now.
bool TestBox(const int16_t box[4], const ReferenceView& view) {
  const int64_t top = box[0], bottom = box[1], left = box[2], right = box[3];
  for (const HidingLine& line : view.clip_lines) {
    if (HidesPoint(line, left, top) && HidesPoint(line, right, top) && HidesPoint(line, right, bottom) &&
        HidesPoint(line, left, bottom)) {
      return false;
    }
  }
  return true;
}

void GatherOccluders(uint16_t subsector, ReferenceView& view);
void CountSubsectorPlanes(uint16_t subsector, ReferenceView& view);
void WalkNode(const Node& node, Walk walk, ReferenceView& view);

void WalkChild(const int16_t box[4], const Node* child_node, uint16_t child_subsector, Walk walk, ReferenceView& view) {
  if (!TestBox(box, view)) return;
  if (child_node != nullptr) {
    WalkNode(*child_node, walk, view);
  } else if (walk == Walk::kOcclusion) {
    GatherOccluders(child_subsector, view);
  } else {
    CountSubsectorPlanes(child_subsector, view);
  }
}

// The occlusion walk takes the child on the viewer's side first, the
// counting walk the other one. On the partition line is the right side.
void WalkNode(const Node& node, Walk walk, ReferenceView& view) {
  const bool viewer_left = node.dx * view.view_y - node.dy * view.view_x > node.cross;
  const bool left_first = viewer_left != (walk == Walk::kCounting);
  if (left_first) {
    WalkChild(node.left_box, node.left_node.get(), node.left_child, walk, view);
    WalkChild(node.right_box, node.right_node.get(), node.right_child, walk, view);
  } else {
    WalkChild(node.right_box, node.right_node.get(), node.right_child, walk, view);
    WalkChild(node.left_box, node.left_node.get(), node.left_child, walk, view);
  }
}

// ---- The occlusion visit ------------------------------------------------------

// The whole linedef, oriented like the seg: the seg's own sector on its right.
struct WallEnds {
  int64_t x1, y1, x2, y2, wx, wy;
};

WallEnds TakeWholeWall(const SegRecord& seg) {
  const Linedef& line = LinedefOf(seg);
  const Vertex& a = VertexAt(seg.flip == 0 ? line.start_vertex : line.end_vertex);
  const Vertex& b = VertexAt(seg.flip == 0 ? line.end_vertex : line.start_vertex);
  return {a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y};
}

HidingLine LineAlongWall(const WallEnds& w) { return {w.wx, w.wy, w.wx * w.y1 - w.wy * w.x1}; }

WallShadow CastShadow(const WallEnds& w, const ReferenceView& view) {
  const int64_t vx = view.view_x, vy = view.view_y;
  return {LineAlongWall(w),
          {vx - w.x1, vy - w.y1, (vx - w.x1) * w.y1 - (vy - w.y1) * w.x1},
          {w.x2 - vx, w.y2 - vy, (w.x2 - vx) * w.y2 - (w.y2 - vy) * w.x2}};
}

// A solid wall adds nothing when one line hides both ends, a clip line when
// its ends are hidden by two different lines (it spans the visible width),
// and a wall shadow otherwise.
void AddSolidWall(const WallEnds& w, ReferenceView& view) {
  bool start_outside = false;
  for (const HidingLine& line : view.clip_lines) {
    if (!HidesPoint(line, w.x1, w.y1)) continue;
    if (HidesPoint(line, w.x2, w.y2)) return;
    start_outside = true;
  }
  if (start_outside) {
    for (const HidingLine& line : view.clip_lines) {
      if (HidesPoint(line, w.x2, w.y2)) {
        view.clip_lines.push_back(LineAlongWall(w));
        return;
      }
    }
  }
  view.wall_shadows.push_back(CastShadow(w, view));
}

EdgePlane StepPlane(const WallEnds& w, int64_t t, int64_t floor, const ReferenceView& view) {
  const int64_t e = view.eye_z;
  const int64_t x_coef = (floor - e) * w.wy, y_coef = (e - floor) * w.wx;
  return {x_coef, y_coef, t, t * e + x_coef * view.view_x + y_coef * view.view_y};
}

EdgePlane LintelPlane(const WallEnds& w, int64_t t, int64_t ceiling, const ReferenceView& view) {
  const int64_t e = view.eye_z;
  const int64_t x_coef = (e - ceiling) * w.wy, y_coef = (ceiling - e) * w.wx;
  return {x_coef, y_coef, -t, x_coef * view.view_x + y_coef * view.view_y - t * e};
}

// The far sector's reachable heights decide: a step where its lowest floor
// is above the near one's, a lintel where its highest ceiling is below.
void AddHeightShadow(const WallEnds& w, const SectorEnvelope& near, const SectorEnvelope& far, ReferenceView& view) {
  const bool step = near.lowest_floor < far.lowest_floor;
  const bool lintel = near.highest_ceiling > far.highest_ceiling;
  if (!step && !lintel) return;
  const int64_t t = w.wx * (w.y1 - view.view_y) - w.wy * (w.x1 - view.view_x);
  HeightShadow shadow = {CastShadow(w, view), {0, 0, 0, 0}, {0, 0, 0, 0}};
  if (step) {
    shadow.first_plane = StepPlane(w, t, far.lowest_floor, view);
    if (lintel) shadow.second_plane = LintelPlane(w, t, far.highest_ceiling, view);
  } else {
    shadow.first_plane = LintelPlane(w, t, far.highest_ceiling, view);
  }
  view.height_shadows.push_back(shadow);
}

// A line that does not join two valid sectors occludes like a one-sided wall.
void AddWallOccluder(const SegRecord& seg, const WallEnds& w, ReferenceView& view) {
  int32_t right, left;
  if (!FindLineSectors(LinedefOf(seg), right, left)) {
    AddSolidWall(w, view);
    return;
  }
  const int32_t near = seg.flip == 0 ? right : left;
  const int32_t far = seg.flip == 0 ? left : right;
  if (near == far) return;
  if (envelopes[far].lowest_floor >= envelopes[far].highest_ceiling) {
    AddSolidWall(w, view);  // the far sector can never open
    return;
  }
  AddHeightShadow(w, envelopes[near], envelopes[far], view);
}

void GatherOccluders(uint16_t subsector, ReferenceView& view) {
  const SubsectorRecord& record = level.subsectors[subsector];
  const uint32_t first = static_cast<uint16_t>(record.first_seg);
  for (uint32_t i = first; i < first + static_cast<uint16_t>(record.num_segs); ++i) {
    const SegRecord& seg = level.segs[i];
    const uint16_t linedef = static_cast<uint16_t>(seg.linedef);
    if (view.linedef_marks[linedef] != 0) continue;
    const WallEnds w = TakeWholeWall(seg);
    // Seen edge-on or from behind: no occluder, and the linedef stays unmarked.
    if ((w.x1 - view.view_x) * w.wy >= (w.y1 - view.view_y) * w.wx) continue;
    view.linedef_marks[linedef] = 1;
    AddWallOccluder(seg, w, view);
  }
}

// ---- The visibility test --------------------------------------------------------

// A seg by its own end points.
struct SegEnds {
  int64_t x1, y1, x2, y2, dx, dy;
};

int64_t LineValue(const HidingLine& line, int64_t x, int64_t y) { return line.dx * y - line.dy * x - line.cross; }

bool ClipLineHides(const HidingLine& line, const SegEnds& s) {
  const int64_t v1 = LineValue(line, s.x1, s.y1), v2 = LineValue(line, s.x2, s.y2);
  if (v1 < 0 || v2 < 0) return false;
  if (v1 > 0 || v2 > 0) return true;
  return line.dx * s.dx + line.dy * s.dy < 0;  // on the line: hidden when running against it
}

// Both ends in the shadow, unless the seg lies along one of its lines and
// runs that line's way.
bool InShadow(const WallShadow& shadow, const SegEnds& s) {
  bool inside = true, along_a_line = false;
  for (const HidingLine* line : {&shadow.wall_line, &shadow.start_ray, &shadow.end_ray}) {
    const int64_t v1 = LineValue(*line, s.x1, s.y1), v2 = LineValue(*line, s.x2, s.y2);
    if (v1 < 0 || v2 < 0) inside = false;
    if (v1 == 0 && v2 == 0 && line->dx * s.dx + line->dy * s.dy >= 0) along_a_line = true;
  }
  return inside && !along_a_line;
}

bool SeenPastPlane(const EdgePlane& plane, int64_t z, const SegEnds& s) {
  const int64_t v1 = plane.x_coef * s.x1 + plane.y_coef * s.y1 + plane.z_coef * z - plane.constant;
  const int64_t v2 = plane.x_coef * s.x2 + plane.y_coef * s.y2 + plane.z_coef * z - plane.constant;
  if (v1 > 0 || v2 > 0) return true;
  return v1 == 0 && v2 == 0 && plane.x_coef * s.dy >= plane.y_coef * s.dx;
}

bool SeenPastShadow(const HeightShadow& shadow, int64_t z, const SegEnds& s) {
  return SeenPastPlane(shadow.first_plane, z, s) && SeenPastPlane(shadow.second_plane, z, s);
}

int64_t Depth(const ReferenceView& view, int64_t x, int64_t y) {
  return x * view.dir_y - y * view.dir_x - view.depth_base;
}

bool OutOfVerticalView(int64_t eye, int64_t z, double reach) {
  return static_cast<double>(eye - z) > reach || static_cast<double>(z - eye) > reach;
}

// Bit 1: the sector's floor can be seen along the seg; bit 2: its ceiling.
int32_t FindVisiblePlanes(const SegRecord& seg, const Sector& sector, const ReferenceView& view) {
  const Vertex& a = VertexAt(seg.start);
  const Vertex& b = VertexAt(seg.end);
  const SegEnds s = {a.x, a.y, b.x, b.y, b.x - a.x, b.y - a.y};
  if ((s.x1 - view.view_x) * s.dy >= (s.y1 - view.view_y) * s.dx) return 0;
  const int64_t depth = std::max(Depth(view, s.x1, s.y1), Depth(view, s.x2, s.y2));
  if (depth < 0) return 0;
  const double reach = static_cast<double>(depth) * view.slope_scale;
  bool floor_out = OutOfVerticalView(view.eye_z, sector.floor_height, reach);
  bool ceiling_out = OutOfVerticalView(view.eye_z, sector.ceiling_height, reach);
  if (floor_out && ceiling_out) return 0;
  for (const HidingLine& line : view.clip_lines) {
    if (ClipLineHides(line, s)) return 0;
  }
  for (const WallShadow& shadow : view.wall_shadows) {
    if (InShadow(shadow, s)) return 0;
  }
  for (const HeightShadow& shadow : view.height_shadows) {
    if (!InShadow(shadow.lines, s)) continue;
    if (!floor_out && !SeenPastShadow(shadow, sector.floor_height, s)) {
      if (ceiling_out) return 0;
      floor_out = true;
    }
    if (!ceiling_out && !SeenPastShadow(shadow, sector.ceiling_height, s)) {
      if (floor_out) return 0;
      ceiling_out = true;
    }
  }
  return (floor_out ? 0 : kFloor) | (ceiling_out ? 0 : kCeiling);
}

// ---- The counting visit ---------------------------------------------------------

// The plane kinds of a seg still to count: its line joins two different
// sectors, not both already counted for the kind, whose planes differ.
int32_t WantedPlanes(const SegRecord& seg, const ReferenceView& view, int32_t& right, int32_t& left) {
  if (!FindLineSectors(LinedefOf(seg), right, left) || right == left) return 0;
  int32_t wanted = 3 & ~(view.sector_marks[right] & view.sector_marks[left]);
  if (wanted != 0 && SameLighting(right, left)) {
    if (SameFloor(right, left)) wanted &= ~kFloor;
    if (SameCeiling(right, left)) wanted &= ~kCeiling;
  }
  return wanted;
}

void CountSubsectorPlanes(uint16_t subsector, ReferenceView& view) {
  const SubsectorRecord& record = level.subsectors[subsector];
  const uint32_t first = static_cast<uint16_t>(record.first_seg);
  const uint32_t count = static_cast<uint16_t>(record.num_segs);
  if (count == 0) return;
  // The first seg's side names the sector seen along every seg of the subsector.
  const SegRecord& first_seg = level.segs[first];
  const Linedef& first_line = LinedefOf(first_seg);
  const int32_t seen = SideSector(first_seg.flip == 0 ? first_line.right_side : first_line.left_side);
  if (seen < 0) return;
  for (uint32_t i = first; i < first + count; ++i) {
    const SegRecord& seg = level.segs[i];
    // Only segs running in the half turn clockwise of view_angle can face the viewer.
    if ((static_cast<uint16_t>(seg.angle - view.view_angle) & 0x8000) == 0) continue;
    int32_t right, left;
    int32_t wanted = WantedPlanes(seg, view, right, left);
    if (wanted == 0) continue;
    wanted &= FindVisiblePlanes(seg, level.sectors[seen], view);
    view.sector_marks[right] |= static_cast<uint8_t>(wanted);
    view.sector_marks[left] |= static_cast<uint8_t>(wanted);
    view.plane_count += ((wanted & kFloor) != 0 ? 1 : 0) + ((wanted & kCeiling) != 0 ? 1 : 0);
  }
}

// ---- One seg ----------------------------------------------------------------------

// The plane count of each view (INT32_MIN where the view cannot be set up);
// returns the largest, INT32_MIN when there is none.
int32_t ProbeSegByRules(const Node& root, const SegRecord& seg, ViewProbe& scratch, ReferenceView& view,
                        int32_t (&per_view)[3]) {
  int32_t best = INT32_MIN;
  for (int v = 0; v < 3; ++v) {
    per_view[v] = INT32_MIN;
    if (!TakeView(seg, kViewTurns[v], scratch, view)) continue;
    view.linedef_marks.assign(level.linedefs.size(), 0);
    WalkNode(root, Walk::kOcclusion, view);
    view.sector_marks.assign(level.sectors.size(), 0);
    WalkNode(root, Walk::kCounting, view);
    per_view[v] = view.plane_count;
    best = std::max(best, view.plane_count);
  }
  return best;
}

// ---- The maps ----------------------------------------------------------------------

struct ProbeCase {
  const char* name;
  std::vector<std::string> generator_args;  // empty for a real map
  const char* archive;                      // a real map's archive, else nullptr
  const char* map;                          // a real map's name
  bool visplane_chooser;                    // build the tree with -vp's chooser
  bool damaged;                             // break some sides before building
  size_t stride;                            // probe every stride-th seg
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const char kArchiveDir[] = "/usr/share/games/doom/";

// Map faults the builder warns about and the analysis must survive: every
// seventh sidedef faces a sector that does not exist, and every fifth
// two-sided linedef has lost its left sidedef but keeps its two-sided flag.
void DamageSides() {
  for (size_t i = 0; i < level.sidedefs.size(); i += 7) {
    level.sidedefs[i].sector = static_cast<int16_t>(level.sectors.size());
  }
  size_t two_sided = 0;
  for (Linedef& line : level.linedefs) {
    if (line.left_side != -1 && two_sided++ % 5 == 0) line.left_side = -1;
  }
}

// Loads the map into the level tables and builds its tree as a run does,
// with the console output of the loaders and the builder swallowed.
std::unique_ptr<Node> BuildMapTree(LumpItem& map, const ProbeCase& c) {
  level = LevelData{};
  std::memcpy(level.map_name, map.name, 8);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LoadThings(map.map_lumps);
  LoadLinedefs(map.map_lumps);
  GetVertexes(map.map_lumps);
  LoadSidedefs(map.map_lumps);
  LoadSectors(map.map_lumps);
  if (c.damaged) DamageSides();
  SegList segs = MakeSegs();
  FindExtents(segs);
  sector_marks.assign(level.sectors.size(), 0);
  partition_chooser = c.visplane_chooser ? PickPartitionVisplane : PickPartition;
  std::unique_ptr<Node> root = BuildNode(std::move(segs));
  partition_chooser = PickPartition;
  sector_marks.clear();
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  return root;
}

// The archive holding the case's map: a fresh one from the generator, or a real one.
std::string ArchiveOf(const ProbeCase& c, std::string& temp_dir) {
  if (c.archive != nullptr) return std::string(kArchiveDir) + c.archive;
  temp_dir = MakeTempDir();
  const std::string path = temp_dir + "/generated.wad";
  std::vector<std::string> args = c.generator_args;
  args.insert(args.end(), {"-o", path});
  // The generator is built beside the tests (its own target, kelnor-mapgen).
  const std::string generator = BinaryDirectory() + "/kelnor-mapgen";
  const ProgramResult generated = RunProgram(generator, args);
  EXPECT_EQ(generated.status, 0) << generator << " failed or is missing: " << generated.err;
  return generated.status == 0 ? path : "";
}

LumpItem* FindMap(Archive& archive, const char* wanted) {
  for (LumpItem& item : archive.top_list) {
    if (item.is_map && (wanted == nullptr || LumpNameEquals(item.name, wanted))) return &item;
  }
  return nullptr;
}

std::string DescribeSeg(size_t index, const SegRecord& seg, const int32_t (&per_view)[3]) {
  std::ostringstream text;
  text << "seg " << index << " (linedef " << seg.linedef << ", flip " << seg.flip << "): reference counts by view";
  for (int v = 0; v < 3; ++v) {
    text << " " << (v + 1) << ":";
    if (per_view[v] == INT32_MIN) {
      text << "none";
    } else {
      text << per_view[v];
    }
  }
  return text.str();
}

// The first view whose count is the seg's result, 0 when no view was set up.
int BestView(int32_t best, const int32_t (&per_view)[3]) {
  for (int v = 0; v < 3; ++v) {
    if (per_view[v] != INT32_MIN && per_view[v] == best) return v + 1;
  }
  return 0;
}

class ReferenceProbe : public testing::TestWithParam<ProbeCase> {
 protected:
  void SetUp() override {
    test_map::ResetMap();
    options.noprog = 1;
  }
  void TearDown() override {
    FreeViewProbe(view_probe);
    test_map::ResetMap();
    partition_chooser = PickPartition;
    sector_marks.clear();
  }
};

TEST_P(ReferenceProbe, ProbeSegCountsAsTheRulesGive) {
  const ProbeCase& c = GetParam();
  if (c.archive != nullptr) {
#ifdef KELNOR_SANITIZED
    GTEST_SKIP() << "the reference is too slow for real maps in this build";
#endif
    if (!FileExists(std::string(kArchiveDir) + c.archive)) GTEST_SKIP() << c.archive << " is not installed";
  }
  std::string temp_dir;
  const std::string path = ArchiveOf(c, temp_dir);
  ASSERT_FALSE(path.empty());
  testing::internal::CaptureStdout();
  Archive archive = ReadWad(path.c_str(), false);
  testing::internal::GetCapturedStdout();
  if (!temp_dir.empty()) {
    std::remove(path.c_str());
    std::remove(temp_dir.c_str());
  }
  LumpItem* map = FindMap(archive, c.map);
  ASSERT_NE(map, nullptr) << "no map " << (c.map != nullptr ? c.map : "") << " in " << path;
  const std::unique_ptr<Node> root = BuildMapTree(*map, c);
  ASSERT_NE(root, nullptr);

  // Prepared as the analysis driver prepares it.
  envelopes.assign(level.sectors.size(), SectorEnvelope{});
  BuildSectorEnvelopes();
  InitViewProbe(view_probe);
  ViewProbe scratch;  // SetUpView's own fields only; never walked
  ReferenceView view;
  size_t probed = 0;
  for (size_t i = 0; i < level.segs.size(); i += c.stride) {
    const SegRecord& seg = level.segs[i];
    int32_t per_view[3];
    const int32_t expected = ProbeSegByRules(*root, seg, scratch, view, per_view);
    const int32_t actual = ProbeSeg(*root, seg, view_probe);
    ASSERT_EQ(actual, expected) << DescribeSeg(i, seg, per_view) << "; the reference's result comes from view "
                                << BestView(expected, per_view) << "; ProbeSeg gave " << actual;
    ++probed;
  }
  EXPECT_GT(probed, 0u);
}

ProbeCase Generated(const char* name, const char* seed, const char* lines, const char* shape,
                    bool visplane_chooser = false, bool damaged = false) {
  return {name, {"--seed", seed, "--lines", lines, "--shape", shape}, nullptr, nullptr, visplane_chooser, damaged, 1};
}

// Small enough for a few seconds under the sanitizers, every seg probed.
INSTANTIATE_TEST_SUITE_P(Generated, ReferenceProbe,
                         testing::Values(Generated("Rooms300Seed1", "1", "300", "rooms"),
                                         Generated("Rooms300Seed2", "2", "300", "rooms"),
                                         Generated("Turned300Seed3", "3", "300", "turned"),
                                         Generated("Turned300Seed4", "4", "300", "turned"),
                                         Generated("Tiled300Seed5", "5", "300", "tiled"),
                                         Generated("Tiled300Seed6", "6", "300", "tiled"),
                                         Generated("Rooms300Seed7VisplaneChooser", "7", "300", "rooms", true),
                                         Generated("Turned300Seed8VisplaneChooser", "8", "300", "turned", true),
                                         Generated("Rooms300Seed9DamagedSides", "9", "300", "rooms", false, true),
                                         Generated("Turned300Seed10DamagedSides", "10", "300", "turned", true, true)),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

ProbeCase Real(const char* name, const char* archive, const char* map, size_t stride, bool visplane_chooser = false) {
  return {name, {}, archive, map, visplane_chooser, false, stride};
}

// Real maps nobody here wrote, with their doors, lifts, stairs and odd
// corners: the largest of each archive, some with the most planes in view,
// and two whose trees come from -vp's chooser. The reference tests every
// occluder for every seg, and its time per seg grows with the map, so the
// largest maps are probed at a stride over their segs to keep the whole test
// near a minute in the Release build.
INSTANTIATE_TEST_SUITE_P(Freedoom, ReferenceProbe,
                         testing::Values(Real("Freedoom2Map12EveryEighthSeg", "freedoom2.wad", "MAP12", 8),
                                         Real("Freedoom2Map25EverySecondSeg", "freedoom2.wad", "MAP25", 2),
                                         Real("Freedoom2Map08", "freedoom2.wad", "MAP08", 1),
                                         Real("Freedoom2Map10VisplaneChooser", "freedoom2.wad", "MAP10", 1, true),
                                         Real("Freedoom1E1M5EveryFourthSeg", "freedoom1.wad", "E1M5", 4),
                                         Real("Freedoom1E2M4", "freedoom1.wad", "E2M4", 1),
                                         Real("Freedoom1E4M6VisplaneChooser", "freedoom1.wad", "E4M6", 1, true)),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

}  // namespace
