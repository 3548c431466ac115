// SHA-256 of bytes in memory, as lower-case hex, for tests that pin whole
// outputs to values recorded earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// The SHA-256 digest of size bytes at data, as 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* data, size_t size);
inline std::string Sha256Hex(const std::string& bytes) {
  return Sha256Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
inline std::string Sha256Hex(const std::vector<uint8_t>& bytes) { return Sha256Hex(bytes.data(), bytes.size()); }
