// libFuzzer target over kelnor-check's reading and checking: the input bytes
// are an archive, read from memory as the checker reads a file, and every map
// found is checked by the default and the strict rules and its report line
// formatted, as kelnor-check does for each map. Any crash, sanitizer report,
// leak or hang is a find.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../check/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = std::make_shared<std::vector<uint8_t>>(data, data + size);
  std::vector<MapLumps> maps;
  std::string error;
  if (!ReadArchiveBytes(std::move(file), "in.wad", maps, error)) return 0;
  for (const MapLumps& map : maps) {
    for (bool strict : {false, true}) {
      const MapReport report = CheckMap(map, CheckOptions{strict});
      const std::string line = FormatMapLine(map.name, report);
      if (line.empty()) __builtin_trap();
    }
  }
  return 0;
}
