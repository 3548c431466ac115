// The scan of a whole map through the original engine's renderer model:
// every spot a player can stand on, viewed at several angles, then looked at
// again more closely around every view that comes near a limit; and the
// lines that report what it found. kelnor -vanilla and kelnor-check
// --vanilla both scan with it, and both hand it the map's records through
// the one conversion here.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "engine_model/engine_model.h"
#include "records/records.h"

/// A map's records in the record formats, as a build's tables or an
/// archive's lumps hold them.
struct MapRecordLists {
  std::span<const Vertex> vertices;
  std::span<const Linedef> linedefs;
  std::span<const Sidedef> sidedefs;
  std::span<const Sector> sectors;
  std::span<const SegRecord> segs;
  std::span<const SubsectorRecord> subsectors;
  std::span<const NodeRecord> nodes;
  std::span<const Thing> things;  ///< only a scan of the whole map needs them
};
/// How the record numbers are read that the original engine reads as signed
/// 16-bit numbers (linedef vertices and sidedefs, sidedef sectors, seg
/// vertices and linedefs, subsectors' first segs): signed as it does, so that
/// 32,768 and above read as negative, or unsigned as limit-removing engines
/// and the format checks read them.
enum class NumberReading { kOriginalEngine, kLimitRemoving };
/// The map's records in the engine model's form, numbers read as given.
VanillaMapRecords ConvertMapRecords(const MapRecordLists& map, NumberReading reading);

/// A linedef listed once with the cells its box meets, rather than in each:
/// a damaged map of long diagonal lines would otherwise fill the grid with
/// millions of entries.
struct WideLine {
  int linedef;
  int first_column, last_column, first_row, last_row;
};
/// The map's usable linedefs (vertices in range, a length, sidedefs in
/// range) bucketed by 64-unit cells from the lowest vertex corner, to find
/// the lines near a point without scanning them all.
struct LineGrid {
  int64_t origin_x = 0, origin_y = 0;
  int columns = 0, rows = 0;
  std::vector<std::vector<int>> cells;  ///< linedefs whose box meets the cell, but the wide ones
  std::vector<WideLine> wide;           ///< the linedefs whose box meets more than kWideLineCells cells
};
constexpr int64_t kWideLineCells = 64;
/// Whether the line's vertices and sidedefs exist and it has a length.
bool LineUsable(const VanillaMapRecords& records, int line);
LineGrid BuildLineGrid(const VanillaMapRecords& records);
/// The cells of the grid that a usable linedef's box meets.
WideLine LineCells(const VanillaMapRecords& records, const LineGrid& grid, int line);
/// Columns first_column..last_column by rows first_row..last_row of the grid.
struct CellRange {
  int first_column = 0, last_column = -1, first_row = 0, last_row = -1;
};
/// The grid's cells that a box in map units meets, held to the grid.
CellRange FindBoxCells(const LineGrid& grid, double left, double bottom, double right, double top);
/// A linedef whose box meets a range of cells, with the first cell of the
/// range (row by row) that it meets; ordered by that cell, then by number.
struct NearLine {
  int row = 0, column = 0, linedef = 0;
  auto operator<=>(const NearLine&) const = default;
};
/// The usable linedefs whose boxes meet the range, the wide ones included,
/// each once, in the order of the cell they first meet and then of their
/// numbers: the order both the scan's player box and the checker's rays
/// take them in, so that the first of equals wins the same way for any
/// grid. `lines` is cleared first; its storage is reused.
void FindNearLines(const VanillaMapRecords& records, const LineGrid& grid, const CellRange& range,
                   std::vector<NearLine>& lines);

/// Where the eye of a spot's views is.
enum class EyeRule { kBox, kSpawn, kHeight };

