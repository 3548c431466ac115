// What the engine reads besides the map to load a level: the lump names
// (flats are found by name anywhere in the archives) and the texture lists,
// from the base game first and the archive after it, as the engine loads
// them. Also the map's records in the renderer model's form.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "vanilla_scan.h"

namespace {

struct Texturelists {
  std::vector<uint8_t> texture1, texture2;
  bool have1 = false, have2 = false;
};

bool AddArchiveBytes(const std::vector<uint8_t>& file, const std::string& path, VanillaResources& resources,
                     Texturelists& lists, std::string& error) {
  return VisitArchiveDirectory(file, path, error, [&](const DirectoryRecord& record) {
    std::string name = LumpName(record.name);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    resources.lump_names.push_back(name);
    if (name == "F_START") resources.have_flats = true;
    if (name != "TEXTURE1" && name != "TEXTURE2") return true;
    if (record.pos + record.size > file.size()) {
      error = name + " of " + path + " runs past the end of the file";
      return false;
    }
    // The last lump of a name is the one the engine reads.
    std::vector<uint8_t>& lump = name == "TEXTURE1" ? lists.texture1 : lists.texture2;
    lump.assign(file.begin() + static_cast<std::ptrdiff_t>(record.pos),
                file.begin() + static_cast<std::ptrdiff_t>(record.pos + record.size));
    (name == "TEXTURE1" ? lists.have1 : lists.have2) = true;
    return true;
  });
}

bool AddArchive(const std::string& path, VanillaResources& resources, Texturelists& lists, std::string& error) {
  std::vector<uint8_t> file;
  if (!ReadArchiveFile(path, file, error)) return false;
  return AddArchiveBytes(file, path, resources, lists, error);
}

bool ReadTextureLists(const Texturelists& lists, VanillaResources& resources, std::string& error) {
  if (!lists.have1) return true;
  resources.have_textures = true;
  if (!ReadTextureNames(lists.texture1, "TEXTURE1", resources.texture_names, error)) return false;
  return !lists.have2 || ReadTextureNames(lists.texture2, "TEXTURE2", resources.texture_names, error);
}

void CopyName(char (&to)[8], const char (&from)[8]) { std::memcpy(to, from, 8); }

}  // namespace

bool LoadVanillaResources(const std::string& archive, const std::string& iwad, VanillaResources& resources,
                          std::string& error) {
  Texturelists lists;
  if (!iwad.empty() && !AddArchive(iwad, resources, lists, error)) return false;
  if (!AddArchive(archive, resources, lists, error)) return false;
  return ReadTextureLists(lists, resources, error);
}

bool LoadVanillaResourcesFromBytes(const std::vector<uint8_t>& archive, VanillaResources& resources,
                                   std::string& error) {
  Texturelists lists;
  return AddArchiveBytes(archive, "the archive", resources, lists, error) && ReadTextureLists(lists, resources, error);
}

VanillaMapRecords VanillaScanRecordsOf(const MapLumps& lumps, const MapData& map) {
  VanillaMapRecords records = VanillaRecordsOf(map, NumberReading::kOriginalEngine);
  if (const MapLump* things = lumps.Find("THINGS")) {
    for (const Thing& thing : DecodeThings(things->bytes))
      records.things.push_back({thing.x, thing.y, thing.angle, thing.type});
  }
  return records;
}

MapScan ScanMap(const MapLumps& lumps, const MapData& map, const VanillaResources& resources,
                const VanillaOptions& options, ThreadPool* pool, FILE* dump) {
  ScanSettings settings = options.scan;
  settings.heat_map = !options.png_dir.empty();
  ScanSink sink;
  if (dump) sink = [&](const ScanRow& row) { WriteDumpRow(dump, lumps.name, row); };
  if (map.extended_nodes) {
    MapScan scan;
    scan.names_checked = resources.have_textures && resources.have_flats;
    scan.error = kExtendedNodesFault;
    return scan;
  }
  return ScanVanillaMap(VanillaScanRecordsOf(lumps, map), resources, settings, pool, sink);
}

VanillaMapRecords VanillaRecordsOf(const MapData& map, NumberReading reading) {
  const bool as_signed = reading == NumberReading::kOriginalEngine;
  // A 16-bit number as the reading takes it: signed, or unsigned with
  // 0xFFFF kept as none (-1) where it means that.
  auto number = [as_signed](uint32_t field) { return as_signed ? static_cast<int16_t>(field) : Index(field); };
  auto side_number = [as_signed](uint16_t field) { return as_signed ? static_cast<int16_t>(field) : SideIndex(field); };
  VanillaMapRecords records;
  for (const Vertex& v : map.vertices) {
    records.vertex_x.push_back(v.x);
    records.vertex_y.push_back(v.y);
  }
  for (const Linedef& line : map.linedefs) {
    VanillaLine out;
    out.v1 = number(line.start_vertex);
    out.v2 = number(line.end_vertex);
    out.flags = static_cast<uint16_t>(line.flags);
    out.right_side = side_number(line.right_side);
    out.left_side = side_number(line.left_side);
    records.lines.push_back(out);
  }
  for (const Sidedef& side : map.sidedefs) {
    VanillaSide out;
    CopyName(out.upper, side.upper_texture);
    CopyName(out.lower, side.lower_texture);
    CopyName(out.middle, side.middle_texture);
    out.sector = number(side.sector);
    records.sides.push_back(out);
  }
  for (const Sector& sector : map.sectors) {
    VanillaSector out;
    out.floor = sector.floor_height;
    out.ceiling = sector.ceiling_height;
    CopyName(out.floor_flat, sector.floor_flat);
    CopyName(out.ceiling_flat, sector.ceiling_flat);
    out.light = sector.light;
    records.sectors.push_back(out);
  }
  for (const SegRecord& seg : map.segs) {
    VanillaSeg out;
    out.v1 = number(seg.start);
    out.v2 = number(seg.end);
    out.angle = seg.angle;
    out.line = number(seg.linedef);
    out.side = seg.flip;
    records.segs.push_back(out);
  }
  for (const SubsectorRecord& sub : map.subsectors)
    records.subsectors.push_back({Index(sub.num_segs), number(sub.first_seg)});
  for (const NodeRecord& node : map.nodes) {
    VanillaNode out;
    out.x = node.x;
    out.y = node.y;
    out.dx = node.dx;
    out.dy = node.dy;
    for (int k = 0; k < 4; ++k) {
      out.box[0][k] = node.right_box[k];
      out.box[1][k] = node.left_box[k];
    }
    // Back to the 16 bits NODES stores, bit 15 marking a subsector.
    for (int side = 0; side < 2; ++side) {
      const uint32_t child = side == 0 ? node.right_child : node.left_child;
      out.child[side] = static_cast<uint16_t>((child & kSubsectorChild) != 0 ? 0x8000u | (child & 0x7FFFu) : child);
    }
    records.nodes.push_back(out);
  }
  return records;
}
