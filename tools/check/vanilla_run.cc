// kelnor-check --vanilla: the check's line and the scan's line for each
// map, the dump file and the heat maps.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/file_names.h"
#include "vanilla_scan.h"

namespace {

// Each view's walk recurses once per tree level; a worker gets the stack a
// thread of the system would get by default.
constexpr size_t kScanStackSize = size_t{8} << 20;

int RunSingleView(const std::vector<MapLumps>& maps, const VanillaResources& resources, const VanillaOptions& options,
                  const CheckOptions& check_options) {
  const MapLumps& lumps = maps.front();
  if (!lumps.skipped.empty()) {
    std::printf("%s\n", FormatSkippedLine(lumps).c_str());
    return 2;
  }
  MapData map;
  CheckMap(lumps, check_options, map);
  std::string error = map.extended_nodes ? kExtendedNodesFault : "";
  VanillaMapPtr model = map.extended_nodes
                            ? nullptr
                            : LoadVanillaMap(VanillaRecordsOf(map, NumberReading::kOriginalEngine), resources, error);
  if (!model) {
    std::printf("%s: vanilla: FAULT: %s\n", lumps.name.c_str(), error.c_str());
    return 1;
  }
  const VanillaMapRecords records = VanillaRecordsOf(map, NumberReading::kOriginalEngine);
  LineGrid grid = BuildLineGrid(records);
  SpotPlace place = PlaceSpot(records, grid, *model, options.scan, options.view_x, options.view_y);
  ScanRow row;
  row.x = options.view_x;
  row.y = options.view_y;
  row.z = place.z;
  row.sector = place.sector;
  double turns = options.view_degrees / 360.0;
  row.angle = static_cast<uint16_t>(static_cast<int64_t>(std::llround((turns - std::floor(turns)) * 65536)) & 0xffff);
  ProjectionPtr projection = MakeProjection(options.scan.window);
  FrameStatePtr frame = MakeFrameState();
  ViewPoint view{static_cast<int32_t>(static_cast<uint32_t>(row.x) << 16),
                 static_cast<int32_t>(static_cast<uint32_t>(row.y) << 16),
                 static_cast<int32_t>(static_cast<uint32_t>(row.z) << 16), static_cast<uint32_t>(row.angle) << 16};
  row.counts = RenderView(*model, *projection, view, *frame);
  std::printf("%s\n", FormatViewLine(lumps.name, row).c_str());
  return row.counts.verdict == Verdict::kOk ? 0 : 1;
}

}  // namespace

int RunVanilla(const std::string& path, const std::vector<MapLumps>& maps, const VanillaOptions& options,
               const CheckOptions& check_options) {
  VanillaResources resources;
  std::string error;
  if (!LoadVanillaResources(path, options.iwad, resources, error)) {
    std::fprintf(stderr, "kelnor-check: %s\n", error.c_str());
    return 2;
  }
  if (options.single_view) return RunSingleView(maps, resources, options, check_options);
  FILE* dump = nullptr;
  if (!options.dump.empty()) {
    dump = OpenFile(options.dump, "w");
    if (!dump) {
      std::fprintf(stderr, "kelnor-check: cannot write %s\n", options.dump.c_str());
      return 2;
    }
    WriteDumpHeader(dump);
  }
  if (!options.png_dir.empty()) {
    // The pictures' folder is made when missing.
    std::error_code failure;
    std::filesystem::create_directories(PathOf(options.png_dir), failure);
  }
  // The calling thread takes part in every loop, so one thread fewer is started.
  auto pool = StartThreadPool(ThreadsFromEnvironment() - 1, kScanStackSize);
  int faulty = 0, minor = 0;
  size_t skipped = 0;
  bool write_failed = false;
  for (const MapLumps& lumps : maps) {
    if (!lumps.skipped.empty()) {
      std::printf("%s\n", FormatSkippedLine(lumps).c_str());
      ++skipped;
      continue;
    }
    MapData map;
    MapReport report = CheckMap(lumps, check_options, map);
    std::printf("%s\n", FormatMapLine(lumps.name, report).c_str());
    MapScan scan = ScanMap(lumps, map, resources, options, pool.get(), dump);
    std::printf("%s\n", FormatScanLine(lumps.name, scan).c_str());
    for (const ScanRow& row : scan.worst_views) std::printf("%s\n", FormatWorstLine(lumps.name, row).c_str());
    std::fflush(stdout);
    if (report.HasSeriousFaults() || ScanHasFault(scan)) {
      ++faulty;
    } else if (report.HasFaults()) {
      ++minor;
    }
    if (!options.png_dir.empty() && scan.error.empty()) {
      std::string picture = options.png_dir + "/" + lumps.name + ".png";
      if (!WriteHeatMap(picture, lumps.name, map, scan, options.png_size, error)) {
        std::fprintf(stderr, "kelnor-check: %s\n", error.c_str());
        write_failed = true;
      }
    }
  }
  if (dump && std::fclose(dump) != 0) {
    std::fprintf(stderr, "kelnor-check: cannot write %s\n", options.dump.c_str());
    write_failed = true;
  }
  std::printf("%s\n", FormatSummary(maps.size() - skipped, faulty, minor, skipped).c_str());
  if (write_failed) return 2;
  return faulty ? 1 : 0;
}
