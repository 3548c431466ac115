// Reading the input archive: header, directory and every kept lump's data,
// with each map marker gathering the map lumps that follow it. Lumps that
// the build makes afresh are dropped unread.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/base.h"
#include "byte_order/byte_order.h"
#include "wad/wad.h"

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kDirEntrySize = 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The map lumps the build rebuilds: never read into a map.
bool IsRebuiltLump(const char name[8], bool keep_reject) {
  return LumpNameEquals(name, "SEGS") || LumpNameEquals(name, "SSECTORS") ||
         LumpNameEquals(name, "NODES") || LumpNameEquals(name, "BLOCKMAP") ||
         (!keep_reject && LumpNameEquals(name, "REJECT"));
}

// The lumps that belong to a map; any other lump ends the map.
bool IsMapLump(const char name[8], bool keep_reject) {
  return LumpNameEquals(name, "THINGS") || LumpNameEquals(name, "LINEDEFS") ||
         LumpNameEquals(name, "SIDEDEFS") || LumpNameEquals(name, "VERTEXES") ||
         LumpNameEquals(name, "SECTORS") || (keep_reject && LumpNameEquals(name, "REJECT"));
}

// -1 when the size cannot be found (not a seekable file).
int64_t FileSize(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return ftello(file);
}

WadHeader ReadHeader(std::FILE* file, const char* file_name) {
  uint8_t bytes[kHeaderSize];
  if (std::fread(bytes, 1, kHeaderSize, file) != kHeaderSize || (bytes[0] != 'I' && bytes[0] != 'P') ||
      bytes[1] != 'W' || bytes[2] != 'A' || bytes[3] != 'D') {
    FatalError("%s does not appear to be a wad file -- bad magic", file_name);
  }
  WadHeader header;
  std::memcpy(header.identification, bytes, 4);
  header.num_lumps = GetUint32(bytes + 4);
  header.directory_offset = GetUint32(bytes + 8);
  return header;
}

// The directory must lie wholly inside the file; a damaged header could
// otherwise ask for a directory of up to 64 GiB.
std::vector<DirEntry> ReadDirectory(std::FILE* file, const char* file_name, const WadHeader& header,
                                    int64_t file_size) {
  const uint64_t directory_end =
      uint64_t{header.directory_offset} + uint64_t{header.num_lumps} * kDirEntrySize;
  if (file_size < 0 || directory_end > static_cast<uint64_t>(file_size)) {
    FatalError("%s does not appear to be a wad file -- bad directory", file_name);
  }
  std::vector<uint8_t> bytes(header.num_lumps * kDirEntrySize);
  if (!bytes.empty() && (fseeko(file, header.directory_offset, SEEK_SET) != 0 ||
                         std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())) {
    FatalError("%s does not appear to be a wad file -- bad directory", file_name);
  }
  std::vector<DirEntry> directory(header.num_lumps);
  for (size_t i = 0; i < directory.size(); ++i) {
    const uint8_t* p = bytes.data() + i * kDirEntrySize;
    directory[i].filepos = GetUint32(p);
    directory[i].size = GetUint32(p + 4);
    std::memcpy(directory[i].name, p + 8, 8);
  }
  return directory;
}

// How far into the file the directory and the lumps it names reach: the
// bytes past that are nobody's, and a huge sparse file is not read for them.
int64_t NamedExtent(const WadHeader& header, const std::vector<DirEntry>& directory, int64_t file_size) {
  uint64_t end = uint64_t{header.directory_offset} + uint64_t{header.num_lumps} * kDirEntrySize;
  for (const DirEntry& entry : directory) end = std::max(end, uint64_t{entry.filepos} + entry.size);
  return static_cast<int64_t>(std::min(end, static_cast<uint64_t>(file_size)));
}

// The file as far as the directory names it, read once. Every lump is a view
// into this one copy, so a damaged directory naming the same bytes many
// times costs nothing more.
std::shared_ptr<const std::vector<uint8_t>> ReadFileBytes(std::FILE* file, int64_t file_size) {
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(file_size));
  size_t read = 0;
  if (!bytes->empty() && fseeko(file, 0, SEEK_SET) == 0) read = std::fread(bytes->data(), 1, bytes->size(), file);
  bytes->resize(read);
  return bytes;
}

