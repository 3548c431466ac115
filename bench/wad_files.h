// Small archive helpers for the benchmarks: whole files read and written,
// an archive's directory, and one map taken out of an archive.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline uint32_t GetUint32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
inline void PutUint32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct Entry {
  uint32_t pos, size;
  std::string name;
};

inline std::vector<Entry> Directory(const std::vector<uint8_t>& wad) {
  std::vector<Entry> entries;
  if (wad.size() < 12) return entries;
  const uint32_t count = GetUint32(&wad[4]), offset = GetUint32(&wad[8]);
  for (uint32_t i = 0; i < count && offset + 16ull * (i + 1) <= wad.size(); ++i) {
    const uint8_t* p = &wad[offset + 16 * i];
    entries.push_back(
        {GetUint32(p), GetUint32(p + 4),
         std::string(reinterpret_cast<const char*>(p + 8), strnlen(reinterpret_cast<const char*>(p + 8), 8))});
  }
  return entries;
}

// A PWAD of the marker and the ten lumps that follow it.
inline std::vector<uint8_t> ExtractMap(const std::vector<uint8_t>& wad, const std::string& marker) {
  const std::vector<Entry> entries = Directory(wad);
  size_t first = 0;
  while (first < entries.size() && entries[first].name != marker) ++first;
  const size_t end = std::min(entries.size(), first + 11);
  std::vector<uint8_t> out(12);
  std::vector<uint8_t> directory;
  for (size_t i = first; i < end; ++i) {
    uint8_t record[16] = {};
    PutUint32(record, static_cast<uint32_t>(out.size()));
    PutUint32(record + 4, entries[i].size);
    std::memcpy(record + 8, entries[i].name.data(), entries[i].name.size());
    directory.insert(directory.end(), record, record + 16);
    out.insert(out.end(), wad.begin() + entries[i].pos, wad.begin() + entries[i].pos + entries[i].size);
  }
  std::memcpy(out.data(), "PWAD", 4);
  PutUint32(&out[4], static_cast<uint32_t>(end - first));
  PutUint32(&out[8], static_cast<uint32_t>(out.size()));
  out.insert(out.end(), directory.begin(), directory.end());
  return out;
}
