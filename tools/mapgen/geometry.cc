// The generator's arithmetic: the random stream, portable sine and cosine,
// and the exact integer test that keeps linedefs from crossing.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "mapgen.h"

// Gives the generators repeatable numbers and a last check on their geometry. Range and Unit both
// draw through Next, so the seed and the order of the draws fix the results. ExitIfLinedefsCross
// passes the finished segments to FindCrossing, which sorts them into grid cells and runs
// SegmentsConflict on pairs that share a cell. That pair test uses integers alone, so rounding
// cannot hide a touch.
uint64_t Rng::Next() {
  state += 0x9E3779B97F4A7C15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Both ends are included: Range(0, 3) has a span of 4 and gives 0 to 3. When hi <= lo nothing is
// drawn, so the stream does not advance. Widening before the subtraction keeps the span of the
// full 32-bit range, 2^32, from overflowing.
int32_t Rng::Range(int32_t lo, int32_t hi) {
  if (hi <= lo) return lo;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1);
  return static_cast<int32_t>(lo + static_cast<int64_t>(Next() % span));
}

// Keeps the top 53 bits, which a double holds exactly, and scales them by 2^-53, so the result can
// be 0 but never 1.
double Rng::Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

double Sine(double radians) {
  constexpr double kPi = 3.14159265358979323846;
  // Reduce to [-pi, pi], where the series converges fast enough in 30 terms.
  const double turns = std::floor(radians / (2 * kPi) + 0.5);
  // For 7 radians, turns is floor(1.61) = 1 and x is about 0.717.
  const double x = radians - turns * (2 * kPi);
  double term = x;
  double sum = x;
  // Each term comes from the one before, without powers or factorials: n = 1 turns x into -x^3/6.
  for (int n = 1; n < 30; ++n) {
    term *= -x * x / ((2.0 * n) * (2.0 * n + 1));
    sum += term;
  }
  return sum;
}

double Cosine(double radians) { return Sine(radians + 1.57079632679489661923); }

namespace {

struct Point {
  int64_t x, y;
};

Point At(const std::vector<Vertex>& vertices, int32_t v) { return {vertices[v].x, vertices[v].y}; }

// The sign of the cross product: 1 when r lies left of the way from p to q, -1 when right, 0 when
// on the line. For (0,0), (4,0), (0,2) it is 4 * 2 - 0 = 8, hence 1.
int Orientation(Point p, Point q, Point r) {
  const int64_t cross = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  return (cross > 0) - (cross < 0);
}

/// For r on the line of p and q: whether it lies on the closed segment.
bool WithinSegment(Point p, Point q, Point r) {
  return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
         r.y <= std::max(p.y, q.y);
}

bool SamePoint(Point p, Point q) { return p.x == q.x && p.y == q.y; }

}  // namespace

bool SegmentsConflict(const std::vector<Vertex>& vertices, Segment a, Segment b) {
  const Point a1 = At(vertices, a.v1), a2 = At(vertices, a.v2);
  const Point b1 = At(vertices, b.v1), b2 = At(vertices, b.v2);
  // A zero-length segment conflicts with nothing, wherever it lies.
  if (SamePoint(a1, a2) || SamePoint(b1, b2)) return false;
  if ((a.v1 == b.v1 && a.v2 == b.v2) || (a.v1 == b.v2 && a.v2 == b.v1)) return true;
  // Sharing one vertex, two segments meet elsewhere only when they run the
  // same way along one line.
  int32_t shared = -1, a_other = -1, b_other = -1;
  if (a.v1 == b.v1) shared = a.v1, a_other = a.v2, b_other = b.v2;
  if (a.v1 == b.v2) shared = a.v1, a_other = a.v2, b_other = b.v1;
  if (a.v2 == b.v1) shared = a.v2, a_other = a.v1, b_other = b.v2;
  if (a.v2 == b.v2) shared = a.v2, a_other = a.v1, b_other = b.v1;
  if (shared >= 0) {
    const Point s = At(vertices, shared), p = At(vertices, a_other), q = At(vertices, b_other);
    // Zero orientation puts all three points on one line; a positive dot product puts p and q on
    // the same side of s. From (0,0), ends (4,0) and (8,0) give 32, an overlap, while (4,0) and
    // (-8,0) give -32 and merely continue each other.
    return Orientation(s, p, q) == 0 && (p.x - s.x) * (q.x - s.x) + (p.y - s.y) * (q.y - s.y) > 0;
  }
  // Sharing is judged by vertex index, so two vertices of different index at one position still
  // count as a touch here.
  const int o1 = Orientation(a1, a2, b1), o2 = Orientation(a1, a2, b2);
  const int o3 = Orientation(b1, b2, a1), o4 = Orientation(b1, b2, a2);
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  // Any touch without a shared vertex: an end point on the other segment.
  return (o1 == 0 && WithinSegment(a1, a2, b1)) || (o2 == 0 && WithinSegment(a1, a2, b2)) ||
         (o3 == 0 && WithinSegment(b1, b2, a1)) || (o4 == 0 && WithinSegment(b1, b2, a2));
}

