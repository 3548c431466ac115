// kelnor-check: judges the built lumps of every map of an archive by their
// geometry alone. Of the builder's code it shares only the record formats
// and their codecs, the byte order and the thread pool, none of the rooms
// that build a map, so that a fault in the building cannot hide itself here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine_model/engine_model.h"
#include "engine_scan/engine_scan.h"
#include "records/records.h"

// ---------------------------------------------------------------- archive

/// One lump of a map, as found in the archive.
struct MapLump {
  std::string name;
  std::span<const uint8_t> bytes;  ///< a view into the archive's bytes
  bool complete = true;            ///< false when the directory points past the end of the file
};

/// A map marker and the map lumps that follow it.
struct MapLumps {
  std::string name;
  std::vector<MapLump> lumps;  ///< the first lump of each name, in archive order
  /// The archive's bytes, read once and shared by every map: the lumps are
  /// views into them, so a directory naming the same bytes many times costs
  /// nothing more.
  std::shared_ptr<const std::vector<uint8_t>> file;
  /// Why the map is not judged (a text or Hexen map), or empty.
  std::string skipped;
  /// The lump of that name, or nullptr.
  const MapLump* Find(const char* lump_name) const;
};

/// One record of an archive's directory.
struct DirectoryRecord {
  const char* name;  ///< the eight name bytes as stored
  uint64_t pos = 0, size = 0;
};
/// The one reading of archive bytes both the check and the scan use: false
/// with a reason when they are no WAD archive or its directory runs past
/// their end; otherwise visit(record) for every directory record in order,
/// until one returns false (having set the reason), which is then returned.
bool VisitArchiveDirectory(const std::vector<uint8_t>& file, const std::string& path, std::string& error,
                           const std::function<bool(const DirectoryRecord&)>& visit);
/// The bytes of an archive file as far as its directory names the lumps
/// that the checks read (map lumps and texture lists), and no further: a huge sparse file or an endless
/// device costs no more than the archive it starts with. False with a reason
/// for a directory or a file that cannot be read.
bool ReadArchiveFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
/// Reads the archive's directory and collects its maps: a marker followed by
/// the lumps THINGS, LINEDEFS, SIDEDEFS, VERTEXES, SEGS, SSECTORS, NODES,
/// SECTORS, REJECT and BLOCKMAP in any order, up to the first other lump.
/// A marker followed by TEXTMAP, or a map followed by BEHAVIOR, is kept as a
/// skipped map with the reason.
/// Returns false with a reason when the file is not a readable archive.
bool ReadArchiveMaps(const std::string& path, std::vector<MapLumps>& maps, std::string& error);
/// The same for archive bytes already in memory; path names them in errors.
bool ReadArchiveBytes(std::shared_ptr<const std::vector<uint8_t>> file, const std::string& path,
                      std::vector<MapLumps>& maps, std::string& error);

// ---------------------------------------------------------------- tolerances

