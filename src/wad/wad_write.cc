// Writing the output archive: the layout of every lump back to back after
// the header, each map's lumps in canonical order after its marker, and the
// directory last. The archive goes to a temporary file beside the output and
// replaces the output only once every byte is safely written, so a failed
// run never leaves a damaged archive under the output's name, nor a
// temporary file beside it. The new file keeps the replaced one's owner and
// permission bits, and an output that is a symbolic link keeps being one: the
// file it leads to is what gets replaced. What cannot be replaced is not: a
// device or a FIFO is written into as it stands; a directory, a loop of links
// and a file the user may not write are refused.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "byte_order/byte_order.h"
#include "wad/file_system.h"
#include "wad/wad.h"

namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kDirEntrySize = 16;
// The header's 32-bit fields cannot name a position beyond this.
constexpr uint64_t kLargestPosition = 0xFFFFFFFFu;

struct Layout {
  uint64_t directory_offset = kHeaderSize;  ///< where the directory begins
  uint64_t count = 0;                       ///< directory records
};

// The output file being written and the first failure met while writing it.
struct Output {
  const FileSystem* fs = nullptr;
  std::FILE* file = nullptr;
  std::string temporary_name;  ///< "" when the output is written into as it stands
  uint64_t position = 0;       ///< bytes written so far
  uint64_t written_back = 0;   ///< bytes whose disk writes were started
  bool failed = false;
  int error = 0;  ///< errno of the first failure

  void Fail(int system_error) {
    if (failed) return;
    failed = true;
    error = system_error != 0 ? system_error : EIO;
  }
};

// The disk writes of a temporary file are started every few MiB as the
// archive is written, so that the sync before the rename waits only for the
// last of them.
constexpr uint64_t kWritebackBytes = uint64_t{4} << 20;

// One write straight from the buffer; a short write marks the output failed.
bool WriteBytes(Output& out, const void* bytes, size_t size) {
  if (size == 0) return true;
  errno = 0;
  const size_t written = out.fs->write(out.file, bytes, size);
  out.position += written;
  if (written != size) {
    out.Fail(errno);
    return false;
  }
  if (!out.temporary_name.empty() && out.position - out.written_back >= kWritebackBytes) {
    out.fs->start_writeback(out.file, out.written_back, out.position - out.written_back);
    out.written_back = out.position;
  }
  return true;
}

// Whether the file stands where the layout says; it lags behind after a
// short write. Counted rather than asked of the file, which a device or a
// FIFO cannot answer.
bool IsAtPosition(Output& out, uint64_t position) {
  if (out.position == position) return true;
  out.Fail(0);
  return false;
}

// Calls visit(lump, position) for every lump in directory order, a map's
// lumps in canonical order after its marker, with the file position of its
// data: the lumps' data lies back to back from the end of the header.
template <typename Visit>
void ForEachLumpInLayoutOrder(const Archive& archive, Visit visit) {
  uint64_t position = kHeaderSize;
  const auto place = [&](const LumpItem& item) {
    visit(item, position);
    position += item.data.size();
  };
  for (const LumpItem& item : archive.top_list) {
    place(item);
    if (!item.IsMap()) continue;
    for (const LumpItem* lump : MapLumpOrder(item.MapLumps())) place(*lump);
  }
}

Layout LayOutArchive(const Archive& archive) {
  Layout layout;
  ForEachLumpInLayoutOrder(archive, [&](const LumpItem& item, uint64_t) {
    layout.directory_offset += item.data.size();
    ++layout.count;
  });
  return layout;
}

[[noreturn]] void FailOutput(const char* message, const char* output_name, int error) {
  std::fputs(message, stderr);
  std::fprintf(stderr, "%s: %s\n", output_name, std::strerror(error));
  exit_routine(1);
  std::abort();  // an exit routine must not return
}

// Temporary names are the process's own (its number in them) and numbered
// after that: a name already taken, by a file that another run left behind,
// is passed over for the next. Only a million of them end the search.
constexpr uint32_t kLastTemporaryAttempt = 1000000;

