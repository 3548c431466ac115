// Level start as the engine does it for the renderer: texture and flat names
// resolved (a missing one stops the engine), segs given their sectors, and
// every index the walk follows checked, so that damaged lumps give a reason
// instead of a wild read.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "model.h"

namespace {

std::string MakeUpperName(const char name[8]) {
  std::string text(name, strnlen(name, 8));
  for (char& c : text) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// What the engine's texture lookup gives for a name: 0 for "none" (a name
// starting with '-', or the list's first texture, which the engine's number
// 0 stands for), 1 for a texture, -1 when no texture has the name. Of two
// textures of one name the first counts.
struct TextureLookup {
  std::unordered_map<std::string, int> first_index;
  bool check = false;
  int Find(const char name[8]) const {
    if (name[0] == '-') return 0;
    if (!check) return 1;
    auto it = first_index.find(MakeUpperName(name));
    if (it == first_index.end()) return -1;
    return it->second == 0 ? 0 : 1;
  }
};

// Flats are found by lump name, the last lump of a name winning; the flat's
// identity is that lump. Without the base game's lumps names stand for
// themselves.
struct FlatLookup {
  std::unordered_map<std::string, int> lump;
  bool check = false;
  int first_flat = -1;
  int Find(const char name[8], std::unordered_map<std::string, int>& made) const {
    std::string key = MakeUpperName(name);
    auto it = lump.find(key);
    if (it != lump.end()) return it->second;
    if (check) return -1;
    auto [entry, added] = made.emplace(key, static_cast<int>(lump.size() + made.size() + 1));
    return entry->second;
  }
};

bool Fail(std::string& error, const std::string& reason) {
  error = reason;
  return false;
}

std::string QuoteName(const char name[8]) {
  std::string text(1, '"');
  text.append(name, strnlen(name, 8));
  text.push_back('"');
  return text;
}

TextureLookup MakeTextureLookup(const VanillaResources& resources) {
  TextureLookup textures;
  textures.check = resources.have_textures;
  for (size_t i = 0; i < resources.texture_names.size(); ++i) {
    textures.first_index.emplace(resources.texture_names[i], static_cast<int>(i));
  }
  return textures;
}

FlatLookup MakeFlatLookup(const VanillaResources& resources) {
  FlatLookup flats;
  flats.check = resources.have_flats;
  for (size_t i = 0; i < resources.lump_names.size(); ++i) {
    flats.lump[resources.lump_names[i]] = static_cast<int>(i);
    if (resources.lump_names[i] == "F_START") flats.first_flat = static_cast<int>(i) + 1;
  }
  return flats;
}

bool LoadSectors(const VanillaMapRecords& records, const FlatLookup& flats, VanillaMap& map, std::string& error) {
  std::unordered_map<std::string, int> made;
  for (size_t i = 0; i < records.sectors.size(); ++i) {
    const VanillaSector& in = records.sectors[i];
    ModelSector sector;
    sector.floor = WrapShiftLeft(in.floor, kFracBits);
    sector.ceiling = WrapShiftLeft(in.ceiling, kFracBits);
    sector.floor_flat = flats.Find(in.floor_flat, made);
    sector.ceiling_flat = flats.Find(in.ceiling_flat, made);
    if (sector.floor_flat < 0) {
      return Fail(error,
                  "flat " + QuoteName(in.floor_flat) + " of sector " + std::to_string(i) + " is not in the archive");
    }
    if (sector.ceiling_flat < 0) {
      return Fail(error,
                  "flat " + QuoteName(in.ceiling_flat) + " of sector " + std::to_string(i) + " is not in the archive");
    }
    sector.light = in.light;
    map.sectors.push_back(sector);
  }
  char sky[8] = {'F', '_', 'S', 'K', 'Y', '1', 0, 0};
  map.sky_flat = flats.Find(sky, made);
  if (map.sky_flat < 0) return Fail(error, "the sky flat \"F_SKY1\" is not in the archive");
  return true;
}

// Each sidedef's sector checked and its textures looked up: bit 0 upper,
// bit 1 lower, bit 2 middle set for a texture that is not "none".
bool CheckSides(const VanillaMapRecords& records, const TextureLookup& textures, std::vector<int>& some,
                std::string& error) {
  for (size_t i = 0; i < records.sides.size(); ++i) {
    const VanillaSide& side = records.sides[i];
    if (side.sector < 0 || side.sector >= static_cast<int>(records.sectors.size())) {
      return Fail(error, "sidedef " + std::to_string(i) + " names no sector of the map");
    }
    int bits = 0;
    const char* names[3] = {side.upper, side.lower, side.middle};
    for (int t = 0; t < 3; ++t) {
      int found = textures.Find(names[t]);
      if (found < 0) {
        return Fail(error,
                    "texture " + QuoteName(names[t]) + " of sidedef " + std::to_string(i) + " is not in the archive");
      }
      if (found) bits |= 1 << t;
    }
    some.push_back(bits);
  }
  return true;
}

// The engine points each linedef at its two vertices as it loads the map,
// by numbers it reads signed: a number past the table (32,768 and above in
// the file read as negative) points outside it.
bool CheckLines(const VanillaMapRecords& records, std::string& error) {
  const int num_vertices = static_cast<int>(std::min(records.vertex_x.size(), records.vertex_y.size()));
  for (size_t i = 0; i < records.lines.size(); ++i) {
    const VanillaLine& line = records.lines[i];
    if (line.v1 < 0 || line.v1 >= num_vertices || line.v2 < 0 || line.v2 >= num_vertices) {
      return Fail(error, "linedef " + std::to_string(i) + " names a vertex the map lacks");
    }
  }
  return true;
}

// A line flagged two-sided that lacks its other side makes the engine read
// the sector at address 0; Chocolate Doom puts the bytes that DOS 6.22 kept
// there: floor 0x00199257, ceiling 0x007006f4, flat 0 (the first flat) and
// light 0. It is added once, at the first seg that needs it.
int AddStandInSector(VanillaMap& map, int first_flat, int& stand_in) {
  if (stand_in >= 0) return stand_in;
  ModelSector sector;
  sector.floor = 0x00199257;
  sector.ceiling = 0x007006f4;
  sector.floor_flat = sector.ceiling_flat = first_flat;
  sector.light = 0;
  map.sectors.push_back(sector);
  stand_in = static_cast<int>(map.sectors.size()) - 1;
  return stand_in;
}

// The sidedef a seg lies on, or -1 with the reason when one of the numbers
// it follows is out of range.
int FindSegSide(const VanillaMapRecords& records, size_t index, std::string& error) {
  const VanillaSeg& in = records.segs[index];
  const int num_vertices = static_cast<int>(std::min(records.vertex_x.size(), records.vertex_y.size()));
  const std::string name = "seg " + std::to_string(index);
  if (in.v1 < 0 || in.v1 >= num_vertices || in.v2 < 0 || in.v2 >= num_vertices) {
    Fail(error, name + " names a vertex the map lacks");
    return -1;
  }
  if (in.line < 0 || in.line >= static_cast<int>(records.lines.size())) {
    Fail(error, name + " names a linedef the map lacks");
    return -1;
  }
  if (in.side != 0 && in.side != 1) {
    Fail(error, name + " has a side other than 0 or 1");
    return -1;
  }
  const VanillaLine& line = records.lines[in.line];
  const int side = in.side == 0 ? line.right_side : line.left_side;
  if (side < 0 || side >= static_cast<int>(records.sides.size())) {
    Fail(error, name + " lies on a side its linedef lacks");
    return -1;
  }
  return side;
}

bool LoadSegs(const VanillaMapRecords& records, const std::vector<int>& some, int first_flat, VanillaMap& map,
              std::string& error) {
  const int num_sides = static_cast<int>(records.sides.size());
  int stand_in = -1;
  map.num_vertices = static_cast<int>(std::min(records.vertex_x.size(), records.vertex_y.size()));
  for (size_t i = 0; i < records.segs.size(); ++i) {
    const int side = FindSegSide(records, i, error);
    if (side < 0) return false;
    const VanillaSeg& in = records.segs[i];
    const VanillaLine& line = records.lines[in.line];
    ModelSeg seg;
    seg.x1 = WrapShiftLeft(records.vertex_x[in.v1], kFracBits);
    seg.y1 = WrapShiftLeft(records.vertex_y[in.v1], kFracBits);
    seg.x2 = WrapShiftLeft(records.vertex_x[in.v2], kFracBits);
    seg.y2 = WrapShiftLeft(records.vertex_y[in.v2], kFracBits);
    seg.angle = static_cast<uint32_t>(in.angle) << 16;
    seg.v1 = in.v1;
    seg.v2 = in.v2;
    seg.front = records.sides[side].sector;
    seg.upper = some[side] & 1;
    seg.lower = some[side] & 2;
    seg.middle = some[side] & 4;
    // The back sector comes from the flag alone: a line with two sides but
    // no flag is a wall to the renderer.
    if (line.flags & 4) {
      const int other = in.side == 0 ? line.left_side : line.right_side;
      seg.back =
          other >= 0 && other < num_sides ? records.sides[other].sector : AddStandInSector(map, first_flat, stand_in);
    }
    map.segs.push_back(seg);
  }
  return true;
}

bool LoadSubsectors(const VanillaMapRecords& records, VanillaMap& map, std::string& error) {
  if (records.subsectors.empty()) return Fail(error, "the map has no subsectors");
  const int num_segs = static_cast<int>(map.segs.size());
  for (size_t i = 0; i < records.subsectors.size(); ++i) {
    const VanillaSubsector& in = records.subsectors[i];
    if (in.num_segs < 1 || in.first_seg < 0 || in.first_seg >= num_segs || in.num_segs > num_segs - in.first_seg) {
      return Fail(error, "subsector " + std::to_string(i) + " names segs the map lacks");
    }
    // The engine takes a subsector's sector from its first seg.
    map.subsectors.push_back({in.first_seg, in.num_segs, map.segs[in.first_seg].front});
  }
  return true;
}

// The nodes in fixed point, each child checked to be in range.
bool LoadNodeRecords(const VanillaMapRecords& records, VanillaMap& map, std::string& error) {
  const int num_nodes = static_cast<int>(records.nodes.size());
  const int num_subsectors = static_cast<int>(map.subsectors.size());
  for (int i = 0; i < num_nodes; ++i) {
    const VanillaNode& in = records.nodes[i];
    ModelNode node;
    node.x = WrapShiftLeft(in.x, kFracBits);
    node.y = WrapShiftLeft(in.y, kFracBits);
    node.dx = WrapShiftLeft(in.dx, kFracBits);
    node.dy = WrapShiftLeft(in.dy, kFracBits);
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 4; ++k) {
        node.box[s][k] = WrapShiftLeft(in.box[s][k], kFracBits);
      }
      node.child[s] = in.child[s];
      const int child = in.child[s] & ~kLeafBit;
      const bool leaf = in.child[s] & kLeafBit;
      if (leaf ? child >= num_subsectors : child >= num_nodes) {
        return Fail(error, "node " + std::to_string(i) + " names a child the map lacks");
      }
    }
    map.nodes.push_back(node);
  }
  return true;
}

