// The per-map report and its one-line form: the faults that break the engine
// first, then the counts, the imprecision integer vertices make unavoidable,
// and the deliberate exceptions. Each fault kind has a severity: what the
// engine does with such a fault when it loads and draws the map.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "check.h"

namespace {

struct KindSeverity {
  const char* kind;
  Severity severity;
};

// Kinds not listed here are visible. The engine loads every record by index
// without a check, so any index out of range reads past the map's data.
const KindSeverity kKindSeverities[] = {
    // Fatal: the engine errors out, crashes or reads outside the map.
    {"missing lump", Severity::kFatal},
    {"truncated lump", Severity::kFatal},
    {"linedef vertex", Severity::kFatal},
    {"linedef sidedef", Severity::kFatal},
    {"sidedef sector", Severity::kFatal},
    {"seg vertex", Severity::kFatal},
    {"seg linedef", Severity::kFatal},
    {"seg flip", Severity::kFatal},
    {"seg side", Severity::kFatal},
    {"subsector range", Severity::kFatal},
    {"child out of range", Severity::kFatal},
    // A child numbered after its parent may close a loop, which the
    // renderer's walk follows until the stack runs out.
    {"child after parent", Severity::kFatal},
    // The walk enters a shared node once per parent; shared nodes nested
    // level after level double it each time, beyond any frame's time.
    {"node reached twice", Severity::kFatal},
    {"no subsectors", Severity::kFatal},
    {"no nodes", Severity::kFatal},
    {"blockmap format", Severity::kFatal},
    {"blockmap offset", Severity::kFatal},
    {"blockmap linedef", Severity::kFatal},
    // Without its -1 the engine reads the list on into whatever follows.
    {"blockmap list end", Severity::kFatal},
    // Minor: the engine skips them or errs by a few units.
    // A seg of zero length covers no screen column and is never drawn; sight
    // checks use the seg's linedef, not the seg.
    {"zero-length seg", Severity::kMinor},
    // Collision and drawing only see the line's segs and its box, both empty.
    {"zero-length linedef", Severity::kMinor},
    // The engine counts whole records and ignores a partial last one.
    {"partial record", Severity::kMinor},
    // A node or subsector no path reaches is never visited.
    {"node not reached", Severity::kMinor},
    // A line listed in a block it does not touch costs a test, no more.
    {"blockmap extra line", Severity::kMinor},
    // A part of a wall given twice is drawn once: the second is clipped.
    {"coverage overlap", Severity::kMinor},
};

// Fault kinds shown on the line; the rest are summed up.
constexpr size_t kFaultsShown = 4;

void Append(std::string& text, const std::string& item) {
  if (!text.empty()) text += ", ";
  text += item;
}

std::string Counts(const MapReport& report) {
  std::string text =
      Format("segs %d, subsectors %d, nodes %d", report.num_segs, report.num_subsectors, report.num_nodes);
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
    Append(text, Count(report.points_near_wall, "point", "points") + " beside a wall in a subsector of another sector");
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

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kFatal:
      return "fatal";
    case Severity::kVisible:
      return "visible";
    case Severity::kMinor:
      break;
  }
  return "minor";
}

// The faults, the most severe kinds first; each is marked with its severity
// when not every fault is minor.
std::string Faults(const MapReport& report) {
  std::vector<MapReport::Fault> faults = report.faults;
  std::stable_sort(faults.begin(), faults.end(),
                   [](const MapReport::Fault& a, const MapReport::Fault& b) { return a.severity > b.severity; });
  const bool all_minor = faults.front().severity == Severity::kMinor && !report.strict;
  std::string text;
  for (size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) {
    const MapReport::Fault& fault = faults[i];
    if (!text.empty()) text += "; ";
    if (!all_minor) text += std::string(SeverityName(fault.severity)) + ": ";
    text += fault.example;
    if (fault.count >= kFaultBound) {
      text += Format(" (and %d more like it, where the check stopped looking)", fault.count - 1);
    } else if (fault.count > 1) {
      text += Format(" (and %d more like it)", fault.count - 1);
    }
  }
  if (faults.size() > kFaultsShown) {
    int more = 0;
    for (size_t i = kFaultsShown; i < faults.size(); ++i) more += faults[i].count;
    text += Format("; and %d more faults of %zu other kinds", more, faults.size() - kFaultsShown);
  }
  return text;
}

}  // namespace

