// The choosers count through a box tree, the standard one skips repeated
// lines, both pass over lines the engine would misread in part of a wide
// list's box while others are left, and both give up on hopeless candidates
// early. None of that may
// change their answers: on seg soups of many sizes, with repeated lines, lines
// pointing both ways, many sectors, bad sidedefs, room-over-room tags,
// extreme coordinates and several factors, each must pick the seg that its
// plain loop over every pair picks, and tick the spinner once per candidate.
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>

#include "map_fixture.h"
#include "seg_geometry.h"

namespace {

// Whether the engine's side test reads p's line right all over the box from
// some origin a NODES record can hold: a point of the line, whole steps of
// its reduced direction from its start, within 16 bits and 32767 units of
// every corner; found by walking the line. A line along an axis is read
// right from anywhere.
bool PlainReachesBox(const Seg& p, const SegExtents& box) {
  if (p.dx == 0 || p.dy == 0) return true;
  const int g = std::gcd(p.dx, p.dy);
  const int sx = p.dx / g, sy = p.dy / g;
  const int most = 65536 / std::max(std::abs(sx), std::abs(sy)) + 1;
  for (int k = -most; k <= most; ++k) {
    const int x = p.x1 + k * sx, y = p.y1 + k * sy;
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) continue;
    if (x - box.min_x <= 32767 && box.max_x - x <= 32767 && y - box.min_y <= 32767 && box.max_y - y <= 32767) {
      return true;
    }
  }
  return false;
}

// A plain chooser run over the candidates whose lines reach the list's box
// and, when none of them divides the list, over all of them.
template <typename PickAmong>
int PickReachingFirst(const SegList& list, const PickAmong& pick_among) {
  const SegExtents box = FindExtents(list);
  std::vector<uint8_t> reaching(list.size());
  for (size_t i = 0; i < list.size(); ++i) reaching[i] = PlainReachesBox(list[i], box);
  const int p = pick_among(reaching);
  return p >= 0 ? p : pick_among(std::vector<uint8_t>(list.size(), 1));
}

// The chooser as first written: every candidate against every seg in list
// order, of the candidates allowed.
int PlainPickAmong(const LevelData& level, const SegList& list, int32_t factor, const std::vector<uint8_t>& allowed) {
  const int64_t count = static_cast<int64_t>(list.size());
  int best = -1;
  int64_t best_cost = 2147483647;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!IsStorablePartition(list[i]) || !allowed[i]) continue;  // no NODES record holds its line
    int64_t cost = 0, splits = 0, right = 0, left = 0;
    for (const Seg& q : list) {
      switch (ClassifySeg(q, list[i])) {
        case SegSide::kSplit:
          cost += SplitCost(level, q, factor);
          ++splits;
          break;
        case SegSide::kRight:
          ++right;
          break;
        case SegSide::kLeft:
          ++left;
          break;
      }
    }
    const int64_t imbalance = std::llabs(right - left);
    if (splits + count <= imbalance) continue;
    if (cost + imbalance < best_cost) {
      best = static_cast<int>(i);
      best_cost = cost + imbalance;
    }
  }
  return best;
}

int PlainPickPartition(const LevelData& level, const SegList& list, int32_t factor) {
  return PickReachingFirst(
      list, [&](const std::vector<uint8_t>& allowed) { return PlainPickAmong(level, list, factor, allowed); });
}