// Every node reached once from the root: a node met again while it is still
// open closes a cycle, which the engine walks forever; one met again after it
// closed is shared by two parents, which the engine walks once per way down
// to it, and a chain of such nodes doubles the walk at every step.
// Depth-first from the root with colours: 1 open, 2 closed.
bool CheckTreeShape(const VanillaMap& map, std::string& error) {
  const int num_nodes = static_cast<int>(map.nodes.size());
  if (num_nodes == 0) return true;
  std::vector<uint8_t> colour(num_nodes, 0);
  std::vector<std::pair<int, int>> stack = {{num_nodes - 1, 0}};
  colour[num_nodes - 1] = 1;
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == 2) {
      colour[node] = 2;
      stack.pop_back();
      continue;
    }
    const uint16_t child = map.nodes[node].child[next++];
    if (child & kLeafBit) continue;
    if (colour[child] == 1) return Fail(error, "the node tree loops back through node " + std::to_string(child));
    if (colour[child] == 2) {
      return Fail(error, "node " + std::to_string(child) + " is reached from two parents in the node tree");
    }
    colour[child] = 1;
    stack.push_back({child, 0});
  }
  return true;
}

}  // namespace

void VanillaMapDeleter::operator()(VanillaMap* map) const { delete map; }

VanillaMapPtr LoadVanillaMap(const VanillaMapRecords& records, const VanillaResources& resources, std::string& error) {
  const TextureLookup textures = MakeTextureLookup(resources);
  const FlatLookup flats = MakeFlatLookup(resources);
  VanillaMapPtr map(new VanillaMap);
  std::vector<int> some;
  if (!LoadSectors(records, flats, *map, error) || !CheckSides(records, textures, some, error) ||
      !CheckLines(records, error) || !LoadSegs(records, some, flats.first_flat, *map, error) ||
      !LoadSubsectors(records, *map, error) || !LoadNodeRecords(records, *map, error) || !CheckTreeShape(*map, error)) {
    return nullptr;
  }
  return map;
}