// Split vertices are truncated to whole units, so a cut lands up to 1.42
// units from the true crossing. A piece whose truncated cut point landed just
// across the partition line crosses that line again and is cut again when the
// same line partitions a deeper node, and every such cut moves the new vertex
// further along the partition, away from the linedef: tens of units after
// many levels. That is how integer vertices behave, so a split vertex (one
// that ends no linedef) off its linedef is imprecision at any distance,
// reported with its size; under kVertexOnLine it counts as on the line. A
// seg that ends on a vertex of a linedef lying off its own linedef uses the
// wrong vertex: beyond kVertexDriftLimit that is a fault.
constexpr double kVertexOnLine = 1.0;
constexpr double kVertexDriftLimit = 4.0;
// A builder that takes every cut on the whole linedef and rounds it to the
// nearest unit leaves each split vertex at most half a unit off in x and in
// y, sqrt(0.5) = 0.707 units from the linedef. Under --strict a split vertex
// further off is a fault of the builder, and every split vertex off its
// linedef at all is measured.
constexpr double kStrictVertexLimit = 0.71;
// A seg that crosses a partition line within a unit of its start (by the
// truncated distance, so under two real units) goes whole to one side, and a
// cut vertex can land a unit and a half past the line. Up to kSideLimit units
// on the wrong side of a partition, or on the left of another seg of the same
// subsector, is imprecision; more is a fault, unless the end is a split
// vertex that drifted off its linedef: it then lies past the line by up to
// its drift and the usual kSideLimit.
constexpr double kSideLimit = 3.0;
// Convexity: the part of a seg on another seg's left may be this long without
// being reported at all.
constexpr double kConvexFine = 1.0;
// Pieces of one sidedef share their cut vertices, so their projections onto
// the linedef meet exactly; a gap or overlap of this much is a fault.
constexpr double kCoverageSlack = 1.0;
// Recorded offsets are truncated distances; other builders may round or
// measure along the linedef.
constexpr double kOffsetSlack = 2.0;
// Angles, in 65536ths of a turn: truncation against rounding and small
// differences of the arc tangent are fine; up to a degree off is reported
// as imprecision, more as a fault, since the engine draws the wall by it.
constexpr double kAngleSlack = 16;
constexpr double kAngleLimit = 65536.0 / 360;
// Points for the sector test lie kPointOffset inside the sidedef's sector,
// beside the middle of the part of the linedef that the seg covers (the wall
// itself, not the seg, which may have drifted off it), or halfway to the next
// line in front where the sector is thinner (kPointReach bounds that look).
// A wrong point is tried again kPointRetryOffset in, to tell a sliver beside
// a wall, which truncated vertices make, from a subsector that really spans
// two sectors; where the sector is too thin for the retry, a wrong point is
// taken as the sliver. A wrong point in the strip between a drifted seg (one
// of the subsector it landed in, or the one it was placed beside) and that
// seg's linedef, widened by kDriftReach for the truncation of the vertices,
// lies where the drifted seg moved the subsectors' common wall: imprecision
// too.
constexpr double kPointOffset = 1.0;
constexpr double kPointRetryOffset = 2.0;
constexpr double kPointReach = 64.0;
constexpr double kDriftReach = 1.5;
// A seg whose middle another line passes within this distance of gets no
// point: there is no room in front of it that surely is its sector.
constexpr double kPointRoom = 1.0 / 64;

// ---------------------------------------------------------------- options

/// How the checks judge what they find.
struct CheckOptions {
  /// The archive was built with cuts rounded to the nearest unit on their
  /// linedef: split vertices are held to kStrictVertexLimit.
  bool strict = false;
};

// ---------------------------------------------------------------- map data

/// The decoded records of one map and what the format check found usable.
struct MapData {
  std::vector<Linedef> linedefs;
  std::vector<Sidedef> sidedefs;
  std::vector<Vertex> vertices;
  std::vector<Sector> sectors;
  std::vector<SegRecord> segs;
  std::vector<SubsectorRecord> subsectors;
  std::vector<NodeRecord> nodes;
  std::span<const uint8_t> blockmap;  ///< a view into the archive's bytes
  bool has_blockmap = false;
  std::vector<bool> linedef_ok;       ///< vertices in range and a length
  std::vector<bool> split_vertex;     ///< no linedef starts or ends on the vertex
  std::vector<bool> seg_ok;           ///< every index in range, on an existing side
  std::vector<bool> subsector_ok;     ///< a non-empty seg range inside SEGS
  std::vector<bool> subsector_alone;  ///< usable, and none of its segs is in another subsector
  bool tree_ok = false;               ///< children in range and post-order: safe to walk
  /// NODES holds extended nodes (XNOD or ZNOD): the segs, subsectors, nodes
  /// and split vertices above come from it, and only limit-removing engines
  /// load the map.
  bool extended_nodes = false;
};

