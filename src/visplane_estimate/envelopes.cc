// Sector height envelopes: for every sector, the lowest floor and highest
// ceiling that the linedef specials aimed at it can reach, and whether its
// floor or ceiling moves at all. Nothing is simulated; a fixed table maps each
// linedef type to one rule, applied once in linedef order.
#include <cstring>

#include "internal.h"

namespace {

using visplane::LineSectors;

enum class EnvelopeRule {
  kNone,
  kCeilingBehindLine,
  kTaggedCeilings,
  kFloorsToLowest,
  kFloorsToHighest,
  kFloorsToHighestPlus8,
  kStairs,
  kCeilingMotion,
  kFloorMotion,
};

// Covers each of the types 1 to 141 exactly once; everything else does nothing.
EnvelopeRule RuleOfType(int16_t type) {
  switch (type) {
    case 1:
    case 26:
    case 27:
    case 28:
    case 31:
    case 32:
    case 33:
    case 34:
    case 46:
    case 117:
    case 118:
      return EnvelopeRule::kCeilingBehindLine;
    case 2:
    case 4:
    case 29:
    case 40:
    case 61:
    case 63:
    case 86:
    case 90:
    case 99:
    case 103:
    case 105:
    case 106:
    case 108:
    case 109:
    case 111:
    case 112:
    case 114:
    case 115:
    case 133:
    case 134:
    case 135:
    case 136:
    case 137:
      return EnvelopeRule::kTaggedCeilings;
    case 9:
    case 10:
    case 21:
    case 23:
    case 37:
    case 38:
    case 60:
    case 62:
    case 82:
    case 84:
    case 88:
    case 120:
    case 121:
    case 122:
    case 123:
      return EnvelopeRule::kFloorsToLowest;
    case 19:
    case 45:
    case 83:
    case 102:
      return EnvelopeRule::kFloorsToHighest;
    case 36:
    case 70:
    case 71:
    case 98:
      return EnvelopeRule::kFloorsToHighestPlus8;
    case 7:
    case 8:
    case 100:
    case 127:
      return EnvelopeRule::kStairs;
    case 3:
    case 6:
    case 16:
    case 25:
    case 41:
    case 42:
    case 43:
    case 44:
    case 49:
    case 50:
    case 72:
    case 73:
    case 75:
    case 76:
    case 77:
    case 107:
    case 110:
    case 113:
    case 116:
    case 141:
      return EnvelopeRule::kCeilingMotion;
    case 5:
    case 14:
    case 15:
    case 18:
    case 20:
    case 22:
    case 24:
    case 30:
    case 47:
    case 53:
    case 55:
    case 56:
    case 58:
    case 59:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
    case 69:
    case 87:
    case 91:
    case 92:
    case 93:
    case 94:
    case 95:
    case 96:
    case 101:
    case 119:
    case 128:
    case 129:
    case 130:
    case 131:
    case 132:
    case 140:
      return EnvelopeRule::kFloorMotion;
    default:
      return EnvelopeRule::kNone;
  }
}

// Calls visit(neighbour) for every linedef, in linedef order, that joins s to
// another sector. The neighbours' stored heights are what the rules compare,
// never their envelopes.
template <typename Visit>
void ForEachNeighbour(const LevelData& level, int32_t s, Visit visit) {
  for (const Linedef& line : level.linedefs) {
    int32_t right, left;
    if (!LineSectors(level, line, right, left)) continue;
    int32_t neighbour;
    if (right == s) {
      neighbour = left;
    } else if (left == s) {
      neighbour = right;
    } else {
      continue;
    }
    if (neighbour != s) visit(neighbour);
  }
}

// Tag 0 is not special: a linedef with tag 0 acts on every sector tagged 0.
template <typename Act>
void ForEachTaggedSector(const LevelData& level, int16_t tag, Act act) {
  for (int32_t s = 0; s < static_cast<int32_t>(level.sectors.size()); ++s) {
    if (level.sectors[s].tag == tag) act(s);
  }
}

void ApplyRule(AnalysisMap& map, const Linedef& line) {
  const LevelData& level = map.level;
  std::vector<SectorEnvelope>& envelopes = map.envelopes;
  switch (RuleOfType(line.type)) {
    case EnvelopeRule::kNone:
      return;
    case EnvelopeRule::kCeilingBehindLine: {
      int32_t right, left;
      if (LineSectors(level, line, right, left)) RaiseCeilingToNeighbours(map, left, 4);
      return;
    }
    case EnvelopeRule::kTaggedCeilings: {
      const int32_t lip = line.type == 40 ? 0 : 4;
      ForEachTaggedSector(level, line.tag, [&](int32_t s) { RaiseCeilingToNeighbours(map, s, lip); });
      return;
    }
    case EnvelopeRule::kFloorsToLowest:
      ForEachTaggedSector(level, line.tag, [&](int32_t s) { LowerFloorToLowestNeighbour(map, s); });
      return;
    case EnvelopeRule::kFloorsToHighest:
      ForEachTaggedSector(level, line.tag, [&](int32_t s) { LowerFloorToHighestNeighbour(map, s, 0); });
      return;
    case EnvelopeRule::kFloorsToHighestPlus8:
      ForEachTaggedSector(level, line.tag, [&](int32_t s) { LowerFloorToHighestNeighbour(map, s, 8); });
      return;
    case EnvelopeRule::kStairs: {
      const int32_t step = line.type <= 99 ? 8 : 16;
      ForEachTaggedSector(level, line.tag,
                          [&](int32_t s) { FollowStairChain(map, s, step, envelopes[s].lowest_floor); });
      return;
    }
    case EnvelopeRule::kCeilingMotion:
      ForEachTaggedSector(level, line.tag, [&](int32_t s) { envelopes[s].ceiling_motion = 1; });
      return;
    case EnvelopeRule::kFloorMotion:
      ForEachTaggedSector(level, line.tag, [&](int32_t s) { envelopes[s].floor_motion = 1; });
      return;
  }
}

// The next step of a stair: the first linedef, in linedef order, whose right
// side lies in s; -1 when there is none. Only that one linedef is considered.
int32_t NextStairSector(const LevelData& level, int32_t s) {
  for (const Linedef& line : level.linedefs) {
    int32_t right, left;
    if (LineSectors(level, line, right, left) && right == s) return left;
  }
  return -1;
}

constexpr int16_t kStairStepMark = 2;

}  // namespace

