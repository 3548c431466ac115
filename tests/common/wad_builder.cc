// Archive assembly and temporary files for the tests.
#include "common/wad_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

void AppendUint32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Uint32At(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void SetUint32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> BuildWadBytes(const char* ident, const std::vector<LumpSpec>& lumps) {
  std::vector<uint8_t> data;
  std::vector<uint8_t> directory;
  uint32_t position = 12;
  for (const LumpSpec& lump : lumps) {
    AppendUint32(directory, position);
    AppendUint32(directory, static_cast<uint32_t>(lump.second.size()));
    for (size_t i = 0; i < 8; ++i) {
      directory.push_back(i < lump.first.size() ? static_cast<uint8_t>(lump.first[i]) : 0);
    }
    data.insert(data.end(), lump.second.begin(), lump.second.end());
    position += static_cast<uint32_t>(lump.second.size());
  }
  std::vector<uint8_t> out(ident, ident + 4);
  AppendUint32(out, static_cast<uint32_t>(lumps.size()));
  AppendUint32(out, position);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), directory.begin(), directory.end());
  return out;
}

std::string MakeTempDir() {
  std::string pattern = testing::TempDir();
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "kelnor_test_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory from " << pattern;
    return testing::TempDir();
  }
  return pattern;
}

std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& name) {
  std::string path = MakeTempDir() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot create " << path;
    return path;
  }
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    ADD_FAILURE() << "cannot write " << path;
  }
  std::fclose(file);
  return path;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> RebuiltLumps(bool keep_reject) {
  std::vector<std::string> rebuilt = {"SEGS", "SSECTORS", "NODES", "BLOCKMAP"};
  if (!keep_reject) rebuilt.push_back("REJECT");
  return rebuilt;
}

std::vector<LumpSpec> ReadWadLumps(const std::vector<uint8_t>& archive) {
  std::vector<LumpSpec> lumps;
  if (archive.size() < 12) return lumps;
  const uint32_t count = Uint32At(&archive[4]), directory = Uint32At(&archive[8]);
  for (uint32_t i = 0; i < count && uint64_t{directory} + 16 * (uint64_t{i} + 1) <= archive.size(); ++i) {
    const uint8_t* entry = &archive[directory + 16 * i];
    const uint32_t position = Uint32At(entry), size = Uint32At(entry + 4);
    if (uint64_t{position} + size > archive.size()) break;
    const char* name = reinterpret_cast<const char*>(entry + 8);
    lumps.push_back({std::string(name, strnlen(name, 8)),
                     std::vector<uint8_t>(archive.begin() + position, archive.begin() + position + size)});
  }
  return lumps;
}

std::vector<uint8_t> TextureList(const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes(4 + 4 * names.size());
  SetUint32(&bytes[0], static_cast<uint32_t>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    SetUint32(&bytes[4 + 4 * i], static_cast<uint32_t>(bytes.size()));
    std::vector<uint8_t> entry(22, 0);
    std::memcpy(entry.data(), names[i].data(), std::min<size_t>(names[i].size(), 8));
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

std::vector<uint8_t> RepeatedEntries(size_t data_size, const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes(12 + data_size + 16 * names.size());
  std::memcpy(bytes.data(), "PWAD", 4);
  SetUint32(&bytes[4], static_cast<uint32_t>(names.size()));
  SetUint32(&bytes[8], static_cast<uint32_t>(12 + data_size));
  for (size_t i = 0; i < data_size; ++i) bytes[12 + i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < names.size(); ++i) {
    uint8_t* entry = &bytes[12 + data_size + 16 * i];
    SetUint32(entry, 12);
    SetUint32(entry + 4, static_cast<uint32_t>(data_size));
    std::memcpy(entry + 8, names[i].data(), std::min<size_t>(names[i].size(), 8));
  }
  return bytes;
}
