// Writing the output archive: the layout of every lump back to back after
// the header, each map's lumps in canonical order after its marker, and the
// directory last. The archive goes to a temporary file beside the output and
// replaces the output only once every byte is safely written, so a failed
// run never leaves a damaged archive under the output's name. The new file
// keeps the replaced one's permission bits, and an output that is a symbolic
// link keeps being one: the file it leads to is what gets replaced.
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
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
  std::FILE* file = nullptr;
  std::string temporary_name;
  bool failed = false;
  int error = 0;  ///< errno of the first failure

  void Fail(int system_error) {
    if (failed) return;
    failed = true;
    error = system_error != 0 ? system_error : EIO;
  }
};

// One write straight from the buffer; a short write marks the output failed.
bool WriteBytes(Output& out, const void* bytes, size_t size) {
  if (size == 0) return true;
  errno = 0;
  if (std::fwrite(bytes, 1, size, out.file) == size) return true;
  out.Fail(errno);
  return false;
}

// Whether the file stands where the layout says; it lags behind after a short write.
bool IsAtPosition(Output& out, uint64_t position) {
  if (ftello(out.file) == static_cast<off_t>(position)) return true;
  out.Fail(0);
  return false;
}

template <typename Visit>
void ForEachLumpInLayoutOrder(Archive& archive, Visit visit) {
  for (LumpItem& item : archive.top_list) {
    visit(item);
    if (!item.is_map) continue;
    for (LumpItem& lump : item.map_lumps) visit(lump);
  }
}

// Gives every lump its file position; maps are put in canonical order first.
Layout LayOutArchive(Archive& archive) {
  for (LumpItem& item : archive.top_list) {
    if (item.is_map) OrderMapLumps(item.map_lumps);
  }
  Layout layout;
  ForEachLumpInLayoutOrder(archive, [&](LumpItem& item) {
    item.filepos = static_cast<uint32_t>(layout.directory_offset);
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

// Creates a new file beside the file to be replaced, never reusing an
// existing one. It gets the permission bits of the file it replaces, if any.
Output CreateTemporary(const char* output_name, const std::string& replaced) {
  const std::string directory = DirectoryPart(replaced);
  Output out;
  for (int attempt = 0;; ++attempt) {
    out.temporary_name = directory + ".kelnor-" + std::to_string(attempt) + ".tmp";
    out.file = OpenNewFile(out.temporary_name);
    if (out.file != nullptr) break;
    if (errno != EEXIST || attempt == 999) {
      FailOutput("Error: Could not open output PWAD file ", output_name, errno);
    }
  }
  // One write per lump straight from its buffer, and a true file position
  // for the consistency checks.
  std::setvbuf(out.file, nullptr, _IONBF, 0);
  if (!CopyPermissions(out.file, replaced)) out.Fail(errno);
  return out;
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

// Writes the lump's data where the layout put it; a lump that would land
// elsewhere (after an earlier short write) is not written at all.
DirEntry WriteLump(Output& out, const LumpItem& item) {
  DirEntry entry;
  entry.filepos = item.filepos;
  entry.size = static_cast<uint32_t>(item.data.size());
  std::memcpy(entry.name, item.name, 8);
  if (!IsAtPosition(out, item.filepos) || !WriteBytes(out, item.data.data(), entry.size)) {
    std::printf("Warning: Consistency check failure writing %-.8s\n", item.name);
  }
  return entry;
}

void PutDirEntry(uint8_t* p, const DirEntry& entry) {
  PutUint32(p, entry.filepos);
  PutUint32(p + 4, entry.size);
  std::memcpy(p + 8, entry.name, 8);
}

void WriteDirectory(Output& out, const std::vector<uint8_t>& directory, uint64_t directory_offset) {
  if (!IsAtPosition(out, directory_offset) || !WriteBytes(out, directory.data(), directory.size())) {
    std::printf("Warning: Consistency check failure writing lump directory\n");
  }
}

}  // namespace

void WriteWad(Archive& archive, const char* output_name) {
  const Layout layout = LayOutArchive(archive);
  if (layout.directory_offset + layout.count * kDirEntrySize > kLargestPosition) {
    FatalError("Output archive would pass the 4 GiB limit of the WAD format");
  }
  // Allocated before the output exists, so running out of memory leaves no file.
  std::vector<uint8_t> directory(layout.count * kDirEntrySize);

  const std::string replaced = ReplacedPath(output_name);
  Output out = CreateTemporary(output_name, replaced);
  archive.header.num_lumps = static_cast<uint32_t>(layout.count);
  archive.header.directory_offset = static_cast<uint32_t>(layout.directory_offset);
  WriteHeader(out, archive.header);

  uint64_t stored = 0;
  ForEachLumpInLayoutOrder(archive, [&](LumpItem& item) {
    PutDirEntry(directory.data() + stored * kDirEntrySize, WriteLump(out, item));
    ++stored;
  });
  WriteDirectory(out, directory, layout.directory_offset);

  errno = 0;
  if (std::fclose(out.file) != 0) out.Fail(errno);
  if (stored != layout.count) std::printf("Warning: Lump directory count consistency check failure\n");

  errno = 0;
  if (!out.failed && !MoveFileOver(out.temporary_name, replaced)) out.Fail(errno);
  if (out.failed) {
    std::remove(out.temporary_name.c_str());
    FailOutput("Error: Could not write output PWAD file ", output_name, out.error);
  }
  std::printf("\nSaved WAD as %s\n", output_name);
}