/// Which views a scan takes.
struct ScanSettings {
  int grid = 32;                           ///< lattice spacing in map units
  int grid_offset = 0;                     ///< the lattice's points lie at offset + multiples of grid
  int angles = 8;                          ///< views per lattice spot, evenly spaced
  int angle_offset = 0;                    ///< the first of them, in 65536ths of a turn
  bool things = true;                      ///< also the views from player starts and teleport destinations
  bool closer_look = true;                 ///< look again around the views that come near a limit
  int near_visplanes = kMaxVisplanes - 8;  ///< a view with this many visplanes comes near the limit
  EyeRule eye = EyeRule::kBox;
  int eye_height = 41;  ///< with EyeRule::kHeight: units above the floor
  ViewWindow window;
  bool heat_map = false;  ///< keep every place viewed from, with its worst view
};

/// One view of the scan: where it stands and what the frame used.
struct ScanRow {
  int x = 0, y = 0, z = 0;  ///< map units; z is the eye
  uint16_t angle = 0;       ///< 65536ths of a turn
  int sector = 0;
  ViewCounts counts;
};

/// One place of the heat map: the worst of its views.
struct HeatSpot {
  int x = 0, y = 0;
  int size = 0;        ///< the side of the square it stands for, in map units
  int visplanes = 0;   ///< the most planes of its views
  bool fatal = false;  ///< one of its views passes a fatal limit
};

/// What the scan of one map found. The views themselves are not kept: each
/// is counted, handed to the caller's sink and marked on the heat map as it
/// is made.
struct MapScan {
  std::string error;          ///< the map cannot be scanned (load stops, damaged lumps)
  bool names_checked = true;  ///< texture and flat names were checked
  int64_t views = 0;
  int64_t fatal_views = 0;   ///< views that pass a fatal limit
  int64_t capped_views = 0;  ///< views that pass the drawseg cap
  /// The first view with the most visplanes, drawsegs, openings and
  /// solidsegs, in that order; meaningful when there are views.
  ScanRow worst[4];
  /// The worst places: the views that pass a fatal limit furthest (when
  /// none does, the drawseg cap), no two within 64 units of each other on
  /// both axes, at most kReportedWorstViews.
  std::vector<ScanRow> worst_views;
  int64_t near_spots = 0;       ///< places of the first pass with a view near a limit
  int64_t near_looked = 0;      ///< of which looked at more closely
  std::vector<HeatSpot> spots;  ///< with heat_map: every place viewed from, coarse ones first
};
constexpr size_t kReportedWorstViews = 5;

/// The eye and sector of a view at a spot, by the eye rule; whether a
/// player fits there (for lattice spots).
struct SpotPlace {
  bool fits = false;
  int z = 0, sector = 0;
};
SpotPlace PlaceSpot(const VanillaMapRecords& records, const LineGrid& grid, const VanillaMap& model,
                    const ScanSettings& settings, int x, int y);

/// Why the original engine cannot load a map with extended nodes.
inline const char kExtendedNodesFault[] =
    "the original engine cannot load extended nodes (XNOD or ZNOD); only limit-removing engines read them";

/// Called with every view of a scan, in scan order, on the calling thread.
using ScanSink = std::function<void(const ScanRow& row)>;

/// Scans a map: spots on a lattice where a player fits, and the things a
/// player views from, each viewed at its angles, then a closer look around
/// the views near a limit. The views run on the pool (none: here); they come
/// out in the same order for any number of threads.
MapScan ScanVanillaMap(const VanillaMapRecords& records, const VanillaResources& resources,
                       const ScanSettings& settings, ThreadPool* pool, const ScanSink& sink = nullptr);
/// Whether the scan found a fatal limit passed, or could not run.
bool ScanHasFault(const MapScan& scan);
/// The map's vanilla line, "MAP01: vanilla: ...".
std::string FormatScanLine(const std::string& map_name, const MapScan& scan);
/// The line of one of the worst views, "MAP01: vanilla: worst view at ...".
std::string FormatWorstLine(const std::string& map_name, const ScanRow& row);
/// The counts of a single view, "MAP01: view at ...".
std::string FormatViewLine(const std::string& map_name, const ScanRow& row);
