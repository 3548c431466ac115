// The original engine's renderer, walked without drawing: for one view it
// counts what the frame uses of the engine's fixed tables (visplanes, clip
// ranges, wall ranges, openings) exactly as the engine's own arithmetic would,
// in 16.16 fixed point with 32-bit angles and the engine's lookup tables.
// It knows nothing of the builder; a caller hands it the map's records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------- input

/// A map's records as they are stored in its lumps (names as 8 raw bytes).
/// The numbers that name other records are 32 bits wide, so that a caller
/// can hand them over as the original engine reads them (16 bits, signed:
/// 32,768 and above are negative) or as limit-removing engines do
/// (unsigned); the model checks each against what the map holds.
struct VanillaLine {
  int32_t v1 = 0, v2 = 0;                   ///< vertex numbers
  uint16_t flags = 0;                       ///< bit 0 blocks the player, bit 2 two-sided
  int32_t right_side = -1, left_side = -1;  ///< sidedef numbers, -1 for none
};
struct VanillaSide {
  char upper[8] = {}, lower[8] = {}, middle[8] = {};  ///< texture names
  int32_t sector = 0;
};
struct VanillaSector {
  int16_t floor = 0, ceiling = 0;  ///< heights in map units
  char floor_flat[8] = {}, ceiling_flat[8] = {};
  int16_t light = 0;  ///< raw light level
};
struct VanillaSeg {
  int32_t v1 = 0, v2 = 0;
  uint16_t angle = 0;  ///< 65536ths of a turn
  int32_t line = 0;
  int16_t side = 0;  ///< 0: the line's right sidedef, 1: its left
};
struct VanillaSubsector {
  int32_t num_segs = 0, first_seg = 0;
};
struct VanillaThing {
  int16_t x = 0, y = 0;
  int16_t angle = 0;  ///< degrees
  int16_t type = 0;
};
struct VanillaNode {
  int16_t x = 0, y = 0, dx = 0, dy = 0;  ///< partition line
  int16_t box[2][4] = {};                ///< right and left child: top, bottom, left, right
  uint16_t child[2] = {};                ///< bit 15 set: a subsector
};
struct VanillaMapRecords {
  std::vector<int16_t> vertex_x, vertex_y;
  std::vector<VanillaLine> lines;
  std::vector<VanillaSide> sides;
  std::vector<VanillaSector> sectors;
  std::vector<VanillaSeg> segs;
  std::vector<VanillaSubsector> subsectors;
  std::vector<VanillaNode> nodes;
  std::vector<VanillaThing> things;  ///< only a scan of the whole map reads them: the views from player starts
};

/// Where the engine looks up texture and flat names: every lump name of the
/// archives in load order (the base game first), and the texture lists.
struct VanillaResources {
  std::vector<std::string> lump_names;     ///< upper case, in load order
  std::vector<std::string> texture_names;  ///< TEXTURE1 then TEXTURE2, upper case
  bool have_textures = false;              ///< a TEXTURE1 was found: names can be checked
  bool have_flats = false;                 ///< an F_START was found: flat names can be checked
};
/// Reads the texture names of a TEXTURE1 or TEXTURE2 lump onto `names`;
/// false with a reason when the lump is damaged.
bool ReadTextureNames(const std::vector<uint8_t>& lump, const char* lump_name, std::vector<std::string>& names,
                      std::string& error);

// ---------------------------------------------------------------- map

struct VanillaMap;
struct VanillaMapDeleter {
  void operator()(VanillaMap* map) const;
};
using VanillaMapPtr = std::unique_ptr<VanillaMap, VanillaMapDeleter>;

/// Loads a map as the engine would at level start: resolves texture and flat
/// names (a name the archives lack stops the engine there) and checks every
/// index the renderer follows. Returns null with the reason otherwise.
VanillaMapPtr LoadVanillaMap(const VanillaMapRecords& records, const VanillaResources& resources, std::string& error);

/// The sector that a point lies in, found through the tree as the engine
/// finds the player's; coordinates in 16.16 fixed point.
int FindPointSector(const VanillaMap& map, int32_t x, int32_t y);
/// The number of the subsector that point lies in.
int FindPointSubsector(const VanillaMap& map, int32_t x, int32_t y);
/// The subsector of that point and whether the point lies on the inner side
/// of (or on) every seg of it, i.e. inside the map rather than in the void.
bool IsPointInsideMap(const VanillaMap& map, int32_t x, int32_t y);

// ---------------------------------------------------------------- views

/// The engine's limits.
constexpr int kMaxVisplanes = 128;
constexpr int kMaxSolidsegs = 32;
constexpr int kMaxDrawsegs = 256;
constexpr int kMaxOpenings = 320 * 64;

/// The window: screen size 3 to 11 (11 is the full 320 x 200 view) and detail.
struct ViewWindow {
  int screen_size = 11;
  bool low_detail = false;
};
/// The screen geometry of a window, made once and shared by every view.
struct Projection;
struct ProjectionDeleter {
  void operator()(Projection* projection) const;
};
using ProjectionPtr = std::unique_ptr<Projection, ProjectionDeleter>;
ProjectionPtr MakeProjection(const ViewWindow& window);

/// Where the eye is: 16.16 fixed point and a 32-bit angle (0 east).
struct ViewPoint {
  int32_t x = 0, y = 0, z = 0;
  uint32_t angle = 0;
};

/// The first fatal limit a frame passes, in the order the engine meets them.
enum class Verdict { kOk, kVisplanes, kSolidsegs, kOpenings };
const char* VerdictName(Verdict verdict);

/// What one frame used.
struct ViewCounts {
  int visplanes = 0;  ///< planes the frame needed (beyond the limit too)
  int drawsegs = 0;   ///< wall ranges wanted (beyond the cap too)
  int openings = 0;   ///< opening entries used
  int solidsegs = 0;  ///< the most clip-list entries after a subsector, dead ones included, as the engine counts
  Verdict verdict = Verdict::kOk;
};

/// Scratch of one frame, reused from view to view; one per thread.
struct FrameState;
struct FrameStateDeleter {
  void operator()(FrameState* frame) const;
};
using FrameStatePtr = std::unique_ptr<FrameState, FrameStateDeleter>;
FrameStatePtr MakeFrameState();

/// Walks one frame from the view point.
ViewCounts RenderView(const VanillaMap& map, const Projection& projection, const ViewPoint& view, FrameState& frame);

// ---------------------------------------------------------------- tables

/// The engine's lookup tables, made by formula at start-up.
struct VanillaTables {
  std::vector<int32_t> fine_sine;      ///< 10240 entries: sine of (i + 0.5) fine angles
  std::vector<int32_t> fine_tangent;   ///< 4096 entries: tangent of (i - 2048 + 0.5) fine angles
  std::vector<uint32_t> tan_to_angle;  ///< 2049 entries: angle whose tangent is i / 2048
};
const VanillaTables& GetVanillaTables();