// The visplane-aware chooser as first written.
int PlainPickVisplaneAmong(const LevelData& level, const SegList& list, int32_t factor,
                           const std::vector<uint8_t>& allowed) {
  const int64_t count = static_cast<int64_t>(list.size());
  const SegExtents box = FindExtents(list);
  int best = -1;
  int64_t best_cost = 2147483647;
  for (size_t i = 0; i < list.size(); ++i) {
    const Seg& p = list[i];
    if (!IsStorablePartition(p) || !allowed[i]) continue;  // no NODES record holds its line
    std::vector<uint8_t> marks(level.sectors.size(), 0);
    int64_t cost = 0, splits = 0, right = 0, left = 0, ontop = 0;
    for (const Seg& q : list) {
      const SegClass c = ClassifySegSides(q, p);
      if (c.a == 0 && c.b == 0) ontop += q.length;
      uint8_t mark = 0;
      switch (c.side) {
        case SegSide::kSplit:
          cost += SplitCost(level, q, factor);
          ++splits;
          mark = 4;
          break;
        case SegSide::kRight:
          ++right;
          mark = 2;
          break;
        case SegSide::kLeft:
          ++left;
          mark = 1;
          break;
      }
      if (q.sector >= 0 && static_cast<size_t>(q.sector) < marks.size()) marks[q.sector] |= mark;
    }
    if (splits + count <= std::llabs(right - left)) continue;
    int64_t balance = 0;
    for (const uint8_t mark : marks) balance += (mark == 1) - (mark == 2);
    cost += std::llabs(balance);
    // The stretch of the line inside the list's box, clipped in the same precision.
    int64_t chord = 0;
    if (p.dx == 0) {
      chord = box.max_y - box.min_y;
    } else if (p.dy == 0) {
      chord = box.max_x - box.min_x;
    } else {
      auto steps = [](int32_t n, int32_t d) {
        return static_cast<double>(static_cast<long double>(n) / static_cast<long double>(d));
      };
      const double hi = std::min(steps(p.x1 - (p.dx > 0 ? box.min_x : box.max_x), p.dx),
                                 steps(p.y1 - (p.dy > 0 ? box.min_y : box.max_y), p.dy));
      const double lo = std::max(steps(p.x1 - (p.dx > 0 ? box.max_x : box.min_x), p.dx),
                                 steps(p.y1 - (p.dy > 0 ? box.max_y : box.min_y), p.dy));
      chord = static_cast<int64_t>((static_cast<long double>(hi) - static_cast<long double>(lo)) *
                                   static_cast<long double>(p.length));
    }
    if (ontop < chord) cost += factor;
    if (cost < best_cost) {
      best = static_cast<int>(i);
      best_cost = cost;
    }
  }
  return best;
}

int PlainPickPartitionVisplane(const LevelData& level, const SegList& list, int32_t factor) {
  return PickReachingFirst(
      list, [&](const std::vector<uint8_t>& allowed) { return PlainPickVisplaneAmong(level, list, factor, allowed); });
}

struct Soup {
  const char* what;
  int lines;
  int16_t span;         ///< coordinates within [-span, span]
  int on_earlier_line;  ///< percent of lines put on the line of an earlier one
  int axis_aligned;     ///< percent of the other lines
  int tagged;           ///< percent with a room-over-room tag
  int32_t factor;
  int sectors = 1;  ///< sides face one of these at random; one side in 50 a bad sector
};

class IndexedChooserTest : public NodeMapTest {
 protected:
  // Random lines, some two-sided, some on the line of an earlier line (either way round).
  void MakeSoup(const Soup& soup, uint32_t seed) {
    std::mt19937 random(seed);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int i = 0; i < soup.sectors; ++i) AddSector(level);
    auto side = [&] {
      const int16_t sector = in(1, 50) == 1 ? 999 : static_cast<int16_t>(in(0, soup.sectors - 1));
      return AddSide(level, sector);
    };
    struct Placed {
      int x, y, ux, uy;
    };
    std::vector<Placed> placed;
    while (static_cast<int>(level.linedefs.size()) < soup.lines) {
      int x1, y1, x2, y2;
      if (!placed.empty() && in(1, 100) <= soup.on_earlier_line) {
        const Placed& line = placed[in(0, static_cast<int>(placed.size()) - 1)];
        const int from = in(-40, 40), to = in(-40, 40);
        x1 = line.x + from * line.ux, y1 = line.y + from * line.uy;
        x2 = line.x + to * line.ux, y2 = line.y + to * line.uy;
      } else {
        x1 = in(-soup.span, soup.span), y1 = in(-soup.span, soup.span);
        if (in(1, 100) <= soup.axis_aligned && in(0, 1) == 0) {
          x2 = x1, y2 = in(-soup.span, soup.span);
        } else if (in(1, 100) <= soup.axis_aligned) {
          x2 = in(-soup.span, soup.span), y2 = y1;
        } else {
          x2 = in(-soup.span, soup.span), y2 = in(-soup.span, soup.span);
        }
        const int divisor = std::gcd(x2 - x1, y2 - y1);
        if (divisor != 0) placed.push_back({x1, y1, (x2 - x1) / divisor, (y2 - y1) / divisor});
      }
      const int limit = soup.span;
      if ((x1 == x2 && y1 == y2) || std::abs(x1) > limit || std::abs(y1) > limit || std::abs(x2) > limit ||
          std::abs(y2) > limit) {
        continue;
      }
      const int16_t tag = in(1, 100) <= soup.tagged ? 900 + in(0, 99) : 0;
      const int16_t from = AddVertex(level, static_cast<int16_t>(x1), static_cast<int16_t>(y1));
      const int16_t to = AddVertex(level, static_cast<int16_t>(x2), static_cast<int16_t>(y2));
      const int16_t right = side();
      AddLinedef(level, from, to, right, in(0, 2) == 0 ? side() : -1, 0, tag);
    }
    build.factor = soup.factor;
  }
};

