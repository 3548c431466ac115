// Reads the archive's directory and gathers each map's lumps, built ones
// included (the builder's own reader drops those, so it cannot serve here).
#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "check.h"

namespace {

constexpr const char* kMapLumpNames[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                         "SSECTORS", "NODES", "SECTORS", "REJECT", "BLOCKMAP"};

bool IsMapLumpName(const std::string& name) {
  for (const char* wanted : kMapLumpNames) {
    if (name == wanted) return true;
  }
  return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  // Room for the whole file at once, so the buffer is never twice its size.
  if (fseeko(file, 0, SEEK_END) == 0) {
    const off_t size = ftello(file);
    if (size > 0) bytes.reserve(static_cast<size_t>(size));
    std::rewind(file);
  }
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

// A view of the lump's bytes as far as the file holds them.
MapLump CutLump(const std::vector<uint8_t>& file, const std::string& name, uint64_t pos, uint64_t size) {
  MapLump lump;
  lump.name = name;
  uint64_t end = pos + size;
  if (pos > file.size() || end > file.size()) {
    lump.complete = false;
    end = file.size();
    if (pos > end) pos = end;
  }
  lump.bytes = std::span<const uint8_t>(file.data() + pos, end - pos);
  return lump;
}

}  // namespace

const MapLump* MapLumps::Find(const char* lump_name) const {
  for (const MapLump& lump : lumps) {
    if (lump.name == lump_name) return &lump;
  }
  return nullptr;
}

bool ReadArchiveMaps(const std::string& path, std::vector<MapLumps>& maps, std::string& error) {
  // One copy of the file; every lump is a view into it.
  auto file = std::make_shared<std::vector<uint8_t>>();
  if (!ReadWholeFile(path, *file)) {
    error = "cannot open " + path;
    return false;
  }
  return ReadArchiveBytes(std::move(file), path, maps, error);
}

bool ReadArchiveBytes(std::shared_ptr<const std::vector<uint8_t>> shared_file, const std::string& path,
                      std::vector<MapLumps>& maps, std::string& error) {
  const std::vector<uint8_t>& file = *shared_file;
  if (file.size() < 12 || (file[0] != 'I' && file[0] != 'P') || std::memcmp(&file[1], "WAD", 3) != 0) {
    error = path + " is not a WAD archive";
    return false;
  }
  uint64_t num_lumps = GetUint32(&file[4]);
  uint64_t directory = GetUint32(&file[8]);
  if (directory + 16 * num_lumps > file.size()) {
    error = path + " has a directory beyond the end of the file";
    return false;
  }
  MapLumps* open_map = nullptr;
  for (uint64_t i = 0; i < num_lumps; ++i) {
    const uint8_t* entry = &file[directory + 16 * i];
    std::string name = LumpName(reinterpret_cast<const char*>(entry + 8));
    if (IsMapMarker(reinterpret_cast<const char*>(entry + 8))) {
      maps.push_back(MapLumps{name, {}, shared_file});
      open_map = &maps.back();
      continue;
    }
    if (open_map && IsMapLumpName(name)) {
      // The first of two lumps of one name is the one a reader finds.
      if (!open_map->Find(name.c_str())) {
        open_map->lumps.push_back(CutLump(file, name, GetUint32(entry), GetUint32(entry + 4)));
      }
      continue;
    }
    open_map = nullptr;
  }
  // A marker with no map lumps after it is an ordinary lump, not a map.
  std::erase_if(maps, [](const MapLumps& map) { return map.lumps.empty(); });
  return true;
}
