// The growing tables of one generated map: vertices, sectors, sidedefs and
// linedefs, with a save point so that a piece that turns out not to fit can
// be taken back whole.
#include "tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

void SetName(char name[8], const char* text) {
  std::memset(name, 0, 8);
  std::memcpy(name, text, std::min<size_t>(std::strlen(text), 8));
}

int16_t RoundCoordinate(double value) {
  const double rounded = std::floor(value + 0.5);
  if (rounded < -32768) return -32768;
  if (rounded > 32767) return 32767;
  return static_cast<int16_t>(rounded);
}

}  // namespace

TableMark TableBuilder::Save() const {
  return {tables.vertices.size(), tables.linedefs.size(), tables.sidedefs.size(), tables.sectors.size(), next_tag};
}

void TableBuilder::Restore(const TableMark& mark) {
  tables.vertices.resize(mark.vertices);
  tables.linedefs.resize(mark.linedefs);
  segments.resize(mark.linedefs);
  line_sides.resize(mark.linedefs);
  tables.sidedefs.resize(mark.sidedefs);
  tables.sectors.resize(mark.sectors);
  sector_walls.resize(mark.sectors);
  next_tag = mark.next_tag;
}

int32_t TableBuilder::AddVertex(double x, double y) {
  tables.vertices.push_back({RoundCoordinate(x), RoundCoordinate(y)});
  return static_cast<int32_t>(tables.vertices.size()) - 1;
}

int32_t TableBuilder::AddSector(const SectorLook& look) {
  Sector sector{};
  sector.floor_height = static_cast<int16_t>(look.floor);
  sector.ceiling_height = static_cast<int16_t>(look.ceiling);
  SetName(sector.floor_flat, look.floor_flat);
  SetName(sector.ceiling_flat, look.ceiling_flat);
  sector.light = static_cast<int16_t>(look.light);
  sector.special = static_cast<int16_t>(look.special);
  sector.tag = static_cast<int16_t>(look.tag);
  tables.sectors.push_back(sector);
  sector_walls.push_back(look.wall);
  return static_cast<int32_t>(tables.sectors.size()) - 1;
}

int32_t TableBuilder::AddSide(int32_t sector, const char* upper, const char* lower, const char* middle,
                              int32_t x_offset) {
  Sidedef side{};
  side.x_offset = static_cast<int16_t>(x_offset);
  SetName(side.upper_texture, upper);
  SetName(side.lower_texture, lower);
  SetName(side.middle_texture, middle);
  side.sector = static_cast<uint16_t>(sector);
  tables.sidedefs.push_back(side);
  return static_cast<int32_t>(tables.sidedefs.size()) - 1;
}

int32_t TableBuilder::AddLine(int32_t v1, int32_t v2, int32_t right, int32_t left, int32_t flags, int32_t type,
                              int32_t tag) {
  Linedef line{};
  line.start_vertex = static_cast<uint16_t>(v1);
  line.end_vertex = static_cast<uint16_t>(v2);
  line.flags = static_cast<int16_t>(flags);
  line.type = static_cast<int16_t>(type);
  line.tag = static_cast<int16_t>(tag);
  line.right_side = static_cast<uint16_t>(right);
  line.left_side = static_cast<uint16_t>(left);
  tables.linedefs.push_back(line);
  segments.push_back({v1, v2});
  line_sides.push_back({right, left});
  return static_cast<int32_t>(tables.linedefs.size()) - 1;
}

int32_t TableBuilder::AddWall(int32_t v1, int32_t v2, int32_t sector, int32_t type, int32_t tag) {
  const int32_t side = AddSide(sector, "-", "-", sector_walls[sector]);
  return AddLine(v1, v2, side, -1, kImpassable, type, tag);
}

int32_t TableBuilder::AddPass(int32_t v1, int32_t v2, int32_t right, int32_t left, const PassLook& look) {
  const int32_t right_side =
      AddSide(right, look.upper ? look.upper : sector_walls[left], sector_walls[left], look.middle, look.x_offset);
  const int32_t left_side = AddSide(left, sector_walls[right], sector_walls[right], look.middle, look.x_offset);
  return AddLine(v1, v2, right_side, left_side, kTwoSidedFlag | look.flags, look.type, look.tag);
}

int32_t TableBuilder::NewTag() {
  // 900..999 mark room-over-room lines; ordinary tags jump over them.
  if (next_tag == 900) next_tag = 1000;
  return next_tag++;
}

void TableBuilder::PackSidedefs() {
  // Identical sidedefs are shared, as map editors do when packing, so that
  // large maps keep their sidedef numbers within the signed 16-bit field.
  std::map<std::string, int32_t> seen;
  std::vector<int32_t> renumber(tables.sidedefs.size());
  std::vector<Sidedef> packed;
  for (size_t i = 0; i < tables.sidedefs.size(); ++i) {
    const std::string key(reinterpret_cast<const char*>(&tables.sidedefs[i]), sizeof(Sidedef));
    auto [it, fresh] = seen.emplace(key, static_cast<int32_t>(packed.size()));
    if (fresh) packed.push_back(tables.sidedefs[i]);
    renumber[i] = it->second;
  }
  tables.sidedefs = std::move(packed);
  for (size_t i = 0; i < tables.linedefs.size(); ++i) {
    auto& [right, left] = line_sides[i];
    if (right >= 0) right = renumber[right];
    if (left >= 0) left = renumber[left];
    tables.linedefs[i].right_side = static_cast<uint16_t>(right);
    tables.linedefs[i].left_side = static_cast<uint16_t>(left);
  }
}
