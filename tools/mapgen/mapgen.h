// The map generator: seeded, geometrically valid test maps of a chosen size
// and style, written as a PWAD of editor lumps only (no nodes, no blockmap).
// Every random choice comes from one splitmix64 stream per map, and the only
// floating-point steps are the basic operations and square roots, so a seed
// gives the same archive on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/records.h"

/// splitmix64: small, fast and the same everywhere (the standard library's
/// distributions are not).
struct Rng {
  uint64_t state = 0;

  uint64_t Next();
  /// An integer in lo..hi, both included.
  int32_t Range(int32_t lo, int32_t hi);
  /// A double in [0, 1).
  double Unit();
  /// A double in [lo, hi).
  double Real(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  /// True with the given chance in percent.
  bool Chance(int32_t percent) { return Range(0, 99) < percent; }
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Range(0, static_cast<int32_t>(N) - 1)];
  }
};

enum class MapShape {
  kRooms,      ///< axis-aligned rooms on a grid
  kTurned,     ///< rooms turned by random angles, corners jittered: almost nothing collinear
  kTiled,      ///< one room pattern repeated over the grid
  kCells,      ///< one hall floored with a grid of small, differently lit cells
  kTriangles,  ///< one hall holding a grid of small triangles of two-sided lines, turned at random
  kSpiral,     ///< one hall round a thin band wound as a spiral: a partition tree as deep as the map is large
  kGrid,       ///< a square of small sectors with no walls between them: views that see almost all of it
};

/// What one map should look like.
struct MapRequest {
  uint64_t seed = 1;
  int32_t lines = 500;  ///< approximate number of linedefs
  MapShape shape = MapShape::kRooms;
  bool extreme = false;  ///< spread the geometry to the edges of the 16-bit coordinates
  bool dirty = false;    ///< add zero-length linedefs and unused vertices
};

/// The five editor tables of one map.
struct GeneratedTables {
  std::vector<Thing> things;
  std::vector<Linedef> linedefs;
  std::vector<Sidedef> sidedefs;
  std::vector<Vertex> vertices;
  std::vector<Sector> sectors;
};

/// A linedef's end points as vertex numbers (32-bit, so maps beyond the
/// 16-bit limit are still checked correctly while they are built).
struct Segment {
  int32_t v1, v2;
};

/// Sine and cosine from basic operations only, so that turned rooms come out
/// the same whatever the system's mathematics library.
double Sine(double radians);
double Cosine(double radians);

/// Whether two segments cross, overlap, or touch anywhere except at a
/// shared end vertex. Zero-length segments never conflict.
bool SegmentsConflict(const std::vector<Vertex>& vertices, Segment a, Segment b);
/// The first pair of linedefs that conflict, with their end points, or "" when none do.
std::string FindCrossing(const GeneratedTables& map, const std::vector<Segment>& segments);
/// Ends the program with status 3 and the linedefs named when two of them
/// meet: a generated map must never hold crossing lines.
void ExitIfLinedefsCross(const GeneratedTables& map, const std::vector<Segment>& segments, uint64_t seed);

/// Builds one map of rooms (the shapes rooms, turned and tiled).
GeneratedTables GenerateMap(const MapRequest& request);
/// Builds one map of the cells shape: made to pass the original renderer's
/// visplane and solid-range limits from many of its views.
GeneratedTables GenerateCells(const MapRequest& request);

/// Builds one map of the triangles shape: more subsectors than linedefs, so
/// that a map within the linedef limit passes every other limit of the
/// original node format.
GeneratedTables GenerateTriangles(const MapRequest& request);

/// Builds one map of the spiral shape: a tree about as high as the map has
/// lines, whose every level is nearly as large as the one above it.
GeneratedTables GenerateSpiral(const MapRequest& request);

/// Builds one map of the grid shape: a square of 8-unit sectors, each with
/// its own floor height and light, about as many linedefs as requested.
GeneratedTables GenerateGrid(const MapRequest& request);

/// The archive bytes: a PWAD holding, for every map, its marker (empty) and
/// THINGS, LINEDEFS, SIDEDEFS, VERTEXES and SECTORS.
std::vector<uint8_t> BuildArchive(const std::vector<std::string>& names, const std::vector<GeneratedTables>& maps);
