// The WAD archive: reading an archive into lump lists grouped by map,
// replacing lumps, canonical map lump order and writing the output archive.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/records.h"

struct ThreadPool;

/// The 12-byte archive header.
struct WadHeader {
  char identification[4];     ///< "IWAD" or "PWAD"; kept unchanged in the output
  uint32_t num_lumps;         ///< number of directory records
  uint32_t directory_offset;  ///< file position of the first directory record
};

/// One 16-byte directory record.
struct DirEntry {
  uint32_t filepos;  ///< file position of the lump's data
  uint32_t size;     ///< byte size of the lump's data
  char name[8];      ///< zero-padded; eight characters have no terminator
};

/// Bytes that many lumps share: the one copy of the input file, or a table
/// the build made. Reference counted, and freed with the last handle to them;
/// one pointer wide, so that an archive of millions of entries stays small.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::vector<uint8_t> bytes);
  SharedBytes(const SharedBytes& other) noexcept;
  SharedBytes(SharedBytes&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedBytes& operator=(SharedBytes other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedBytes();
  /// size bytes that nothing has set yet, not even to zero: whoever makes
  /// them fills them through Fill() before handing out copies. Untouched
  /// pages of a large file's buffer then cost nothing until they are read.
  static SharedBytes Unset(size_t size);

  const uint8_t* data() const { return block_ != nullptr ? block_->start : nullptr; }
  size_t size() const { return block_ != nullptr ? block_->size : 0; }
  /// The bytes to fill, while no other handle to them exists.
  uint8_t* Fill() { return block_ != nullptr ? block_->start : nullptr; }
  /// Keeps only the first size bytes (size not above size()).
  void Shorten(size_t size) {
    if (block_ != nullptr) block_->size = size;
  }

 private:
  struct Block {
    std::atomic<size_t> references{1};
    std::vector<uint8_t> bytes;        ///< a table handed over whole
    std::unique_ptr<uint8_t[]> unset;  ///< or bytes made by Unset
    uint8_t* start = nullptr;
    size_t size = 0;
  };
  Block* block_ = nullptr;
};

/// A lump's bytes: a stretch of bytes shared with other lumps (the input
/// file that every lump read from it shares), or a buffer of its own that the
/// build made, or a run of zero bytes that exists only as its size (an
/// all-zero table is written from its size, never held). Many directory
/// entries may name the same bytes; they cost one copy. A lump's size and
/// its place in the file are 32-bit, as in the directory; sixteen bytes in
/// all.
class LumpData {
 public:
  LumpData() = default;
  /// Takes the buffer over. One of 4 GiB or more could never be written:
  /// the run ends as the writer would end it.
  LumpData(std::vector<uint8_t> bytes);  // NOLINT: implicit, the build hands its tables over
  /// A view of size bytes from offset in shared bytes (the input file).
  LumpData(SharedBytes storage, uint32_t offset, uint32_t size)
      : storage_(std::move(storage)), offset_(offset), size_(size) {}
  /// size zero bytes, held as nothing but their count.
  static LumpData Zeros(size_t size);

  /// Whether the lump is a run of zeros with no bytes in memory: then
  /// data() is null and only size() and the writer know it.
  bool IsZeros() const { return storage_.data() == nullptr && size_ != 0; }
  const uint8_t* data() const { return storage_.data() != nullptr ? storage_.data() + offset_ : nullptr; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + (IsZeros() ? 0 : size_); }
  uint8_t operator[](size_t i) const { return IsZeros() ? 0 : data()[i]; }
  operator std::span<const uint8_t>() const { return {begin(), end()}; }  // NOLINT: implicit

  friend bool operator==(const LumpData& a, const std::vector<uint8_t>& b) {
    if (a.IsZeros()) return a.size_ == b.size() && std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  SharedBytes storage_;
  uint32_t offset_ = 0;
  uint32_t size_ = 0;
};

struct LumpItem;
/// A list of lumps in archive order.
using LumpList = std::vector<LumpItem>;

/// What a map marker holds besides its own data, which is never read.
struct MapMarker {
  bool is_map = false;        ///< it holds at least one map lump
  bool is_udmf_map = false;   ///< followed directly by TEXTMAP: a text map, not built
  bool had_gl_nodes = false;  ///< a map whose GL nodes DropStaleGlNodes took out
  LumpList lumps;             ///< the map's lumps when is_map is set
};

/// One kept lump. Only map markers carry a MapMarker: a directory of
/// millions of other entries costs 32 bytes an entry.
struct LumpItem {
  char name[8] = {};                  ///< the name exactly as in the directory (all 8 bytes)
  LumpData data;                      ///< the lump's bytes; its size is the lump's size
  std::unique_ptr<MapMarker> marker;  ///< a map marker's; none for other lumps

  LumpItem() = default;
  LumpItem(LumpItem&&) = default;
  LumpItem& operator=(LumpItem&&) = default;
  LumpItem(const LumpItem& other);
  LumpItem& operator=(const LumpItem& other);

  bool IsMap() const { return marker != nullptr && marker->is_map; }
  bool IsUdmfMap() const { return marker != nullptr && marker->is_udmf_map; }
  bool HadGlNodes() const { return marker != nullptr && marker->had_gl_nodes; }
  /// The marker's record, made when there is none.
  MapMarker& Marker();
  /// The map's lumps: none for a lump that is no marker.
  const LumpList& MapLumps() const;
  LumpList& MapLumps() { return Marker().lumps; }
};

/// A whole archive in memory.
struct Archive {
  WadHeader header = {};  ///< as read; WriteWad writes its own count and offset
  LumpList top_list;      ///< every lump outside a map, markers included, in order
};

/// Reads the whole archive and groups map lumps under their markers. Prints
/// the "Opened" line; ends the run through FatalError on a bad archive.
/// The map lumps named in `rebuilt` (those the build makes anew) are left
/// out of their maps unread. A large file is read on the pool's workers.
Archive ReadWad(const char* file_name, const std::vector<std::string>& rebuilt, ThreadPool* pool = nullptr);

/// Takes out the GL nodes of every map that is rebuilt (is_map): a lump
/// GL_<map name>, or GL_LEVEL right after the map, and the GL_VERT, GL_SEGS,
/// GL_SSECT, GL_NODES and GL_PVS lumps right after it. They describe the old
/// tree. Each such map gets had_gl_nodes.
void DropStaleGlNodes(Archive& archive);

/// The first lump of the list with the given name, or nullptr.
LumpItem* FindLump(LumpList& list, const char* name);
/// Gives the first lump of that name new data, or appends a new lump.
LumpItem& ReplaceLump(LumpList& list, const char* name, std::vector<uint8_t> data);
/// A map's lumps in the engine's canonical order, others after them.
std::vector<const LumpItem*> MapLumpOrder(const LumpList& list);

/// Lays out and writes the archive to output_name through a temporary file
/// beside it; prints "Saved WAD as". A replaced file's owner and permission
/// bits carry over; when output_name is a symbolic link, the file it leads to
/// is the one replaced and the link stays. A device or FIFO is written into
/// as it stands. Ends with status 1 when the file cannot be created or
/// written, leaving any existing file of that name untouched. `written`, if
/// given, is called once every byte is in the file, before it is synced: the
/// archive is not looked at after that, so the caller may let go of it.
void WriteWad(const Archive& archive, const char* output_name, const std::function<void()>& written = {});
struct FileSystem;
/// The same through the given file operations (wad/file_system.h).
void WriteWad(const Archive& archive, const char* output_name, const FileSystem& fs,
              const std::function<void()>& written = {});
