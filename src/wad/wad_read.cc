// Reading the input archive: header, directory and every kept lump's data,
// with each map marker gathering the map lumps that follow it. Lumps that
// the build makes afresh are dropped unread.
#include <sys/types.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/base.h"
#include "base/file_names.h"
#include "base/thread_pool.h"
#include "byte_order/byte_order.h"
#include "wad/wad.h"

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kDirEntrySize = 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

bool IsNamed(const char name[8], const std::vector<std::string>& names) {
  for (const std::string& wanted : names) {
    if (LumpNameEquals(name, wanted.c_str())) return true;
  }
  return false;
}

// The lumps that belong to a map; any other lump ends the map.
bool IsMapLump(const char name[8]) {
  return LumpNameEquals(name, "THINGS") || LumpNameEquals(name, "LINEDEFS") || LumpNameEquals(name, "SIDEDEFS") ||
         LumpNameEquals(name, "VERTEXES") || LumpNameEquals(name, "SEGS") || LumpNameEquals(name, "SSECTORS") ||
         LumpNameEquals(name, "NODES") || LumpNameEquals(name, "SECTORS") || LumpNameEquals(name, "REJECT") ||
         LumpNameEquals(name, "BLOCKMAP");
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
void CheckDirectory(const char* file_name, const WadHeader& header, int64_t file_size) {
  const uint64_t directory_end = uint64_t{header.directory_offset} + uint64_t{header.num_lumps} * kDirEntrySize;
  if (file_size < 0 || directory_end > static_cast<uint64_t>(file_size)) {
    FatalError("%s does not appear to be a wad file -- bad directory", file_name);
  }
}

// Reads the directory a block of records at a time and hands each record to
// visit, in order: a directory of millions of entries is never held whole.
template <typename Visit>
void ForEachDirEntry(std::FILE* file, const char* file_name, const WadHeader& header, Visit visit) {
  constexpr uint32_t kBlockEntries = 4096;
  std::vector<uint8_t> block(kBlockEntries * kDirEntrySize);
  for (uint32_t first = 0; first < header.num_lumps; first += kBlockEntries) {
    const uint32_t count = std::min(kBlockEntries, header.num_lumps - first);
    const size_t bytes = size_t{count} * kDirEntrySize;
    if (fseeko(file, static_cast<off_t>(uint64_t{header.directory_offset} + uint64_t{first} * kDirEntrySize),
               SEEK_SET) != 0 ||
        std::fread(block.data(), 1, bytes, file) != bytes) {
      FatalError("%s does not appear to be a wad file -- bad directory", file_name);
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* p = block.data() + size_t{i} * kDirEntrySize;
      DirEntry entry;
      entry.filepos = GetUint32(p);
      entry.size = GetUint32(p + 4);
      std::memcpy(entry.name, p + 8, 8);
      visit(entry);
    }
  }
}

// Reads size bytes from offset into buffer; returns how many it got, fewer
// only at the file's end or on an error.
size_t ReadAt(std::FILE* file, uint8_t* buffer, size_t size, uint64_t offset) {
#ifdef _WIN32
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, size, file);
#else
  const int descriptor = fileno(file);
  size_t got = 0;
  while (got < size) {
    const ssize_t now = pread(descriptor, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) break;
    got += static_cast<size_t>(now);
  }
  return got;
#endif
}

// A large file is read in pieces on the pool's workers at once: most of a
// read's time goes to the kernel handing out fresh pages for the buffer,
// which a few threads do faster than one. More threads than this only
// contend for the same memory map.
constexpr size_t kReadPieceBytes = size_t{4} << 20;
constexpr size_t kMostReadPieces = 8;

// The bytes from the file's start up to the end of the last byte that some
// lump names, read once. Every lump is a view into this one copy, so a
// damaged directory naming the same bytes many times costs nothing more, and
// the directory itself, which usually follows the data, is not held. A piece
// that comes up short ends what was read, as one read from the start would
// have ended there.
SharedBytes ReadFileBytes(std::FILE* file, int64_t needed, ThreadPool* pool) {
  SharedBytes bytes = SharedBytes::Unset(static_cast<size_t>(needed));
  uint8_t* buffer = bytes.Fill();
  const size_t size = bytes.size();
  const size_t workers = PoolThreads(pool);
  const size_t pieces =
      workers < 2 ? 1 : std::min({kMostReadPieces, workers, (size + kReadPieceBytes - 1) / kReadPieceBytes});
  if (pieces <= 1) {
    bytes.Shorten(size == 0 ? 0 : ReadAt(file, buffer, size, 0));
    return bytes;
  }
  const size_t piece = (size + pieces - 1) / pieces;
  std::vector<size_t> got(pieces, 0);
  WaitLoop(pool, StartLoop(pool, pieces, [&](size_t i, size_t) {
             const size_t start = i * piece;
             got[i] = ReadAt(file, buffer + start, std::min(piece, size - start), start);
           }));
  size_t read = 0;
  for (size_t i = 0; i < pieces; ++i) {
    read += got[i];
    if (got[i] < std::min(piece, size - i * piece)) break;
  }
  bytes.Shorten(read);
  return bytes;
}