/// A record's index field as an int: the unsigned number it is (SEGS and
/// SSECTORS hold 16 bits, extended nodes 32), numbers past the int range
/// held at INT_MAX, which lies past every table.
inline int Index(uint32_t field) { return field > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(field); }
/// The sidedef number of a linedef side, or -1 for none.
inline int SideIndex(uint16_t field) { return field == kNoSidedef ? -1 : field; }
/// The sidedef a seg lies on (the linedef must be valid).
int SegSidedef(const MapData& map, const SegRecord& seg);
/// The sector a seg faces, or -1 when its sidedef names no sector of the map.
int SegSector(const MapData& map, const SegRecord& seg);
/// The sector of a subsector: that of its first seg, or -1.
int SubsectorSector(const MapData& map, int subsector);
/// How far a usable seg's end has drifted off its linedef: the distance for
/// a split vertex a unit or more off, otherwise 0.
double EndDrift(const MapData& map, const SegRecord& seg, uint32_t vertex);
/// The larger drift of a usable seg's two ends.
double SegDrift(const MapData& map, const SegRecord& seg);

/// The engine's side test of a point in 16.16 fixed point against a node's
/// partition: 0 for the right (front) child, 1 for the left. Its
/// differences wrap in 32 bits, so a point 32,768 units or more from the
/// partition's origin along an axis may land on the wrong side.
int EnginePointOnSide(int32_t x, int32_t y, const NodeRecord& node);
/// The first linedef that a short ray meets.
struct RayHit {
  bool hit = false;
  double distance = 0;  ///< from the ray's start
  int linedef = -1;
  int facing_side = -1;      ///< the sidedef on the ray's side of that linedef, or -1
  int64_t lines_tested = 0;  ///< the linedefs the ray was tested against, for the work bound
};
/// The map's records in the engine model's form, numbers read as given.
VanillaMapRecords VanillaRecordsOf(const MapData& map, NumberReading reading);
/// Casts a ray from (x, y) along the unit direction (ux, uy) for at most
/// `length` units, past every linedef but `skip`.
RayHit CastRay(const MapData& map, const VanillaMapRecords& records, const LineGrid& grid, double x, double y,
               double ux, double uy, double length, int skip);

// ---------------------------------------------------------------- report

/// What the engine does with a fault, from the way it loads and draws a map:
/// - minor: it skips the thing or errs by at most a few units, which no
///   player sees or feels (a seg of zero length is never drawn, a node no
///   path reaches is never visited, a subsector a few units concave draws its
///   walls in the wrong order in a few columns from a few spots);
/// - visible: it plays the map but draws, clips or moves wrongly where the
///   fault is (a wall missing or misplaced, a texture shifted, a thing at the
///   wrong height, a wall a player walks through);
/// - fatal: it stops with an error, crashes, or reads past the map's data.
enum class Severity { kMinor, kVisible, kFatal };
/// The severity of a fault of that kind; size, where the kind has one, is
/// how far off it is in map units.
Severity FaultSeverity(const std::string& kind, double size);
/// How far a seg end may lie left of another seg of its subsector, or past
/// an ancestor's partition, and a seg's offset miss its start, before the
/// engine's error shows: less than a player's radius (a texture shift of a
/// few pixels for the offset).
constexpr double kMinorSideLimit = 16.0;
constexpr double kMinorOffsetLimit = 4.0;

/// What the checks found in one map.
struct MapReport {
  struct Fault {
    std::string kind;     ///< groups faults of one sort and severity
    std::string example;  ///< the first one found
    int count = 0;
    Severity severity = Severity::kVisible;
  };
  struct Measure {
    int count = 0;
    double largest = 0;
  };
  std::vector<Fault> faults;     ///< in the order their kinds first appeared
  Measure vertices_off_line;     ///< split vertices a unit or more off their linedef; any distance under --strict
  Measure ends_past_partition;   ///< seg ends on the wrong side of an ancestor's line
  Measure concave_ends;          ///< seg ends left of another seg of their subsector
  Measure angles_off;            ///< seg angles a little off their direction
  int points = 0;                ///< points located
  int points_wrong = 0;          ///< of which in a subsector of another sector
  int points_shared = 0;         ///< wrong, in a subsector that both sides of a line share
  int points_near_wall = 0;      ///< wrong near the wall only, right further in
  int points_drifted = 0;        ///< wrong beside a seg that drifted off its linedef
  int points_unclosed = 0;       ///< wrong where the map's own lines disagree on the sector
  int points_unlocated = 0;      ///< left out at the work bound
  int block_boundary_cases = 0;  ///< corner or single-point block touches listed otherwise
  int ends_unwalked = 0;         ///< seg ends left out of the partition test at the work bound
  int subsectors_unjudged = 0;   ///< subsectors left out of the convexity test at the work bound
  int num_segs = 0, num_subsectors = 0, num_nodes = 0;

