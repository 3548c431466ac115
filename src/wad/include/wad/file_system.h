// The file operations of the output's write path. Those whose outcome decides
// whether an archive is safely on the disk (create, write, flush, close,
// rename, remove) are a table of routines, so that a test can record them or
// make one fail; NativeFileSystem holds the system's. The rest are the few
// operations whose form differs between POSIX systems and Windows: what an
// output name leads to, a path's directory part, a replaced file's owner and
// permission bits, and the removal of the temporary file when a signal ends
// the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

/// The routines through which the archive reaches the disk.
struct FileSystem {
  /// Creates and opens a new file for binary writing; nullptr with errno set
  /// (EEXIST when a file of that name exists) on failure.
  std::function<std::FILE*(const std::string& name)> create_new;
  /// Opens an existing file for binary writing without truncating it (a
  /// device or a FIFO); nullptr with errno set on failure.
  std::function<std::FILE*(const std::string& name)> open_existing;
  /// Writes the bytes; returns how many were written, errno set when short.
  std::function<size_t(std::FILE* file, const void* bytes, size_t size)> write;
  /// Starts putting size bytes from offset of the file on the disk without
  /// waiting for them, so that sync_file later has less left to wait for.
  /// Only a hint: what it does is never relied on.
  std::function<void(std::FILE* file, uint64_t offset, uint64_t size)> start_writeback;
  /// Puts the file's data on the disk; false with errno set on failure.
  std::function<bool(std::FILE* file)> sync_file;
  /// Closes the file; false with errno set on failure.
  std::function<bool(std::FILE* file)> close;
  /// Puts the file `from` in the place of `to`, replacing any file there;
  /// false with errno set on failure.
  std::function<bool(const std::string& from, const std::string& to)> move_over;
  /// Puts the directory's entries (a rename in it) on the disk; false with
  /// errno set on failure. "" is the current directory.
  std::function<bool(const std::string& directory)> sync_directory;
  /// Removes a file; false with errno set on failure.
  std::function<bool(const std::string& name)> remove;
};

/// The system's file operations.
const FileSystem& NativeFileSystem();

/// What an output name leads to.
enum class OutputKind {
  kNew,      ///< nothing yet: a new file is made
  kRegular,  ///< a regular file, replaced by the new archive
  kStream,   ///< a device, FIFO or socket, written into as it stands
};

/// The file a run writes and how.
struct OutputTarget {
  /// output_name itself or, when that is a symbolic link, the file the link
  /// leads to (through any chain of links), so that the link stays a link.
  std::string path;
  OutputKind kind = OutputKind::kNew;
  /// errno when the output cannot be written at all: a loop of links, a
  /// directory, a file the user may not write. 0 otherwise.
  int error = 0;
};

/// Looks at what output_name is. On Windows links are not followed.
OutputTarget FindOutputTarget(const std::string& output_name);

/// The process's number, which keeps its temporary names apart from another's.
unsigned long ProcessNumber();

/// The directory part of a path, with its trailing separator, or "" for a
/// bare name.
std::string DirectoryPart(const std::string& path);

/// Gives the open file the owner, group and permission bits of the regular
/// file `from`, if there is one: the owner and group as far as the process
/// may change them, the bits always; false with errno set when the bits
/// cannot be set. Nothing to do on Windows.
bool CopyOwnerAndPermissions(std::FILE* file, const std::string& from);

/// Holds back SIGINT, SIGTERM and SIGHUP in this thread until
/// ReleaseEndingSignals, so that a file is never made or renamed without
/// RemoveOnEndingSignal knowing of it.
void HoldEndingSignals();
void ReleaseEndingSignals();
/// From now on SIGINT, SIGTERM and SIGHUP first remove the named file and
/// then end the process as they would have; a signal the process ignores
/// stays ignored. nullptr puts the earlier handling back. Nothing on Windows.
void RemoveOnEndingSignal(const char* name);
