// Archive assembly and temporary files for the tests.
#include "common/wad_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

void AppendUint32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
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
