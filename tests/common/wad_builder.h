// Test helpers that assemble small archives in memory and put bytes into
// fresh temporary files, so a test can feed the reader exactly the archive
// it is about.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// One lump for BuildWadBytes: its name (up to 8 bytes, zero-padded; may hold
/// embedded zero bytes) and its data.
using LumpSpec = std::pair<std::string, std::vector<uint8_t>>;

/// The bytes of a well-formed archive: the 12-byte header with the given
/// 4-character identification, the lumps' data back to back from byte 12,
/// then the directory.
std::vector<uint8_t> BuildWadBytes(const char* ident, const std::vector<LumpSpec>& lumps);

/// A new, empty directory of its own under the test temporary directory.
std::string MakeTempDir();

/// Writes the bytes to a file of the given name in a new temporary
/// directory and returns the file's path.
std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& name);

/// The whole contents of a file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

/// The map lumps that KELNOR's build makes anew, for reading an archive as the
/// program does: REJECT too unless it is kept (-noreject).
std::vector<std::string> RebuiltLumps(bool keep_reject = false);

/// The lumps of archive bytes as (name, data), in directory order, up to the
/// first record that the bytes do not hold.
std::vector<LumpSpec> ReadWadLumps(const std::vector<uint8_t>& archive);

/// A TEXTURE1 lump of textures without patches.
std::vector<uint8_t> TextureList(const std::vector<std::string>& names);

/// A PWAD whose data area is `data_size` bytes from byte 12, followed by one
/// directory entry per name, every entry naming the whole data area.
std::vector<uint8_t> RepeatedEntries(size_t data_size, const std::vector<std::string>& names);
