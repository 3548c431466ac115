// The dump file of kelnor-check --vanilla: every view of the scan, one
// tab-separated row each.
#include "vanilla_scan.h"

void WriteDumpHeader(FILE* file) {
  std::fputs("map\tx\ty\tz\tangle\tsector\tvisplanes\tdrawsegs\topenings\tsolidsegs\tverdict\n", file);
}

void WriteDumpRow(FILE* file, const std::string& map_name, const ScanRow& row) {
  std::fprintf(file, "%s\t%d\t%d\t%d\t%u\t%d\t%d\t%d\t%d\t%d\t%s\n", map_name.c_str(), row.x, row.y, row.z,
               static_cast<unsigned>(row.angle), row.sector, row.counts.visplanes, row.counts.drawsegs,
               row.counts.openings, row.counts.solidsegs, VerdictName(row.counts.verdict));
}
