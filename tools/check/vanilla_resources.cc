// What the engine reads besides the map to load a level: the lump names
// (flats are found by name anywhere in the archives) and the texture lists,
// from the base game first and the archive after it, as the engine loads
// them. Also the map's records handed to the renderer model.
#include <algorithm>
#include <cctype>
#include <cstdlib>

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

namespace {

MapRecordLists RecordListsOf(const MapData& map, std::span<const Thing> things) {
  return {map.vertices, map.linedefs, map.sidedefs, map.sectors, map.segs, map.subsectors, map.nodes, things};
}

}  // namespace

VanillaMapRecords VanillaScanRecordsOf(const MapLumps& lumps, const MapData& map) {
  const MapLump* lump = lumps.Find("THINGS");
  const std::vector<Thing> things = lump ? DecodeThings(lump->bytes) : std::vector<Thing>();
  return ConvertMapRecords(RecordListsOf(map, things), NumberReading::kOriginalEngine);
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
  return ConvertMapRecords(RecordListsOf(map, {}), reading);
}
