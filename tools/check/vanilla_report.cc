// The scan's line for each map, the single-view line and the dump file.
#include <cinttypes>

#include "vanilla_scan.h"

namespace {

// 1234567 as "1,234,567".
std::string Thousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  if (value < 0) text.insert(text.begin(), '-');
  return text;
}

// An angle in 65536ths as degrees, with no more decimals than it needs.
std::string Degrees(uint16_t angle) {
  std::string text = Format("%.4f", angle * 360.0 / 65536);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string Place(const ScanRow& row) {
  return Format("at (%d,%d) facing %s degrees (eye %d)", row.x, row.y, Degrees(row.angle).c_str(), row.z);
}

struct Limit {
  const char* name;
  int ViewCounts::*count;
  int limit;
  bool fatal;
};
constexpr Limit kLimits[] = {
    {"visplanes", &ViewCounts::visplanes, kMaxVisplanes, true},
    {"drawsegs", &ViewCounts::drawsegs, kMaxDrawsegs, false},
    {"openings", &ViewCounts::openings, kMaxOpenings, true},
    {"solidsegs", &ViewCounts::solidsegs, kMaxSolidsegs, true},
};

std::string Item(const MapScan& scan, int k, const Limit& limit) {
  const ScanRow* worst = scan.views ? &scan.worst[k] : nullptr;
  int value = worst ? worst->counts.*limit.count : 0;
  std::string text = limit.name;
  text += " up to ";
  text += Thousands(value);
  if (worst && value > limit.limit) {
    text += ' ';
    text += Place(*worst);
  }
  return text;
}

}  // namespace

std::string FormatScanLine(const std::string& map_name, const MapScan& scan) {
  std::string head = map_name + ": vanilla: ";
  if (!scan.error.empty()) return head + "FAULT: " + scan.error;
  const int64_t fatal_views = scan.fatal_views, capped_views = scan.capped_views;
  std::string views = Thousands(scan.views);
  // The limits passed come first, each with its worst view, then how many
  // views pass, then the other counts.
  std::vector<std::string> passed, rest;
  bool fatal = fatal_views > 0;
  for (int k = 0; k < 4; ++k) {
    const Limit& limit = kLimits[k];
    bool over = scan.views && scan.worst[k].counts.*limit.count > limit.limit;
    bool lead = fatal ? over && limit.fatal : over;
    (lead ? passed : rest).push_back(Item(scan, k, limit));
  }
  std::string text;
  if (fatal) {
    text = head + "OVERFLOW: ";
  } else if (!passed.empty()) {
    text = head + "WARNING: ";
  } else {
    text = head + "ok (" + views + " views";
    for (const std::string& item : rest) text += "; " + item;
    if (!scan.names_checked) text += "; texture and flat names not checked (no TEXTURE1 or F_START; see --iwad)";
    return text + ")";
  }
  for (size_t i = 0; i < passed.size(); ++i) text += (i ? "; " : "") + passed[i];
  if (fatal) text += "; " + Thousands(fatal_views) + " of " + views + " views pass a limit";
  else text += "; " + Thousands(capped_views) + " of " + views + " views pass the drawseg cap";
  for (const std::string& item : rest) text += "; " + item;
  if (!scan.names_checked) text += "; texture and flat names not checked (no TEXTURE1 or F_START; see --iwad)";
  return text;
}

std::string FormatViewLine(const std::string& map_name, const ScanRow& row) {
  return Format("%s: view %s, sector %d: visplanes %d, drawsegs %d, openings %s, solidsegs %d: %s", map_name.c_str(),
                Place(row).c_str(), row.sector, row.counts.visplanes, row.counts.drawsegs,
                Thousands(row.counts.openings).c_str(), row.counts.solidsegs, VerdictName(row.counts.verdict));
}

void WriteDumpHeader(FILE* file) {
  std::fputs("map\tx\ty\tz\tangle\tsector\tvisplanes\tdrawsegs\topenings\tsolidsegs\tverdict\n", file);
}

void WriteDumpRow(FILE* file, const std::string& map_name, const ScanRow& row) {
  std::fprintf(file, "%s\t%d\t%d\t%d\t%u\t%d\t%d\t%d\t%d\t%d\t%s\n", map_name.c_str(), row.x, row.y, row.z,
               static_cast<unsigned>(row.angle), row.sector, row.counts.visplanes, row.counts.drawsegs,
               row.counts.openings, row.counts.solidsegs, VerdictName(row.counts.verdict));
}