// A lump's data. Only the bytes that exist in the file are taken, so a
// damaged entry claiming a huge lump costs no more than the file holds; the
// lump then keeps the shorter size. `owner` names the last top-level lump.
LumpData ReadLumpData(const SharedBytes& file, const DirEntry& entry, const char* owner) {
  if (entry.size == 0) return LumpData();
  const size_t available = file.size() > entry.filepos ? file.size() - entry.filepos : 0;
  const uint32_t read = static_cast<uint32_t>(std::min<size_t>(entry.size, available));
  if (read < entry.size) {
    std::printf("Warning: Trouble reading wad directory entry \"%-8.8s\" in %-.8s\n", entry.name, owner);
  }
  if (read == 0) return LumpData();
  return LumpData(file, entry.filepos, read);
}

// Ends the open map: a marker that gathered nothing is an ordinary empty lump,
// and keeps a marker's record only to say that a text map follows it.
void EndMap(LumpItem& marker) {
  if (!marker.MapLumps().empty()) return;
  marker.marker->is_map = false;
  if (!marker.marker->is_udmf_map) marker.marker.reset();
}

// Sorts directory records, one at a time, into the top-level list or the
// open map.
struct LumpGrouper {
  const SharedBytes& file;
  const std::vector<std::string>& rebuilt;  ///< map lumps left out unread
  LumpList& top_list;
  // While inside a map, its marker is the last top-level item: any other
  // top-level lump ends the map first.
  bool inside_map = false;
  bool follows_marker = false;

  void Add(const DirEntry& entry) {
    const bool after_marker = follows_marker;
    follows_marker = IsMapMarker(entry.name);
    LumpItem item;
    std::memcpy(item.name, entry.name, 8);
    const bool is_marker = IsMapMarker(entry.name);
    if (after_marker && LumpNameEquals(entry.name, "TEXTMAP")) top_list.back().Marker().is_udmf_map = true;
    if (is_marker) {
      // The marker's own data, if any, is neither read nor written.
      item.Marker().is_map = true;
    } else {
      if (inside_map && IsMapLump(entry.name) && IsNamed(entry.name, rebuilt)) return;
      if (inside_map && FindLump(top_list.back().MapLumps(), LumpName(entry.name).c_str()) != nullptr) {
        std::printf("Warning: Duplicate entry \"%-8.8s\" ignored in %-.8s\n", entry.name, top_list.back().name);
        return;
      }
      // Hexen maps end their records with BEHAVIOR; their linedefs and things
      // are longer than the ones the loaders read, so the map would be misread.
      if (inside_map && LumpNameEquals(entry.name, "BEHAVIOR")) {
        FatalError("Map %-.8s is in the Hexen format, which KELNOR does not build", top_list.back().name);
      }
      item.data = ReadLumpData(file, entry, top_list.empty() ? "" : top_list.back().name);
      if (inside_map && IsMapLump(entry.name)) {
        top_list.back().MapLumps().push_back(std::move(item));
        return;
      }
    }
    if (inside_map) EndMap(top_list.back());
    top_list.push_back(std::move(item));
    inside_map = is_marker;
  }

  void Finish() {
    if (inside_map) EndMap(top_list.back());
  }
};

}  // namespace

Archive ReadWad(const char* file_name, const std::vector<std::string>& rebuilt, ThreadPool* pool) {
  FileHandle file(OpenFile(file_name, "rb"));
  if (file == nullptr) FatalError("Error: Cannot open WAD file %s", file_name);

  Archive archive;
  archive.header = ReadHeader(file.get(), file_name);
  std::printf("Opened %cWAD file : %s. %lu dir entries at 0x%lX.\n", archive.header.identification[0], file_name,
              static_cast<unsigned long>(archive.header.num_lumps),
              static_cast<unsigned long>(archive.header.directory_offset));

  const int64_t file_size = FileSize(file.get());
  CheckDirectory(file_name, archive.header, file_size);
  // A first look at the directory finds how much of the file the lumps name.
  int64_t needed = 0;
  ForEachDirEntry(file.get(), file_name, archive.header, [&](const DirEntry& entry) {
    if (entry.size == 0 || entry.filepos >= file_size) return;
    needed = std::max(needed, std::min<int64_t>(int64_t{entry.filepos} + entry.size, file_size));
  });
  const SharedBytes bytes = ReadFileBytes(file.get(), needed, pool);
  // Every entry is at most one item; room not used is never touched.
  archive.top_list.reserve(archive.header.num_lumps);
  LumpGrouper grouper{bytes, rebuilt, archive.top_list};
  ForEachDirEntry(file.get(), file_name, archive.header, [&](const DirEntry& entry) { grouper.Add(entry); });
  grouper.Finish();
  return archive;
}