// Creates a new file beside the file to be replaced, never reusing an
// existing one. It gets the owner and permission bits of the file it
// replaces, if any, and is removed when a signal ends the run.
void CreateTemporary(Output& out, const char* output_name, const std::string& replaced) {
  const std::string prefix = DirectoryPart(replaced) + ".kelnor-" + std::to_string(ProcessNumber()) + "-";
  HoldEndingSignals();
  for (uint32_t attempt = 0;; ++attempt) {
    out.temporary_name = prefix + std::to_string(attempt) + ".tmp";
    out.file = out.fs->create_new(out.temporary_name);
    if (out.file != nullptr) break;
    if (errno != EEXIST || attempt == kLastTemporaryAttempt) {
      const int error = errno;
      ReleaseEndingSignals();
      FailOutput("Error: Could not open output PWAD file ", output_name, error);
    }
  }
  RemoveOnEndingSignal(out.temporary_name.c_str());
  ReleaseEndingSignals();
  if (!CopyOwnerAndPermissions(out.file, replaced)) out.Fail(errno);
}

// Opens what the archive is written to: a temporary file, or a device, FIFO
// or socket as it stands (a rename would put a plain file in its place).
Output OpenOutput(const char* output_name, const OutputTarget& target, const FileSystem& fs) {
  Output out;
  out.fs = &fs;
  if (target.error != 0) FailOutput("Error: Could not open output PWAD file ", output_name, target.error);
  if (target.kind == OutputKind::kStream) {
    out.file = fs.open_existing(target.path);
    if (out.file == nullptr) FailOutput("Error: Could not open output PWAD file ", output_name, errno);
  } else {
    CreateTemporary(out, output_name, target.path);
  }
  // One write per lump straight from its buffer.
  std::setvbuf(out.file, nullptr, _IONBF, 0);
  return out;
}

// Closes the output and, for a temporary file, puts it in the place of the
// replaced one: on the disk first, then renamed, then the rename itself on
// the disk, so that a power loss leaves the old archive or the whole new
// one. A failure removes the temporary file and ends the run.
void FinishOutput(Output& out, const char* output_name, const std::string& replaced) {
  const bool replacing = !out.temporary_name.empty();
  errno = 0;
  if (replacing && !out.failed && !out.fs->sync_file(out.file)) out.Fail(errno);
  errno = 0;
  if (!out.fs->close(out.file)) out.Fail(errno);
  if (replacing) {
    HoldEndingSignals();
    errno = 0;
    if (!out.failed && !out.fs->move_over(out.temporary_name, replaced)) out.Fail(errno);
    if (out.failed) out.fs->remove(out.temporary_name);
    RemoveOnEndingSignal(nullptr);
    ReleaseEndingSignals();
  }
  if (out.failed) FailOutput("Error: Could not write output PWAD file ", output_name, out.error);
  // The new archive is in place whatever this gives: at worst a power loss
  // brings back the old one, never a damaged one, so it fails nothing.
  if (replacing) out.fs->sync_directory(DirectoryPart(replaced));
}

void WriteHeader(Output& out, const WadHeader& header) {
  uint8_t bytes[kHeaderSize];
  std::memcpy(bytes, header.identification, 4);
  PutUint32(bytes + 4, header.num_lumps);
  PutUint32(bytes + 8, header.directory_offset);
  if (!WriteBytes(out, bytes, kHeaderSize)) {
    std::printf("Warning: Consistency check failure writing wad header\n");
  }
}

// A run of zero bytes, written a block at a time.
bool WriteZeros(Output& out, uint64_t size) {
  static const uint8_t kZeros[64 * 1024] = {};
  while (size > 0) {
    const size_t block = static_cast<size_t>(std::min<uint64_t>(size, sizeof kZeros));
    if (!WriteBytes(out, kZeros, block)) return false;
    size -= block;
  }
  return true;
}

// Writes the lump's data where the layout put it; a lump that would land
// elsewhere (after an earlier short write) is not written at all.
void WriteLump(Output& out, const LumpItem& item, uint64_t position) {
  const bool written =
      IsAtPosition(out, position) &&
      (item.data.IsZeros() ? WriteZeros(out, item.data.size()) : WriteBytes(out, item.data.data(), item.data.size()));
  if (!written) std::printf("Warning: Consistency check failure writing %-.8s\n", item.name);
}

// Small lumps are gathered into one buffer and written together: thousands
// of small writes cost far more than copying their bytes once. A lump as
// large as the buffer goes out straight from its own bytes. Each lump keeps
// its own verdict, in layout order: it is written when the file reached its
// end, and one cut short or never reached gets the warning.
struct Gathered {
  static constexpr size_t kBufferSize = size_t{1} << 20;
  // Lumps per write at most, so that a directory of millions of empty lumps
  // holds no second list of them.
  static constexpr size_t kMostLumps = 4096;

