// The level tables of the map being built and the loaders that fill them
// from the map's lumps. Loading the vertices also cleans the map: zero-length
// linedefs go, and the vertices no remaining linedef uses are dropped and the
// rest renumbered in their input order.
#include <cstdio>

#include "base/base.h"
#include "level/level.h"

namespace {

// The lump's data when it holds at least one whole record; ends the run with
// the loader's message otherwise (a missing lump and one too short to hold a
// record are the same fault).
std::span<const uint8_t> FindRecordLump(LumpList& map, const char* name, size_t record_size, const char* message) {
  const LumpItem* lump = FindLump(map, name);
  if (lump == nullptr || lump->data.size() / record_size == 0) FatalError("%s", message);
  return lump->data;
}

// Keeps the linedefs of non-zero length at the front of the table, in their
// order, and marks the vertices they use with 0 in vertex_map. Zero length
// means coincident end points, whatever their indices.
void RemoveZeroLengthLinedefs(LevelData& level, std::vector<int32_t>& vertex_map) {
  const int32_t num_vertices = static_cast<int32_t>(level.vertices.size());
  size_t kept = 0;
  for (size_t i = 0; i < level.linedefs.size(); ++i) {
    const Linedef& line = level.linedefs[i];
    // The index counts removed linedefs too: it names the record in the input.
    // Vertex numbers are unsigned, so 65,536 vertices can be named.
    if (line.start_vertex >= num_vertices || line.end_vertex >= num_vertices) {
      FatalError("Linedef %ld has vertex out of range\n", static_cast<long>(i));
    }
    const Vertex& start = level.vertices[line.start_vertex];
    const Vertex& end = level.vertices[line.end_vertex];
    if (start.x == end.x && start.y == end.y) continue;
    level.linedefs[kept++] = line;
    vertex_map[line.start_vertex] = 0;
    vertex_map[line.end_vertex] = 0;
  }
  level.linedefs.resize(kept);
}

// Moves the used vertices to the front in input order; vertex_map then gives
// each used vertex its new index. Returns the number kept.
int32_t CompactVertices(LevelData& level, std::vector<int32_t>& vertex_map) {
  int32_t kept = 0;
  for (size_t k = 0; k < level.vertices.size(); ++k) {
    if (vertex_map[k] != 0) continue;
    vertex_map[k] = kept;
    level.vertices[kept++] = level.vertices[k];
  }
  return kept;
}

void RenumberLinedefVertices(LevelData& level, const std::vector<int32_t>& vertex_map, int32_t num_kept) {
  for (Linedef& line : level.linedefs) {
    const int32_t start = vertex_map[line.start_vertex];
    const int32_t end = vertex_map[line.end_vertex];
    if (start < 0 || start >= num_kept || end < 0 || end >= num_kept) {
      // The wording is part of the program's output.
      FatalError("Trouble in GetVertexes: Renumbering\n");
    }
    line.start_vertex = static_cast<uint16_t>(start);
    line.end_vertex = static_cast<uint16_t>(end);
  }
}

void PrintVertexReport(Console& console, long num_loaded, long num_kept, long num_removed_lines) {
  Print(console, "Loaded %ld vertices", num_loaded);
  if (num_kept < num_loaded) {
    Print(console, ", but %ld were unused\n(this is normal if the nodes were built before).\n", num_loaded - num_kept);
  } else {
    Print(console, ".\n");
  }
  if (num_removed_lines > 0) {
    Print(console, "%ld zero-length lines were removed.\n", num_removed_lines);
  } else {
    Print(console, "\n");
  }
}

}  // namespace

void LoadThings(LevelData& level, LumpList& map) {
  level.things = DecodeThings(FindRecordLump(map, "THINGS", kThingSize, "Must have at least 1 Thing"));
}

void LoadLinedefs(LevelData& level, LumpList& map) {
  level.linedefs = DecodeLinedefs(FindRecordLump(map, "LINEDEFS", kLinedefSize, "Couldn't find any Linedefs"));
}

void LoadSidedefs(LevelData& level, LumpList& map) {
  level.sidedefs = DecodeSidedefs(FindRecordLump(map, "SIDEDEFS", kSidedefSize, "Couldn't find any Sidedefs"));
}

void LoadSectors(LevelData& level, LumpList& map) {
  level.sectors = DecodeSectors(FindRecordLump(map, "SECTORS", kSectorSize, "Couldn't find any Sectors"));
  // A sidedef names its sector in 16 bits, and REJECT grows with the square
  // of the count: a few megabytes of records would ask for gigabytes.
  if (level.sectors.size() > 65536) {
    FatalError("Map %s has more sectors than the map format can hold", level.map_name);
  }
}

void LoadVertexesAndRemoveZeroLengthLines(LevelData& level, Console& console, LumpList& map) {
  level.vertices = DecodeVertices(FindRecordLump(map, "VERTEXES", kVertexSize, "Couldn't find any Vertices"));
  const int32_t num_loaded = static_cast<int32_t>(level.vertices.size());
  const size_t num_input_lines = level.linedefs.size();

  // -1: not used by a kept linedef; 0: used; after compaction: the new index.
  std::vector<int32_t> vertex_map(level.vertices.size(), -1);
  RemoveZeroLengthLinedefs(level, vertex_map);
  const int32_t num_kept = CompactVertices(level, vertex_map);
  RenumberLinedefVertices(level, vertex_map, num_kept);

  PrintVertexReport(console, num_loaded, num_kept, static_cast<long>(num_input_lines - level.linedefs.size()));
  level.vertices.resize(num_kept);
  level.num_map_vertices = level.vertices.size();
  if (num_kept == 0) FatalError("Couldn't find any used Vertices");
}
