// File operations for POSIX systems and for Windows. Windows' rename fails
// when the new name exists, so an in-place rebuild needs the call that
// replaces; and its C runtime ignores fopen's "x" flag.
#include "wad/file_system.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#ifdef _WIN32

std::FILE* OpenNewFile(const std::string& name) {
  const int descriptor = _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) _close(descriptor);
  return file;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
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

std::string DirectoryPart(const std::string& path) {
  // Either slash separates; a drive's colon ends its part too ("D:out.wad").
  const size_t separator = path.find_last_of("/\\:");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string ReplacedPath(const std::string& output_name) { return output_name; }

bool CopyPermissions(std::FILE*, const std::string&) { return true; }

#else

std::FILE* OpenNewFile(const std::string& name) { return std::fopen(name.c_str(), "wbx"); }

bool MoveFileOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ReplacedPath(const std::string& output_name) {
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

bool CopyPermissions(std::FILE* file, const std::string& from) {
  struct stat existing;
  if (stat(from.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
  return fchmod(fileno(file), existing.st_mode & 07777) == 0;
}

#endif