Severity FaultSeverity(const std::string& kind, double size) {
  // Sized kinds: a few units off shows nowhere, more shows where it is.
  if (kind == "subsector not convex" || kind == "seg on the wrong side") {
    return size <= kMinorSideLimit ? Severity::kMinor : Severity::kVisible;
  }
  if (kind == "seg offset") return size <= kMinorOffsetLimit ? Severity::kMinor : Severity::kVisible;
  // A REJECT too short makes the engine read past it, and monsters see or
  // miss the player by whatever lies there; bytes past the table go unread.
  if (kind == "reject size") return size > 0 ? Severity::kVisible : Severity::kMinor;
  for (const KindSeverity& entry : kKindSeverities) {
    if (kind == entry.kind) return entry.severity;
  }
  return Severity::kVisible;
}

void MapReport::AddFault(const std::string& kind, const std::string& example, double size) {
  // Faults of one kind group by severity: a sized kind may be minor here and
  // visible there.
  const Severity severity = FaultSeverity(kind, size);
  for (Fault& fault : faults) {
    if (fault.kind == kind && fault.severity == severity) {
      ++fault.count;
      return;
    }
  }
  faults.push_back({kind, example, 1, severity});
}

void MapReport::AddFaults(const std::string& kind, int64_t count, const std::function<std::string()>& example,
                          double size) {
  if (count <= 0) return;
  const Severity severity = FaultSeverity(kind, size);
  for (Fault& fault : faults) {
    if (fault.kind == kind && fault.severity == severity) {
      fault.count = static_cast<int>(std::min<int64_t>(INT_MAX, fault.count + count));
      return;
    }
  }
  faults.push_back({kind, example(), static_cast<int>(std::min<int64_t>(INT_MAX, count)), severity});
}

bool MapReport::HasSeriousFaults() const {
  return std::any_of(faults.begin(), faults.end(),
                     [&](const Fault& fault) { return strict || fault.severity != Severity::kMinor; });
}

bool MapReport::Wants(const std::string& kind) const {
  int count = 0;
  for (const Fault& fault : faults) {
    if (fault.kind == kind) count += fault.count;
  }
  return count < kFaultBound;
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
    Append(exceptions,
           Count(report.points_unclosed, "point", "points") + " where the map's own lines disagree on the sector");
  }
  if (report.ends_unwalked) {
    Append(exceptions, Count(report.ends_unwalked, "seg end", "seg ends") +
                           " not tested against their partitions (work bound reached)");
  }
  if (report.points_unlocated) {
    Append(exceptions, Count(report.points_unlocated, "point", "points") + " not located (work bound reached)");
  }
  if (report.subsectors_unjudged) {
    Append(exceptions, Count(report.subsectors_unjudged, "subsector", "subsectors") +
                           " not tested for convexity (work bound reached)");
  }
  if (report.blockmap_rebuilt) {
    Append(exceptions,
           "BLOCKMAP not judged: empty or past 65535 words, the engines that read extended nodes build "
           "their own");
  }
  if (!exceptions.empty()) details += "; exceptions: " + exceptions;
  if (report.HasSeriousFaults()) return map_name + ": FAULT: " + Faults(report) + " (" + details + ")";
  if (report.HasFaults()) return map_name + ": MINOR: " + Faults(report) + " (" + details + ")";
  return map_name + ": ok (" + details + ")";
}

std::string FormatSkippedLine(const MapLumps& map) { return map.name + ": skipped: " + map.skipped; }

std::string FormatSummary(size_t checked, int faulty, int minor, size_t skipped) {
  std::string text = Format("checked %zu maps: %d with faults", checked, faulty);
  if (minor > 0) text += Format(", %d with minor faults only", minor);
  if (skipped > 0) text += Format("; %zu skipped", skipped);
  return text;
}
