// Reads the archive's directory and gathers each map's lumps, built ones
// included (the builder's own reader drops those, so it cannot serve here).
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_names.h"
#include "byte_order/byte_order.h"
#include "check.h"

namespace {

constexpr const char* kMapLumpNames[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                         "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

bool IsMapLumpName(const std::string& name) {
  for (const char* wanted : kMapLumpNames) {
    if (name == wanted) return true;
  }
  return false;
}

// Appends up to `wanted` more bytes of the file; false on a read error.
bool ReadMore(FILE* file, std::vector<uint8_t>& bytes, uint64_t wanted) {
  uint8_t buffer[65536];
  while (wanted > 0) {
    const size_t got = std::fread(buffer, 1, std::min<uint64_t>(wanted, sizeof buffer), file);
    bytes.insert(bytes.end(), buffer, buffer + got);
    wanted -= got;
    if (got == 0) break;
  }
  return !std::ferror(file);
}

// The bytes of the archive that its directory names, read from the start:
// the header, then up to the end of the directory, then up to the end of the
// last lump that the checks read (map lumps and texture lists). A file larger than that (a sparse file of many
// gigabytes, an endless device) is read no further; a file that is no archive ends after its first twelve bytes. False
// with the reason when the file cannot be read.
bool ReadNamedBytes(FILE* file, const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = path + " is a directory";
    return false;
  }
  const bool regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
  auto read_to = [&](uint64_t end) {
    if (end <= bytes.size()) return true;
    // Room for all of it at once, so the buffer is never twice its size.
    if (regular) bytes.reserve(std::min<uint64_t>(end, static_cast<uint64_t>(info.st_size)));
    if (ReadMore(file, bytes, end - bytes.size())) return true;
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  };
  if (!read_to(12)) return false;
  if (bytes.size() < 12 || (bytes[0] != 'I' && bytes[0] != 'P') || std::memcmp(&bytes[1], "WAD", 3) != 0) {
    return true;  // the caller names it
  }
  const uint64_t num_lumps = GetUint32(&bytes[4]), directory = GetUint32(&bytes[8]);
  const uint64_t directory_end = directory + 16 * num_lumps;
  if (!read_to(directory_end)) return false;
  if (bytes.size() < directory_end) return true;  // the caller names it
  // Of the other lumps only the names are read.
  uint64_t end = directory_end;
  for (uint64_t i = 0; i < num_lumps; ++i) {
    const uint8_t* entry = &bytes[directory + 16 * i];
    std::string name = LumpName(reinterpret_cast<const char*>(entry + 8));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!IsMapLumpName(name) && name != "TEXTURE1" && name != "TEXTURE2") continue;
    end = std::max<uint64_t>(end, uint64_t{GetUint32(entry)} + GetUint32(entry + 4));
  }
  return read_to(end);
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

bool ReadArchiveFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FILE* file = OpenFile(path, "rb");
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  const bool ok = ReadNamedBytes(file, path, bytes, error);
  std::fclose(file);
  return ok;
}

bool VisitArchiveDirectory(const std::vector<uint8_t>& file, const std::string& path, std::string& error,
                           const std::function<bool(const DirectoryRecord&)>& visit) {
  if (file.size() < 12 || (file[0] != 'I' && file[0] != 'P') || std::memcmp(&file[1], "WAD", 3) != 0) {
    error = path + " is not a WAD archive";
    return false;
  }
  const uint64_t count = GetUint32(&file[4]);
  const uint64_t directory = GetUint32(&file[8]);
  if (directory + 16 * count > file.size()) {
    error = path + " has a directory beyond the end of the file";
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = &file[directory + 16 * i];
    if (!visit({reinterpret_cast<const char*>(entry + 8), GetUint32(entry), GetUint32(entry + 4)})) return false;
  }
  return true;
}

const MapLump* MapLumps::Find(const char* lump_name) const {
  for (const MapLump& lump : lumps) {
    if (lump.name == lump_name) return &lump;
  }
  return nullptr;
}

bool ReadArchiveMaps(const std::string& path, std::vector<MapLumps>& maps, std::string& error) {
  // One copy of the file; every lump is a view into it.
  auto file = std::make_shared<std::vector<uint8_t>>();
  if (!ReadArchiveFile(path, *file, error)) return false;
  return ReadArchiveBytes(std::move(file), path, maps, error);
}

bool ReadArchiveBytes(std::shared_ptr<const std::vector<uint8_t>> shared_file, const std::string& path,
                      std::vector<MapLumps>& maps, std::string& error) {
  const std::vector<uint8_t>& file = *shared_file;
  MapLumps* open_map = nullptr;
  const bool read = VisitArchiveDirectory(file, path, error, [&](const DirectoryRecord& record) {
    std::string name = LumpName(record.name);
    if (IsMapMarker(record.name)) {
      maps.push_back(MapLumps{name, {}, shared_file, {}});
      open_map = &maps.back();
      return true;
    }
    // Text maps and Hexen maps hold records of other layouts: named, not judged.
    if (open_map && open_map->lumps.empty() && name == "TEXTMAP") {
      open_map->skipped = "it is in the UDMF format (TEXTMAP), which kelnor-check does not judge";
    }
    if (open_map && !open_map->lumps.empty() && name == "BEHAVIOR") {
      open_map->skipped = "it is in the Hexen format (BEHAVIOR), which kelnor-check does not judge";
    }
    if (open_map && IsMapLumpName(name)) {
      // The first of two lumps of one name is the one a reader finds.
      if (!open_map->Find(name.c_str())) open_map->lumps.push_back(CutLump(file, name, record.pos, record.size));
      return true;
    }
    open_map = nullptr;
    return true;
  });
  if (!read) return false;
  // A marker with no map lumps after it is an ordinary lump, not a map.
  std::erase_if(maps, [](const MapLumps& map) { return map.lumps.empty() && map.skipped.empty(); });
  return true;
}
