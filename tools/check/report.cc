// The per-map report and its one-line form: the faults that break the engine
// first, then the counts, the imprecision integer vertices make unavoidable,
// and the deliberate exceptions.
#include <cstdarg>
#include <cstdio>

#include "check.h"

namespace {

// Fault kinds shown on the line; the rest are summed up.
constexpr size_t kFaultsShown = 4;

void Append(std::string& text, const std::string& item) {
  if (!text.empty()) text += ", ";
  text += item;
}

std::string Counts(const MapReport& report) {
  std::string text = Format("segs %d, subsectors %d, nodes %d", report.num_segs, report.num_subsectors,
                            report.num_nodes);
  if (report.points > 0) {
    text += Format(", points %d, %d in another sector (%.2f%%)", report.points, report.points_wrong,
                   100.0 * report.points_wrong / report.points);
  }
  return text;
}

// "1 split vertex", "2 split vertices".
std::string Count(int count, const char* one, const char* many) {
  return Format("%d %s", count, count == 1 ? one : many);
}

void AppendMeasure(std::string& text, const MapReport::Measure& measure, const char* one, const char* many,
                   const char* size_format) {
  if (measure.count) {
    Append(text, Count(measure.count, one, many) + Format(size_format, measure.largest));
  }
}

std::string Imprecision(const MapReport& report) {
  std::string text;
  AppendMeasure(text, report.vertices_off_line, "split vertex", "split vertices",
                " up to %.2f units off their linedef");
  AppendMeasure(text, report.ends_past_partition, "seg end", "seg ends", " up to %.2f units past a partition line");
  AppendMeasure(text, report.concave_ends, "seg end", "seg ends",
                " up to %.2f units left of another seg of their subsector");
  AppendMeasure(text, report.angles_off, "seg angle", "seg angles", " up to %.0f units off their direction");
  if (report.points_near_wall) {
    Append(text, Count(report.points_near_wall, "point", "points") +
                      " beside a wall in a subsector of another sector");
  }
  if (report.points_drifted) {
    Append(text, Count(report.points_drifted, "point", "points") + " misplaced by drifted split vertices");
  }
  if (report.block_boundary_cases) {
    Append(text, Count(report.block_boundary_cases, "corner or edge touch", "corner or edge touches") +
                      " of blocks listed otherwise");
  }
  return text;
}

std::string Faults(const MapReport& report) {
  std::string text;
  for (size_t i = 0; i < report.faults.size() && i < kFaultsShown; ++i) {
    const MapReport::Fault& fault = report.faults[i];
    if (!text.empty()) text += "; ";
    text += fault.example;
    if (fault.count >= kFaultBound) {
      text += Format(" (and %d more like it, where the check stopped looking)", fault.count - 1);
    } else if (fault.count > 1) {
      text += Format(" (and %d more like it)", fault.count - 1);
    }
  }
  if (report.faults.size() > kFaultsShown) {
    int more = 0;
    for (size_t i = kFaultsShown; i < report.faults.size(); ++i) more += report.faults[i].count;
    text += Format("; and %d more faults of %zu other kinds", more, report.faults.size() - kFaultsShown);
  }
  return text;
}

}  // namespace

void MapReport::AddFault(const std::string& kind, const std::string& example) {
  for (Fault& fault : faults) {
    if (fault.kind == kind) {
      ++fault.count;
      return;
    }
  }
  faults.push_back({kind, example, 1});
}

bool MapReport::Wants(const std::string& kind) const {
  for (const Fault& fault : faults) {
    if (fault.kind == kind) return fault.count < kFaultBound;
  }
  return true;
}

void Measure(MapReport::Measure& measure, double size) {
  ++measure.count;
  if (size > measure.largest) measure.largest = size;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string FormatMapLine(const std::string& map_name, const MapReport& report) {
  std::string details = Counts(report);
  std::string imprecision = Imprecision(report);
  if (!imprecision.empty()) details += "; imprecision: " + imprecision;
  std::string exceptions;
  if (report.points_shared) {
    Append(exceptions, Count(report.points_shared, "point", "points") +
                            " in a subsector that both sides of a two-sided line share");
  }
  if (report.points_unclosed) {
    Append(exceptions, Count(report.points_unclosed, "point", "points") +
                            " where the map's own lines disagree on the sector");
  }
  if (report.ends_unwalked) {
    Append(exceptions, Count(report.ends_unwalked, "seg end", "seg ends") +
                            " not tested against their partitions (work bound reached)");
  }
  if (report.subsectors_unjudged) {
    Append(exceptions, Count(report.subsectors_unjudged, "subsector", "subsectors") +
                            " not tested for convexity (work bound reached)");
  }
  if (!exceptions.empty()) details += "; exceptions: " + exceptions;
  if (report.HasFaults()) return map_name + ": FAULT: " + Faults(report) + " (" + details + ")";
  return map_name + ": ok (" + details + ")";
}