// A lump's data. Only the bytes that exist in the file are taken, so a
// damaged entry claiming a huge lump costs no more than the file holds; the
// lump then keeps the shorter size. `owner` names the last top-level lump.
LumpData ReadLumpData(const std::shared_ptr<const std::vector<uint8_t>>& file, const DirEntry& entry,
                      const char* owner) {
  if (entry.size == 0) return LumpData();
  const size_t available = file->size() > entry.filepos ? file->size() - entry.filepos : 0;
  const size_t read = std::min<size_t>(entry.size, available);
  if (read < entry.size) {
    std::printf("Warning: Trouble reading wad directory entry \"%-8.8s\" in %-.8s\n", entry.name, owner);
  }
  if (read == 0) return LumpData();
  return LumpData(file, entry.filepos, read);
}

// Ends the open map: a marker that gathered nothing is an ordinary empty lump.
void EndMap(LumpItem& marker) {
  if (marker.map_lumps.empty()) marker.is_map = false;
}

// Sorts every directory record into the top-level list or the open map.
void GroupLumps(const std::shared_ptr<const std::vector<uint8_t>>& file,
                const std::vector<DirEntry>& directory, bool keep_reject, LumpList& top_list) {
  // While inside a map, its marker is the last top-level item: any other
  // top-level lump ends the map first.
  bool inside_map = false;
  const DirEntry* previous = nullptr;
  for (const DirEntry& entry : directory) {
    const bool follows_marker = previous != nullptr && IsMapMarker(previous->name);
    previous = &entry;
    LumpItem item;
    std::memcpy(item.name, entry.name, 8);
    const bool is_marker = IsMapMarker(entry.name);
    if (follows_marker && LumpNameEquals(entry.name, "TEXTMAP")) top_list.back().is_udmf_map = true;
    if (is_marker) {
      // The marker's own data, if any, is neither read nor written.
      item.is_map = true;
    } else {
      if (inside_map && IsRebuiltLump(entry.name, keep_reject)) continue;
      if (inside_map && FindLump(top_list.back().map_lumps, LumpName(entry.name).c_str()) != nullptr) {
        std::printf("Warning: Duplicate entry \"%-8.8s\" ignored in %-.8s\n", entry.name,
                    top_list.back().name);
        continue;
      }
      // Hexen maps end their records with BEHAVIOR; their linedefs and things
      // are longer than the ones the loaders read, so the map would be misread.
      if (inside_map && LumpNameEquals(entry.name, "BEHAVIOR")) {
        FatalError("Map %-.8s is in the Hexen format, which KELNOR does not build", top_list.back().name);
      }
      item.data = ReadLumpData(file, entry, top_list.empty() ? "" : top_list.back().name);
      if (inside_map && IsMapLump(entry.name, keep_reject)) {
        top_list.back().map_lumps.push_back(std::move(item));
        continue;
      }
    }
    if (inside_map) EndMap(top_list.back());
    top_list.push_back(std::move(item));
    inside_map = is_marker;
  }
  if (inside_map) EndMap(top_list.back());
}

}  // namespace

Archive ReadWad(const char* file_name, bool keep_reject) {
  FileHandle file(std::fopen(file_name, "rb"));
  if (file == nullptr) FatalError("Error: Cannot open WAD file %s", file_name);

  Archive archive;
  archive.header = ReadHeader(file.get(), file_name);
  std::printf("Opened %cWAD file : %s. %lu dir entries at 0x%lX.\n", archive.header.identification[0],
              file_name, static_cast<unsigned long>(archive.header.num_lumps),
              static_cast<unsigned long>(archive.header.directory_offset));

  const int64_t file_size = FileSize(file.get());
  const std::vector<DirEntry> directory =
      ReadDirectory(file.get(), file_name, archive.header, file_size);
  GroupLumps(ReadFileBytes(file.get(), NamedExtent(archive.header, directory, file_size)), directory, keep_reject,
             archive.top_list);
  return archive;
}