std::string FindCrossing(const GeneratedTables& map, const std::vector<Segment>& segments) {
  if (segments.empty()) return "";
  // A grid of square cells, each listing the segments whose box meets it;
  // only segments that share a cell can meet.
  int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
  for (const Segment& s : segments) {
    for (int32_t v : {s.v1, s.v2}) {
      min_x = std::min<int64_t>(min_x, map.vertices[v].x);
      max_x = std::max<int64_t>(max_x, map.vertices[v].x);
      min_y = std::min<int64_t>(min_y, map.vertices[v].y);
      max_y = std::max<int64_t>(max_y, map.vertices[v].y);
    }
  }
  const double area = static_cast<double>(max_x - min_x + 1) * static_cast<double>(max_y - min_y + 1);
  // The side is twice the root of the area per segment: 1000 segments over 10000 by 10000 units
  // give 632. The floor of 32 bounds the number of cells a long segment is listed in.
  const int64_t cell =
      std::max<int64_t>(32, static_cast<int64_t>(2 * std::sqrt(area / static_cast<double>(segments.size()))));
  std::unordered_map<int64_t, std::vector<int32_t>> cells;
  for (int32_t i = 0; i < static_cast<int32_t>(segments.size()); ++i) {
    const Vertex& p = map.vertices[segments[i].v1];
    const Vertex& q = map.vertices[segments[i].v2];
    // Measuring from the minimum keeps the indices from going negative, where integer division
    // would round the wrong way.
    const int64_t x0 = (std::min(p.x, q.x) - min_x) / cell, x1 = (std::max(p.x, q.x) - min_x) / cell;
    const int64_t y0 = (std::min(p.y, q.y) - min_y) / cell, y1 = (std::max(p.y, q.y) - min_y) / cell;
    for (int64_t cy = y0; cy <= y1; ++cy) {
      for (int64_t cx = x0; cx <= x1; ++cx) cells[cy * 1000003 + cx].push_back(i);
    }
  }
  for (const auto& [key, list] : cells) {
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        if (SegmentsConflict(map.vertices, segments[list[i]], segments[list[j]])) {
          auto describe = [&](int32_t k) {
            const Vertex &p = map.vertices[segments[k].v1], &q = map.vertices[segments[k].v2];
            return std::to_string(k) + " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")-(" +
                   std::to_string(q.x) + "," + std::to_string(q.y) + ")";
          };
          return describe(std::min(list[i], list[j])) + " and " + describe(std::max(list[i], list[j]));
        }
      }
    }
  }
  return "";
}

// Exits with status 3 at the first pair found, so the caller never gets to use the tables.
void ExitIfLinedefsCross(const GeneratedTables& map, const std::vector<Segment>& segments, uint64_t seed) {
  const std::string crossing = FindCrossing(map, segments);
  if (crossing.empty()) return;
  std::fprintf(stderr, "kelnor-mapgen: internal error: linedefs %s meet (seed %" PRIu64 ")\n", crossing.c_str(), seed);
  std::exit(3);
}
