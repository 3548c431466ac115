// What a scan found, in lines: the map's line, its worst views and the
// counts of a single view.
#include <cstdarg>
#include <cstdio>

#include "engine_scan/engine_scan.h"

namespace {

// Declared apart from its definition so that the attribute can be attached: the compiler then
// checks each call's arguments against the format string, argument 1, with the values starting at
// argument 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return {};
  // The length leaves out the terminating zero, so 255 characters still fit the buffer; at 256 the
  // text was cut and is printed again below into a string of the right size.
  if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  // The first vsnprintf used up the argument list, so it has to be started afresh for the second.
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(length);
  return text;
}

// 1234567 as "1,234,567".
std::string Thousands(int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: for 1234567 at i = 1 (six
    // left) and i = 4 (three left). The test on i keeps 123456 from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  if (value < 0) text.insert(text.begin(), '-');
  return text;
}

// An angle in 65536ths as degrees, with no more decimals than it needs.
std::string Degrees(uint16_t angle) {
  // 8192 gives "45.0000", which is cut to "45." and then "45". The point stops the loop, so the
  // zeros of "90" or "0" itself survive.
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
// The order must match the counts in Scanner::Fold, since entry k here is read together with
// scan.worst[k].
constexpr Limit kLimits[] = {
    {"visplanes", &ViewCounts::visplanes, kMaxVisplanes, true},
    {"drawsegs", &ViewCounts::drawsegs, kMaxDrawsegs, false},
    {"openings", &ViewCounts::openings, kMaxOpenings, true},
    {"solidsegs", &ViewCounts::solidsegs, kMaxSolidsegs, true},
};

std::string Item(const MapScan& scan, int k, const Limit& limit) {
  // With no views run, the worst rows hold nothing measured, so the count is given as 0 without a
  // place.
  const ScanRow* worst = scan.views ? &scan.worst[k] : nullptr;
  int value = worst ? worst->counts.*limit.count : 0;
  std::string text = limit.name;
  text += " up to ";
  text += Thousands(value);
  // A count equal to its limit still fits; only one above it gets its place named.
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
    // Once a view is fatal, a passed drawseg cap no longer leads: it moves to the rest, though
    // Item still names its place.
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
  if (fatal) {
    text += "; " + Thousands(fatal_views) + " of " + views + " views pass a limit";
  } else {
    text += "; " + Thousands(capped_views) + " of " + views + " views pass the drawseg cap";
  }
  for (const std::string& item : rest) text += "; " + item;
  if (!scan.names_checked) text += "; texture and flat names not checked (no TEXTURE1 or F_START; see --iwad)";
  return text;
}

namespace {

std::string ViewCountsText(const ScanRow& row, const char* verdict) {
  return Format("%s, sector %d: visplanes %d, drawsegs %d, openings %s, solidsegs %d: %s", Place(row).c_str(),
                row.sector, row.counts.visplanes, row.counts.drawsegs, Thousands(row.counts.openings).c_str(),
                row.counts.solidsegs, verdict);
}

}  // namespace

std::string FormatViewLine(const std::string& map_name, const ScanRow& row) {
  return map_name + ": view " + ViewCountsText(row, VerdictName(row.counts.verdict));
}

std::string FormatWorstLine(const std::string& map_name, const ScanRow& row) {
  // Passing the drawseg cap leaves the verdict at kOk, so the verdict's name alone would not tell
  // why this view is listed.
  const bool capped_only = row.counts.verdict == Verdict::kOk && row.counts.drawsegs > kMaxDrawsegs;
  return map_name + ": vanilla: worst view " +
         ViewCountsText(row, capped_only ? "drawseg cap" : VerdictName(row.counts.verdict));
}
