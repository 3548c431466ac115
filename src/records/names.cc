// The lump names that mark a map, and bounded comparison of lump names.
#include <cstring>

#include "records/records.h"

namespace {

bool IsDigit(char c, char lowest) { return c >= lowest && c <= '9'; }

}  // namespace

bool IsMapMarker(const char name[8]) {
  // ExMy and ExMyy; in the short form byte 5 is not looked at.
  if (name[0] == 'E' && name[2] == 'M' && IsDigit(name[1], '1') && IsDigit(name[3], '1')) {
    if (name[4] == '\0') return true;
    if (IsDigit(name[4], '0') && name[5] == '\0') return true;
  }
  // MAPxx, two digits exactly.
  return name[0] == 'M' && name[1] == 'A' && name[2] == 'P' && IsDigit(name[3], '0') && IsDigit(name[4], '0') &&
         name[5] == '\0';
}

bool LumpNameEquals(const char name[8], const char* wanted) {
  // Bounded: whatever follows a name's terminating zero does not count.
  return std::strncmp(name, wanted, 8) == 0;
}

std::string LumpName(const char name[8]) { return std::string(name, strnlen(name, 8)); }
