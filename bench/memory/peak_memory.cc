// Peak memory of the builder and the checker on archives whose directories
// name the same bytes many times: damaged ones whose output would pass the
// format's 4 GiB limit, and large legal ones that are written whole. Prints
// each program's peak resident set next to the input's and the output's size;
// the figures should follow the input, never the output or the entry count.
// Directories of many empty entries show what an entry costs.
// Usage: kelnor_peak_memory [build-dir]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/wad_builder.h"
#include "run_child.h"

namespace {

// Maps of a marker and the ten map lumps, up to `count` entries.
std::vector<std::string> MapNames(size_t count) {
  const char* const lumps[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                               "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};
  std::vector<std::string> names;
  while (names.size() + 11 <= count) {
    names.push_back(names.empty() ? "MAP01" : "MAP02");
    names.insert(names.end(), std::begin(lumps), std::end(lumps));
  }
  return names;
}

// A directory of `count` empty entries, each named EMPTY.
std::vector<uint8_t> EmptyEntries(uint32_t count) {
  std::vector<uint8_t> bytes(12 + 16 * size_t{count});
  std::memcpy(bytes.data(), "PWAD", 4);
  PutUint32(&bytes[4], count);
  PutUint32(&bytes[8], 12);
  for (size_t i = 0; i < count; ++i) std::memcpy(&bytes[12 + 16 * i + 8], "EMPTY", 5);
  return bytes;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
  std::fclose(file);
}

double FileMiB(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size / 1048576.0 : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string build = argc > 1 ? argv[1] : "build";
  char dir_template[] = "/tmp/kelnor-peak-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) return 1;
  const std::string dir = dir_template;
  const std::string input = dir + "/in.wad", output = dir + "/out.wad";

  struct Case {
    const char* name;
    size_t data_size;
    std::vector<std::string> names;
    bool checker;
    uint32_t empty_entries = 0;     ///< instead of names: a directory of this many empty entries
    const char* threads = nullptr;  ///< KELNOR_THREADS for the run; unset when none
  };
  const std::vector<Case> cases = {
      {"kelnor, 30,000 entries of one 1.7 MB (past 4 GiB)", 1700000, std::vector<std::string>(30000, "DATA"), false},
      {"kelnor, 100,000 entries of one 1.7 MB (past 4 GiB)", 1700000, std::vector<std::string>(100000, "DATA"), false},
      {"kelnor, 100 entries of one 100 KB (written)", 102400, std::vector<std::string>(100, "DATA"), false},
      {"kelnor, 1,000 entries of one 100 KB (written)", 102400, std::vector<std::string>(1000, "DATA"), false},
      {"kelnor, 10,000 entries of one 100 KB (written)", 102400, std::vector<std::string>(10000, "DATA"), false},
      {"kelnor-check, 100,000 map entries of one 1.7 MB", 1700000, MapNames(100000), true},
      {"kelnor-check, 1,000 map entries of one 100 KB", 102400, MapNames(1000), true},
      {"kelnor, 3,250,000 empty entries (52 MB), 1 worker", 0, {}, false, 3250000, "1"},
      {"kelnor, 3,250,000 empty entries (52 MB)", 0, {}, false, 3250000},
      {"kelnor, 13,000,000 empty entries (208 MB), 1 worker", 0, {}, false, 13000000, "1"},
      {"kelnor, 13,000,000 empty entries (208 MB)", 0, {}, false, 13000000},
  };
  std::printf("%-52s %7s %11s %10s %10s\n", "case", "status", "peak (MiB)", "in (MiB)", "out (MiB)");
  for (const Case& c : cases) {
    std::vector<uint8_t> archive =
        c.empty_entries != 0 ? EmptyEntries(c.empty_entries) : RepeatedEntries(c.data_size, c.names);
    // The checker checks the first map only, made empty so that the figure
    // is the reading's; it still reads every map.
    if (c.checker) {
      for (int i = 1; i <= 10; ++i) PutUint32(&archive[12 + c.data_size + 16 * i + 4], 0);
    }
    WriteFile(input, archive);
    archive = {};
    if (c.threads != nullptr) setenv("KELNOR_THREADS", c.threads, 1);
    const ChildRun run = c.checker ? RunQuietly({build + "/kelnor-check", input, "MAP01"})
                                   : RunQuietly({build + "/kelnor", "-noprog", input, output});
    unsetenv("KELNOR_THREADS");
    std::printf("%-52s %7d %11.1f %10.1f %10.1f\n", c.name, run.status, run.peak_kb / 1024.0, FileMiB(input),
                c.checker ? 0.0 : FileMiB(output));
    std::remove(output.c_str());
  }
  std::remove(input.c_str());
  rmdir(dir.c_str());
  return 0;
}
