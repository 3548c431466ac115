// The whole check of one map: the formats first, then the checks that rely
// on what the format check found usable.
#include "check.h"

MapReport CheckMap(const MapLumps& lumps, const CheckOptions& options, MapData& map) {
  MapReport report;
  report.strict = options.strict;
  CheckFormats(lumps, map, report);
  CheckSegs(map, options, report);
  CheckTreeStructure(map, report);
  CheckTreeGeometry(map, report);
  CheckPoints(map, report);
  CheckBlockmap(map, report);
  return report;
}

MapReport CheckMap(const MapLumps& lumps, const CheckOptions& options) {
  MapData map;
  return CheckMap(lumps, options, map);
}
