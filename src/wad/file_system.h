// The few file operations whose form differs between POSIX systems and
// Windows: creating a file that must not exist yet, replacing a file by
// another in one step, finding the directory part of a path, the file a
// symbolic link leads to, and a file's permission bits.
#pragma once

#include <cstdio>
#include <string>

/// Creates and opens a new file for binary writing; nullptr with errno set
/// (EEXIST when a file of that name exists) on failure.
std::FILE* OpenNewFile(const std::string& name);
/// Puts the file `from` in the place of `to`, replacing any file there;
/// false with errno set on failure.
bool MoveFileOver(const std::string& from, const std::string& to);
/// The directory part of a path, with its trailing separator, or "" for a
/// bare name.
std::string DirectoryPart(const std::string& path);
/// The file the run replaces: output_name itself, or, when that is a symbolic
/// link, the file the link leads to (through any chain of links), so that the
/// link stays a link and points at the new archive. On Windows output_name.
std::string ReplacedPath(const std::string& output_name);
/// Gives the open file the permission bits of the regular file `from`, if
/// there is one; false with errno set on failure. Nothing to do on Windows.
bool CopyPermissions(std::FILE* file, const std::string& from);