int PointOnSide(int32_t x, int32_t y, const ModelNode& node) {
  if (node.dx == 0) return x <= node.x ? node.dy > 0 : node.dy < 0;
  if (node.dy == 0) return y <= node.y ? node.dx < 0 : node.dx > 0;
  int32_t dx = WrapSub(x, node.x);
  int32_t dy = WrapSub(y, node.y);
  // Opposite signs decide without a product.
  if ((node.dy ^ node.dx ^ dx ^ dy) & INT32_MIN) return ((node.dy ^ dx) & INT32_MIN) ? 1 : 0;
  int32_t left = FixedMul(node.dy >> kFracBits, dx);
  int32_t right = FixedMul(dy, node.dx >> kFracBits);
  return right < left ? 0 : 1;
}

int FindPointSubsector(const VanillaMap& map, int32_t x, int32_t y) {
  if (map.nodes.empty()) return 0;
  int node = static_cast<int>(map.nodes.size()) - 1;
  for (;;) {
    uint16_t child = map.nodes[node].child[PointOnSide(x, y, map.nodes[node])];
    if (child & kLeafBit) return child & ~kLeafBit;
    node = child;
  }
}

int FindPointSector(const VanillaMap& map, int32_t x, int32_t y) {
  return map.subsectors[FindPointSubsector(map, x, y)].sector;
}

