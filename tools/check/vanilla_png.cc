// Heat maps of the scan: placeholder until the picture writer lands.
#include "vanilla_scan.h"

bool WriteHeatMap(const std::string& path, const MapData&, const MapScan&, std::string* error) {
  *error = "cannot write " + path + ": pictures are not supported yet";
  return false;
}