  struct Placed {
    const LumpItem* item;
    uint64_t position;
  };
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferSize);
  size_t used = 0;
  std::vector<Placed> lumps;
};

void WriteGathered(Output& out, Gathered& gathered) {
  if (gathered.lumps.empty()) return;
  const bool placed = IsAtPosition(out, gathered.lumps.front().position);
  if (placed) WriteBytes(out, gathered.buffer.data(), gathered.used);
  for (const Gathered::Placed& lump : gathered.lumps) {
    if (!placed || lump.position + lump.item->data.size() > out.position) {
      std::printf("Warning: Consistency check failure writing %-.8s\n", lump.item->name);
    }
  }
  gathered.lumps.clear();
  gathered.used = 0;
}

// Writes every lump in layout order; returns how many were stored.
uint64_t WriteLumps(Output& out, const Archive& archive, Gathered& gathered) {
  uint64_t stored = 0;
  ForEachLumpInLayoutOrder(archive, [&](const LumpItem& item, uint64_t position) {
    ++stored;
    const size_t size = item.data.size();
    if (gathered.lumps.size() == Gathered::kMostLumps || gathered.used + size > Gathered::kBufferSize) {
      WriteGathered(out, gathered);
    }
    if (size >= Gathered::kBufferSize) {
      WriteLump(out, item, position);
      return;
    }
    uint8_t* at = gathered.buffer.data() + gathered.used;
    if (item.data.IsZeros()) {
      std::memset(at, 0, size);
    } else if (size != 0) {
      std::memcpy(at, item.data.data(), size);
    }
    gathered.used += size;
    gathered.lumps.push_back({&item, position});
  });
  WriteGathered(out, gathered);
  return stored;
}

void PutDirEntry(uint8_t* p, const LumpItem& item, uint64_t position) {
  // The layout keeps every position below 4 GiB.
  PutUint32(p, static_cast<uint32_t>(position));
  PutUint32(p + 4, static_cast<uint32_t>(item.data.size()));
  std::memcpy(p + 8, item.name, 8);
}

// The directory, one record per lump in layout order, written a block of
// records at a time: an archive of millions of entries holds no copy of it.
void WriteDirectory(Output& out, const Archive& archive, std::vector<uint8_t>& block, uint64_t directory_offset) {
  bool written = IsAtPosition(out, directory_offset);
  size_t used = 0;
  ForEachLumpInLayoutOrder(archive, [&](const LumpItem& item, uint64_t position) {
    if (!written) return;
    PutDirEntry(block.data() + used, item, position);
    used += kDirEntrySize;
    if (used == block.size()) {
      written = WriteBytes(out, block.data(), used);
      used = 0;
    }
  });
  if (written) written = WriteBytes(out, block.data(), used);
  if (!written) std::printf("Warning: Consistency check failure writing lump directory\n");
}

}  // namespace

void WriteWad(const Archive& archive, const char* output_name, const FileSystem& fs,
              const std::function<void()>& written) {
  const Layout layout = LayOutArchive(archive);
  if (layout.directory_offset + layout.count * kDirEntrySize > kLargestPosition) {
    FatalError("Output archive would pass the 4 GiB limit of the WAD format");
  }
  // Allocated before the output exists, so running out of memory leaves no file.
  std::vector<uint8_t> directory_block(4096 * kDirEntrySize);
  Gathered gathered;

  const OutputTarget target = FindOutputTarget(output_name);
  Output out = OpenOutput(output_name, target, fs);
  WadHeader header = archive.header;
  header.num_lumps = static_cast<uint32_t>(layout.count);
  header.directory_offset = static_cast<uint32_t>(layout.directory_offset);
  WriteHeader(out, header);

  const uint64_t stored = WriteLumps(out, archive, gathered);
  WriteDirectory(out, archive, directory_block, layout.directory_offset);
  if (stored != layout.count) std::printf("Warning: Lump directory count consistency check failure\n");
  if (written) written();

  FinishOutput(out, output_name, target.path);
  std::printf("\nSaved WAD as %s\n", output_name);
}

void WriteWad(const Archive& archive, const char* output_name, const std::function<void()>& written) {
  WriteWad(archive, output_name, NativeFileSystem(), written);
}