bool IsPointInsideMap(const VanillaMap& map, int32_t x, int32_t y) {
  const ModelSubsector& sub = map.subsectors[FindPointSubsector(map, x, y)];
  for (int i = 0; i < sub.num_segs; ++i) {
    const ModelSeg& seg = map.segs[sub.first_seg + i];
    // The map lies on the right of its walls; work in whole units, exactly.
    int64_t ax = seg.x1 >> kFracBits, ay = seg.y1 >> kFracBits;
    int64_t bx = seg.x2 >> kFracBits, by = seg.y2 >> kFracBits;
    int64_t px = x >> kFracBits, py = y >> kFracBits;
    if ((bx - ax) * (py - ay) - (by - ay) * (px - ax) > 0) return false;
  }
  return true;
}

bool ReadTextureNames(const std::vector<uint8_t>& lump, const char* lump_name, std::vector<std::string>& names,
                      std::string& error) {
  auto get32 = [&](size_t at) {
    return static_cast<uint32_t>(lump[at]) | static_cast<uint32_t>(lump[at + 1]) << 8 |
           static_cast<uint32_t>(lump[at + 2]) << 16 | static_cast<uint32_t>(lump[at + 3]) << 24;
  };
  std::string damaged = std::string(lump_name) + " is damaged";
  if (lump.size() < 4) return Fail(error, damaged);
  uint64_t count = get32(0);
  if (4 + 4 * count > lump.size()) return Fail(error, damaged);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = get32(4 + 4 * i);
    if (at + 8 > lump.size()) return Fail(error, damaged);
    names.push_back(MakeUpperName(reinterpret_cast<const char*>(&lump[at])));
  }
  return true;
}