TEST_F(IndexedChooserTest, PickWhatThePlainLoopsPick) {
  const Soup soups[] = {
      {"small soups", 12, 64, 30, 50, 10, 17, 3},
      {"crowded short lines", 300, 200, 40, 50, 5, 17, 20},
      {"axis-aligned, many on one line", 800, 4000, 60, 90, 0, 17, 40},
      {"turned lines", 800, 4000, 0, 0, 0, 17, 40},
      {"extreme coordinates", 600, 32767, 30, 30, 10, 17, 10},
      {"turned lines across the whole map", 200, 32767, 0, 0, 0, 17, 10},
      {"cuts cost nothing", 400, 2000, 30, 40, 0, 0, 5},
      {"cuts cost a fortune", 400, 2000, 30, 40, 20, 1000000000, 5},
      {"room-over-room everywhere", 400, 2000, 20, 40, 60, 3, 8},
  };
  for (const Soup& soup : soups) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      Reset();
      MakeSoup(soup, seed);
      const SegList segs = Segs();
      // Whole soups and prefixes of them: one leaf, a few levels, many.
      for (const size_t size : {size_t{1}, size_t{2}, size_t{16}, size_t{17}, size_t{40}, size_t{300}, segs.size()}) {
        if (size > segs.size()) continue;
        const SegList list(segs.begin(), segs.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(PickPartition(build, list), PlainPickPartition(level, list, build.factor))
            << soup.what << ", seed " << seed << ", " << size << " segs";
        build.sector_marks.assign(level.sectors.size(), 0xff);  // the chooser clears what it uses
        EXPECT_EQ(PickPartitionVisplane(build, list), PlainPickPartitionVisplane(level, list, build.factor))
            << "visplane-aware: " << soup.what << ", seed " << seed << ", " << size << " segs";
      }
    }
  }
}

// The one case where a line's two directions score differently: a seg of
// length 2 crossing the line square to it goes right by its direction test
// for both. Here the reversed side of the two-sided line is the better one.
TEST_F(IndexedChooserTest, ShortSquareCrossingKeepsBothDirectionsApart) {
  const int16_t s = AddSector(level);
  AddLine(level, 0, 0, 64, 0, s, s);
  AddLine(level, 10, -1, 10, 1, s);
  for (int16_t i = 0; i < 4; ++i) {
    AddLine(level, static_cast<int16_t>(200 + 10 * i), -50, static_cast<int16_t>(200 + 10 * i), -20, s);
  }
  for (int16_t i = 0; i < 2; ++i) {
    AddLine(level, static_cast<int16_t>(200 + 10 * i), 20, static_cast<int16_t>(200 + 10 * i), 50, s);
  }
  const SegList list = Segs();
  EXPECT_EQ(PlainPickPartition(level, list, build.factor), 1);
  EXPECT_EQ(PickPartition(build, list), 1);
}

TEST_F(IndexedChooserTest, TickTheSpinnerOncePerCandidate) {
  MakeSoup({"", 150, 1000, 30, 50, 0, 17}, 7);
  const SegList segs = Segs();
  std::string expected;
  for (size_t tick = 1; tick <= segs.size(); ++tick) {
    if (tick % 32 == 0) expected += std::string(1, "/-\\|"[(tick % 256) / 32 % 4]) + "\b";
  }
  build.sector_marks.assign(level.sectors.size(), 0);
  for (const PartitionChooser chooser : {PickPartition, PickPartitionVisplane}) {
    console = Console{};
    testing::internal::CaptureStderr();
    chooser(build, segs);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(console.counter, static_cast<uint8_t>(segs.size()));
  }
}

}  // namespace