void BuildSectorEnvelopes(AnalysisMap& map) {
  const LevelData& level = map.level;
  std::vector<SectorEnvelope>& envelopes = map.envelopes;
  for (size_t s = 0; s < level.sectors.size(); ++s) {
    envelopes[s] = {level.sectors[s].floor_height, 0, level.sectors[s].ceiling_height, 0};
  }
  // Later linedefs see what earlier ones changed.
  for (const Linedef& line : level.linedefs) ApplyRule(map, line);
}

void RaiseCeilingToNeighbours(AnalysisMap& map, int32_t s, int32_t lip) {
  const LevelData& level = map.level;
  std::vector<SectorEnvelope>& envelopes = map.envelopes;
  envelopes[s].ceiling_motion = 1;
  bool found = false;
  int32_t lowest = 0;
  ForEachNeighbour(level, s, [&](int32_t n) {
    if (!found || level.sectors[n].ceiling_height < lowest) lowest = level.sectors[n].ceiling_height;
    found = true;
  });
  if (found && lowest - lip > envelopes[s].highest_ceiling) envelopes[s].highest_ceiling = lowest - lip;
}

void LowerFloorToLowestNeighbour(AnalysisMap& map, int32_t s) {
  const LevelData& level = map.level;
  std::vector<SectorEnvelope>& envelopes = map.envelopes;
  envelopes[s].floor_motion = 1;  // also clears a stair-step mark
  bool found = false;
  int32_t lowest = 0;
  ForEachNeighbour(level, s, [&](int32_t n) {
    if (!found || level.sectors[n].floor_height < lowest) lowest = level.sectors[n].floor_height;
    found = true;
  });
  if (found && lowest < envelopes[s].lowest_floor) envelopes[s].lowest_floor = lowest;
}

void LowerFloorToHighestNeighbour(AnalysisMap& map, int32_t s, int32_t add) {
  const LevelData& level = map.level;
  std::vector<SectorEnvelope>& envelopes = map.envelopes;
  envelopes[s].floor_motion = 1;  // also clears a stair-step mark
  bool found = false;
  int32_t highest = 0;
  ForEachNeighbour(level, s, [&](int32_t n) {
    if (!found || level.sectors[n].floor_height > highest) highest = level.sectors[n].floor_height;
    found = true;
  });
  if (found && highest + add < envelopes[s].lowest_floor) envelopes[s].lowest_floor = highest + add;
}

void FollowStairChain(AnalysisMap& map, int32_t s, int32_t step, int32_t height) {
  const LevelData& level = map.level;
  std::vector<SectorEnvelope>& envelopes = map.envelopes;
  for (;;) {
    height += step;
    if (height < envelopes[s].lowest_floor) envelopes[s].lowest_floor = height;
    envelopes[s].floor_motion = 3;
    const int32_t t = NextStairSector(level, s);
    // A chain that comes back to one of its sectors meets the mark and ends.
    if (t < 0 || (envelopes[t].floor_motion & kStairStepMark) != 0) return;
    if (std::strncmp(level.sectors[t].floor_flat, level.sectors[s].floor_flat, 8) != 0) return;
    s = t;
  }
}
