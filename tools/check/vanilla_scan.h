// kelnor-check --vanilla: every spot a player can stand on, viewed at several
// angles through the original engine's renderer model, and where each of the
// engine's renderer limits is passed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "check.h"
#include "engine_model/engine_model.h"

enum class EyeRule { kBox, kSpawn, kHeight };

/// The command line's --vanilla options.
struct VanillaOptions {
  bool enabled = false;
  int grid = 32;                  ///< lattice spacing in map units
  int angles = 8;                 ///< views per lattice spot, evenly spaced
  EyeRule eye = EyeRule::kBox;
  int eye_height = 41;            ///< with EyeRule::kHeight: units above the floor
  ViewWindow window;
  std::string iwad;               ///< base game archive for textures and flats
  std::string dump;               ///< tab-separated file of every view
  std::string png_dir;            ///< heat maps, one per map
  int png_size = 800;             ///< pixels for the longer side of a heat map's map
  bool single_view = false;       ///< --view given
  std::string view_map;
  int view_x = 0, view_y = 0;
  double view_degrees = 0;
};

/// Takes the --vanilla options out of argv; the rest (archive and maps) go
/// to `rest`. False with a message on standard error for a bad option.
bool TakeVanillaOptions(int argc, char** argv, VanillaOptions& options, std::vector<std::string>& rest);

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
/// is counted, written to the dump and marked on the heat map as it is made.
struct MapScan {
  std::string error;  ///< the map cannot be scanned (load stops, damaged lumps)
  bool names_checked = true;  ///< texture and flat names were checked
  int64_t views = 0;
  int64_t fatal_views = 0;   ///< views that pass a fatal limit
  int64_t capped_views = 0;  ///< views that pass the drawseg cap
  /// The first view with the most visplanes, drawsegs, openings and
  /// solidsegs, in that order; meaningful when there are views.
  ScanRow worst[4];
  int64_t near_spots = 0;   ///< places of the first pass with a view near a limit
  int64_t near_looked = 0;  ///< of which looked at more closely
  std::vector<HeatSpot> spots; ///< with --png: every place viewed from, coarse ones first
};

/// Texture and flat names of the archive and the base game.
bool LoadVanillaResources(const std::string& archive, const std::string& iwad, VanillaResources& resources,
                          std::string& error);
/// The same from an archive in memory, without a base game.
bool LoadVanillaResourcesFromBytes(const std::vector<uint8_t>& archive, VanillaResources& resources,
                                   std::string& error);
/// The map's records as the original engine reads them: seg vertices, seg
/// linedefs, subsectors' first segs, linedef sidedefs and sidedef sectors as
/// signed 16-bit numbers.
VanillaMapRecords VanillaRecordsOf(const MapData& map);
/// Why the original engine cannot load a map with extended nodes.
inline const char kExtendedNodesFault[] =
    "the original engine cannot load extended nodes (XNOD or ZNOD); only limit-removing engines read them";
/// Scans one map on the pool's threads and the calling one (none: here
/// alone), writing every view to `dump` (when not null) as it is made; rows
/// come out in the same order for any number of threads.
MapScan ScanMap(const MapLumps& lumps, const MapData& map, const VanillaResources& resources,
                const VanillaOptions& options, ThreadPool* pool, FILE* dump);
/// Whether the scan found a fatal limit passed, or could not run.
bool ScanHasFault(const MapScan& scan);
/// The map's vanilla line.
std::string FormatScanLine(const std::string& map_name, const MapScan& scan);
/// The counts of a single view (--view).
std::string FormatViewLine(const std::string& map_name, const ScanRow& row);
/// The header and a row of the dump file.
void WriteDumpHeader(FILE* file);
void WriteDumpRow(FILE* file, const std::string& map_name, const ScanRow& row);
/// A heat map of the scan as a PNG picture, the map's longer side `size`
/// pixels: the map's name, a labelled grid, a scale bar, and a mark facing
/// the view's way at each worst view the map's line names; false with a
/// reason.
bool WriteHeatMap(const std::string& path, const std::string& map_name, const MapData& map, const MapScan& scan,
                  int size, std::string& error);
/// The eye and sector of a view at a spot, by the --eye rule; false where a
/// player does not fit (for lattice spots).
struct SpotPlace {
  bool fits = false;
  int z = 0, sector = 0;
};
SpotPlace PlaceSpot(const MapData& map, const LineGrid& grid, const VanillaMap& model, const VanillaOptions& options,
                    int x, int y);
/// kelnor-check --vanilla on the selected maps: each map's check line and
/// vanilla line, the dump and the pictures, then the summary; or the one
/// view of --view. Returns the exit status.
int RunVanilla(const std::string& path, const std::vector<MapLumps>& maps, const VanillaOptions& options,
               const CheckOptions& check_options);
