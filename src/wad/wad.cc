// Lump names and lump lists: the map marker test, bounded name comparison,
// lookup, replacement and the engine's canonical order of a map's lumps.
#include <algorithm>
#include <iterator>
#include <utility>

#include "wad/wad.h"

namespace {

bool IsDigit(char c, char lowest) { return c >= lowest && c <= '9'; }

// The order in which the engine expects a map's lumps after its marker.
const char* const kCanonicalMapOrder[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                          "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

}  // namespace

bool IsMapMarker(const char name[8]) {
  // ExMy and ExMyy; in the short form byte 5 is not looked at.
  if (name[0] == 'E' && name[2] == 'M' && IsDigit(name[1], '1') && IsDigit(name[3], '1')) {
    if (name[4] == '\0') return true;
    if (IsDigit(name[4], '0') && name[5] == '\0') return true;
  }
  // MAPxx, two digits exactly.
  return name[0] == 'M' && name[1] == 'A' && name[2] == 'P' && IsDigit(name[3], '0') &&
         IsDigit(name[4], '0') && name[5] == '\0';
}

bool LumpNameEquals(const char name[8], const char* wanted) {
  // Bounded: whatever follows a name's terminating zero does not count.
  return std::strncmp(name, wanted, 8) == 0;
}

std::string LumpName(const char name[8]) { return std::string(name, strnlen(name, 8)); }

LumpItem* FindLump(LumpList& list, const char* name) {
  for (LumpItem& item : list) {
    if (LumpNameEquals(item.name, name)) return &item;
  }
  return nullptr;
}

LumpItem& ReplaceLump(LumpList& list, const char* name, std::vector<uint8_t> data) {
  LumpItem* item = FindLump(list, name);
  if (item == nullptr) {
    item = &list.emplace_back();
    // Zero-padded; a name of eight characters keeps all eight, unterminated.
    for (size_t i = 0; i < 8 && name[i] != '\0'; ++i) item->name[i] = name[i];
  }
  item->data = std::move(data);
  item->is_map = false;
  return *item;
}

void OrderMapLumps(LumpList& list) {
  // Moving each known name to the front, last name first, leaves them in
  // table order ahead of any other lumps, which keep their relative order.
  for (auto name = std::rbegin(kCanonicalMapOrder); name != std::rend(kCanonicalMapOrder); ++name) {
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const LumpItem& item) { return LumpNameEquals(item.name, *name); });
    if (found != list.end()) std::rotate(list.begin(), found, std::next(found));
  }
}