  /// Extended nodes with a BLOCKMAP that the engines reading them rebuild:
  /// it is not judged.
  bool blockmap_rebuilt = false;

  bool strict = false;  ///< --strict: every fault counts, minor ones too

  /// Counts one fault; size is how far off it is, for the kinds judged by it.
  void AddFault(const std::string& kind, const std::string& example, double size = 0);
  /// Counts `count` faults of one kind at once (the count held at INT_MAX);
  /// the example is made only when they are the first of their kind.
  void AddFaults(const std::string& kind, int64_t count, const std::function<std::string()>& example, double size = 0);
  /// Whether faults of the kind are still looked for: a damaged map can hold
  /// millions of one kind, and past kFaultBound of them the checks that find
  /// it stop, so that their time stays linear in the map's size.
  bool Wants(const std::string& kind) const;
  bool HasFaults() const { return !faults.empty(); }
  /// A fault that the engine shows or stops at, or any fault under --strict:
  /// what the exit status counts.
  bool HasSeriousFaults() const;
};

/// The count of one kind of fault at which its checks stop looking for more.
constexpr int kFaultBound = 100000;
/// The steps that the partition test, and the seg pairs that the convexity
/// test, may take on one map: a small multiple of its records, far more than
/// any real map needs, so that a damaged map with one huge subsector or a
/// tree thousands deep is judged in time linear in its size. What lies past
/// the bound is left out and counted.
int64_t WorkBound(const MapData& map);

/// Adds one measured size to a measure.
void Measure(MapReport::Measure& measure, double size);
/// printf into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The map's line: "NAME: ok (...)", "NAME: MINOR: ... (...)" when every
/// fault is minor, or "NAME: FAULT: ... (...)" with each fault's severity.
std::string FormatMapLine(const std::string& map_name, const MapReport& report);
/// The line of a map that is not judged: "NAME: skipped: <why>".
std::string FormatSkippedLine(const MapLumps& map);
/// The last line: "checked N maps: F with faults", with the maps that have
/// minor faults only and the skipped ones when there are any.
std::string FormatSummary(size_t checked, int faulty, int minor, size_t skipped);

// ---------------------------------------------------------------- checks

/// Lump presence and sizes, record decoding and every index range of the
/// records; fills `map` and its usability marks.
void CheckFormats(const MapLumps& lumps, MapData& map, MapReport& report);
/// Every seg on its linedef with a matching angle and offset, and the segs of
/// each sidedef covering their linedef without gap or overlap.
void CheckSegs(const MapData& map, const CheckOptions& options, MapReport& report);
/// Tree structure: children in range, post-order, everything reached once.
/// Sets map->tree_ok when the tree can be walked.
void CheckTreeStructure(MapData& map, MapReport& report);
/// Boxes and partition sides along every path of the tree, and the
/// convexity of every subsector.
void CheckTreeGeometry(const MapData& map, MapReport& report);
/// Points just inside each seg's sector, located as the engine does.
void CheckPoints(const MapData& map, MapReport& report);
/// The BLOCKMAP format and every line in exactly the blocks it touches.
void CheckBlockmap(const MapData& map, MapReport& report);

/// All checks of one map in order.
MapReport CheckMap(const MapLumps& lumps, const CheckOptions& options);
/// The same, keeping the decoded map.
MapReport CheckMap(const MapLumps& lumps, const CheckOptions& options, MapData& map);
