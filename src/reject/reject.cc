// The all-zero REJECT table, and the check of a kept one against the map.
#include "reject/reject.h"

uint64_t RejectSize(const LevelData& level) {
  const uint64_t sectors = level.sectors.size();
  return (sectors * sectors + 7) / 8;
}

void AddReject(const LevelData& level, LumpList& map) {
  // A kept REJECT stays byte for byte, unless it is empty: editors write
  // empty placeholders, and the engine would read past one. Those get the
  // all-zero table, as a map without REJECT does.
  const LumpItem* reject = FindLump(map, "REJECT");
  if (reject == nullptr || reject->data.empty()) {
    // Written from its size: it costs no memory however many sectors the map has.
    ReplaceLump(map, "REJECT", {}).data = LumpData::Zeros(RejectSize(level));
  }
}

// The engine reads the table by the sector count, so a misfit is worth a
// warning, but the author asked for the table to be kept.
void WarnMisfittingReject(const LevelData& level, Console& console, LumpList& map) {
  const LumpItem* reject = FindLump(map, "REJECT");
  if (reject == nullptr || reject->data.size() == RejectSize(level)) return;
  Print(console, "Warning: REJECT of %s has %zu bytes where its %zu sectors need %llu; it is kept as it is\n",
        level.map_name, reject->data.size(), level.sectors.size(), static_cast<unsigned long long>(RejectSize(level)));
}
