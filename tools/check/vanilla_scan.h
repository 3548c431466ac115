// kelnor-check --vanilla: every spot a player can stand on, viewed at several
// angles through the original engine's renderer model, and where each of the
// engine's renderer limits is passed. The scan itself is the engine scan's,
// which kelnor -vanilla runs too; this is the checker's side of it: options,
// archives, the dump and the pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "engine_model/engine_model.h"
#include "engine_scan/engine_scan.h"

/// The command line's --vanilla options.
struct VanillaOptions {
  bool enabled = false;
  ScanSettings scan;         ///< grid, angles, eye and window
  std::string iwad;          ///< base game archive for textures and flats
  std::string dump;          ///< tab-separated file of every view
  std::string png_dir;       ///< heat maps, one per map
  int png_size = 800;        ///< pixels for the longer side of a heat map's map
  bool single_view = false;  ///< --view given
  std::string view_map;
  int view_x = 0, view_y = 0;
  double view_degrees = 0;
};

/// Takes the --vanilla options out of argv; the rest (archive and maps) go
/// to `rest`. False with a message on standard error for a bad option.
bool TakeVanillaOptions(int argc, char** argv, VanillaOptions& options, std::vector<std::string>& rest);

/// Texture and flat names of the archive and the base game.
bool LoadVanillaResources(const std::string& archive, const std::string& iwad, VanillaResources& resources,
                          std::string& error);
/// The same from an archive in memory, without a base game.
bool LoadVanillaResourcesFromBytes(const std::vector<uint8_t>& archive, VanillaResources& resources,
                                   std::string& error);
/// The map's records with its things, as the scan takes them.
VanillaMapRecords VanillaScanRecordsOf(const MapLumps& lumps, const MapData& map);
/// Scans one map on the pool (none: here), writing every view to `dump`
/// (when not null) as it is made; rows come out in the same order for any
/// number of threads.
MapScan ScanMap(const MapLumps& lumps, const MapData& map, const VanillaResources& resources,
                const VanillaOptions& options, ThreadPool* pool, FILE* dump);
/// The header and a row of the dump file.
void WriteDumpHeader(FILE* file);
void WriteDumpRow(FILE* file, const std::string& map_name, const ScanRow& row);
/// A heat map of the scan as a PNG picture, the map's longer side `size`
/// pixels: the map's name, a labelled grid, a scale bar, and a mark facing
/// the view's way at each worst view the map's line names; false with a
/// reason.
bool WriteHeatMap(const std::string& path, const std::string& map_name, const MapData& map, const MapScan& scan,
                  int size, std::string& error);
/// kelnor-check --vanilla on the selected maps: each map's check line and
/// vanilla line with its worst views, the dump and the pictures, then the
/// summary; or the one view of --view. Returns the exit status.
int RunVanilla(const std::string& path, const std::vector<MapLumps>& maps, const VanillaOptions& options,
               const CheckOptions& check_options);
