// File operations for POSIX systems and for Windows. Windows' rename fails
// when the new name exists, so an in-place rebuild needs the call that
// replaces; and its C runtime ignores fopen's "x" flag. Names are UTF-8;
// on Windows they go to the wide-character calls.
#include "wad/file_system.h"

#include "base/file_names.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#endif

namespace {

size_t WriteBytes(std::FILE* file, const void* bytes, size_t size) { return std::fwrite(bytes, 1, size, file); }

bool CloseFile(std::FILE* file) { return std::fclose(file) == 0; }

#ifdef _WIN32
bool RemoveFile(const std::string& name) { return _wremove(WideName(name).c_str()) == 0; }
#else
bool RemoveFile(const std::string& name) { return std::remove(name.c_str()) == 0; }
#endif

}  // namespace

#ifdef _WIN32

namespace {

std::FILE* OpenDescriptor(int descriptor) {
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

std::FILE* CreateNew(const std::string& name) {
  return OpenDescriptor(
      _wopen(WideName(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
}

std::FILE* OpenExisting(const std::string& name) {
  return OpenDescriptor(_wopen(WideName(name).c_str(), _O_WRONLY | _O_BINARY));
}

void StartWriteback(std::FILE*, uint64_t, uint64_t) {}

bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool MoveOver(const std::string& from, const std::string& to) {
  if (MoveFileExW(WideName(from).c_str(), WideName(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    case ERROR_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
  }
  return false;
}

// MOVEFILE_WRITE_THROUGH already waits until the rename is on the disk.
bool SyncDirectory(const std::string&) { return true; }

}  // namespace

std::string DirectoryPart(const std::string& path) {
  // Either slash separates; a drive's colon ends its part too ("D:out.wad").
  const size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

OutputTarget FindOutputTarget(const std::string& output_name) {
  OutputTarget target;
  target.path = output_name;
  struct _stat64 info;
  if (_wstat64(WideName(output_name).c_str(), &info) != 0) return target;
  if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
    target.error = EISDIR;
  } else if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    target.kind = OutputKind::kStream;  // NUL, CON and the like
  } else {
    target.kind = OutputKind::kRegular;
    // Fails on a file with the read-only attribute.
    if (_waccess(WideName(output_name).c_str(), 2) != 0) target.error = EACCES;
  }
  return target;
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(_getpid()); }

bool CopyOwnerAndPermissions(std::FILE*, const std::string&) { return true; }

void HoldEndingSignals() {}
void ReleaseEndingSignals() {}
void RemoveOnEndingSignal(const char*) {}

#else

namespace {

std::FILE* OpenDescriptor(int descriptor) {
  if (descriptor < 0) return nullptr;
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) ::close(descriptor);
  return file;
}

std::FILE* CreateNew(const std::string& name) {
  return OpenDescriptor(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
}

// A socket cannot be opened as a file: the archive goes to the program that
// listens on it, over a stream connection.
std::FILE* ConnectSocket(const std::string& name) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return nullptr;
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return nullptr;
  }
  return OpenDescriptor(descriptor);
}

// No O_TRUNC: devices and FIFOs have nothing to truncate. fdopen's "w" does
// not truncate either.
std::FILE* OpenExisting(const std::string& name) {
  const int descriptor = open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat info;
  if (descriptor < 0 && errno == ENXIO && stat(name.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
    return ConnectSocket(name);
  }
  return OpenDescriptor(descriptor);
}

// Linux starts the disk writes at once; elsewhere the final sync does all.
void StartWriteback(std::FILE* file, uint64_t offset, uint64_t size) {
#ifdef __linux__
  (void)sync_file_range(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)size;
#endif
}

bool SyncFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool MoveOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool SyncDirectory(const std::string& directory) {
  const int descriptor = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  const int error = errno;
  ::close(descriptor);
  errno = error;
  return synced;
}

// The end of output_name's chain of links; output_name when it is no link.
std::string FollowLinks(const std::string& output_name) {
  std::string path = output_name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::string target(static_cast<size_t>(info.st_size) + 256, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) break;
    target.resize(static_cast<size_t>(length));
    path = target[0] == '/' ? target : DirectoryPart(path) + target;
  }
  return path;
}

// What the ending signals did before RemoveOnEndingSignal took them over.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction earlier_actions[3];
bool signals_taken = false;
// The file the handler removes, or nullptr. Read by the handler, so an
// atomic pointer into storage that is only changed while it is nullptr.
std::atomic<const char*> file_to_remove{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
std::string file_to_remove_storage;

// Only async-signal-safe calls: unlink, sigaction, raise.
void RemoveFileAndEnd(int signal_number) {
  if (const char* name = file_to_remove.load()) unlink(name);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);  // delivered once the handler returns: the process ends as it would have
}

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

OutputTarget FindOutputTarget(const std::string& output_name) {
  OutputTarget target;
  target.path = FollowLinks(output_name);
  struct stat info;
  if (stat(output_name.c_str(), &info) != 0) {
    // A loop of links must not be replaced by a file. Any other reason
    // (nothing there, a missing directory) is met again, and reported, when
    // the file is created.
    if (errno == ELOOP) target.error = ELOOP;
    return target;
  }
  if (S_ISDIR(info.st_mode)) {
    target.error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    target.kind = OutputKind::kStream;
  } else {
    target.kind = OutputKind::kRegular;
    if (access(target.path.c_str(), W_OK) != 0) target.error = errno;
  }
  return target;
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }

bool CopyOwnerAndPermissions(std::FILE* file, const std::string& from) {
  struct stat existing;
  if (stat(from.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
  const int descriptor = fileno(file);
  struct stat made;
  if (fstat(descriptor, &made) == 0 && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid)) {
    // Root may give the file back to its owner; anyone may keep a group
    // they belong to. What the process may not change stays its own.
    if (fchown(descriptor, existing.st_uid, existing.st_gid) != 0) {
      (void)!fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid);
    }
  }
  // After the change of owner, which clears the set-user and set-group bits.
  return fchmod(descriptor, existing.st_mode & 07777) == 0;
}

void HoldEndingSignals() {
  const sigset_t set = EndingSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseEndingSignals() {
  const sigset_t set = EndingSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void RemoveOnEndingSignal(const char* name) {
  file_to_remove.store(nullptr);
  if (name == nullptr) {
    if (!signals_taken) return;
    for (int i = 0; i < 3; ++i) sigaction(kEndingSignals[i], &earlier_actions[i], nullptr);
    signals_taken = false;
    return;
  }
  file_to_remove_storage = name;
  file_to_remove.store(file_to_remove_storage.c_str());
  if (signals_taken) return;
  for (int i = 0; i < 3; ++i) {
    sigaction(kEndingSignals[i], nullptr, &earlier_actions[i]);
    if (earlier_actions[i].sa_handler == SIG_IGN) continue;  // nohup and the like: still ignored
    struct sigaction action = {};
    action.sa_handler = RemoveFileAndEnd;
    action.sa_mask = EndingSignalSet();
    sigaction(kEndingSignals[i], &action, nullptr);
  }
  signals_taken = true;
}

#endif

const FileSystem& NativeFileSystem() {
  static const FileSystem native = {CreateNew, OpenExisting, WriteBytes,    StartWriteback, SyncFile,
                                    CloseFile, MoveOver,     SyncDirectory, RemoveFile};
  return native;
}
