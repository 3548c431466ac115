// The box tree of a seg list: each node's segs are halved at the median of
// their mid points across the wider side of the node, down to leaves of at
// most a few segs. The shape of the tree only decides how fast a count is,
// never what it is.
#include "seg_index.h"

#include <algorithm>

#include "seg_geometry.h"

namespace {

// The most segs in a leaf: few enough that a line near a leaf classifies
// few segs in vain, enough that the boxes above cost little to test.
constexpr uint32_t kLeafSize = 16;

// What the tree is built from: twice each seg's mid point.
struct Item {
  int32_t mid_x, mid_y;
  uint32_t position;  ///< in the list
};

SegBox Union(const SegBox& a, const SegBox& b) {
  return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
          std::max(a.max_y, b.max_y)};
}

SegBox SegBoxOf(const Seg& seg) {
  return {std::min(seg.x1, seg.x2), std::min(seg.y1, seg.y2), std::max(seg.x1, seg.x2), std::max(seg.y1, seg.y2)};
}

// Nodes with at least this many segs build their two halves on two threads,
// and lists with at least this many copy their segs into tree order in runs
// on several.
constexpr uint32_t kSegsToSpread = 2048;

struct IndexBuilder {
  const SegList& list;
  std::vector<Item> items;
  std::vector<SegIndexNode>& nodes;
  uint32_t first_leaf;
  ThreadPool* pool;

  // Builds the subtree of node `at` over items [begin, end) and returns its box.
  SegBox Build(uint32_t at, uint32_t begin, uint32_t end) {
    nodes[at].begin = begin;
    nodes[at].end = end;
    if (at >= first_leaf) {
      SegBox box = SegBoxOf(list[items[begin].position]);
      for (uint32_t k = begin + 1; k < end; ++k) box = Union(box, SegBoxOf(list[items[k].position]));
      nodes[at].box = box;
      return box;
    }
    int32_t low_x = items[begin].mid_x, high_x = low_x, low_y = items[begin].mid_y, high_y = low_y;
    for (uint32_t k = begin + 1; k < end; ++k) {
      low_x = std::min(low_x, items[k].mid_x);
      high_x = std::max(high_x, items[k].mid_x);
      low_y = std::min(low_y, items[k].mid_y);
      high_y = std::max(high_y, items[k].mid_y);
    }
    const uint32_t middle = begin + (end - begin) / 2;
    // The list position breaks ties, so that the tree is the same on every machine.
    if (high_x - low_x >= high_y - low_y) {
      std::nth_element(items.begin() + begin, items.begin() + middle, items.begin() + end,
                       [](const Item& a, const Item& b) {
                         return a.mid_x < b.mid_x || (a.mid_x == b.mid_x && a.position < b.position);
                       });
    } else {
      std::nth_element(items.begin() + begin, items.begin() + middle, items.begin() + end,
                       [](const Item& a, const Item& b) {
                         return a.mid_y < b.mid_y || (a.mid_y == b.mid_y && a.position < b.position);
                       });
    }
    // The halves touch disjoint items and nodes.
    if (end - begin >= kSegsToSpread && PoolThreads(pool) > 0) {
      SegBox halves[2];
      RunLoop(pool, 2, [&](size_t half, size_t) {
        halves[half] = half == 0 ? Build(2 * at + 1, begin, middle) : Build(2 * at + 2, middle, end);
      });
      nodes[at].box = Union(halves[0], halves[1]);
    } else {
      nodes[at].box = Union(Build(2 * at + 1, begin, middle), Build(2 * at + 2, middle, end));
    }
    return nodes[at].box;
  }
};

}  // namespace

void BuildSegIndex(const LevelData& level, const SegList& list, int32_t factor, SegIndex& index, ThreadPool* pool) {
  const uint32_t count = static_cast<uint32_t>(list.size());
  index.segs.clear();
  index.split_costs.clear();
  index.sectors.clear();
  index.positions.clear();
  index.nodes.clear();
  if (count == 0) return;
  // Halving `levels` times must bring every node down to a leaf's size. Each
  // leaf then still holds at least half a leaf's worth, so none is empty.
  uint32_t levels = 0;
  while (((count - 1) >> levels) + 1 > kLeafSize) ++levels;
  index.first_leaf = (1u << levels) - 1;
  index.nodes.assign((2u << levels) - 1, SegIndexNode{});
  IndexBuilder builder{list, {}, index.nodes, index.first_leaf, pool};
  builder.items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Seg& seg = list[i];
    builder.items.push_back({seg.x1 + seg.x2, seg.y1 + seg.y2, i});
  }
  builder.Build(0, 0, count);
  index.segs.resize(count);
  index.split_costs.resize(count);
  index.sectors.resize(count);
  index.positions.resize(count);
  auto copy = [&](uint32_t begin, uint32_t end) {
    for (uint32_t k = begin; k < end; ++k) {
      const Seg& seg = list[builder.items[k].position];
      index.segs[k] = {seg.x1, seg.y1, seg.x2, seg.y2, seg.length};
      index.split_costs[k] = SplitCost(level, seg, factor);
      index.sectors[k] = seg.sector;
      index.positions[k] = builder.items[k].position;
    }
  };
  if (count < kSegsToSpread || PoolThreads(pool) == 0) {
    copy(0, count);
    return;
  }
  RunLoop(pool, (count + kSegsToSpread - 1) / kSegsToSpread, [&](size_t run, size_t) {
    const uint32_t begin = static_cast<uint32_t>(run) * kSegsToSpread;
    copy(begin, std::min(count, begin + kSegsToSpread));
  });
}

void ListNodeSectors(size_t num_sectors, SegIndex& index) {
  index.sector_begin.clear();
  index.node_sectors.clear();
  index.node_sector_segs.clear();
  // The last node that listed each sector, and where.
  std::vector<uint32_t> listed_by(num_sectors, 0xFFFFFFFF);
  std::vector<uint32_t> listed_at(num_sectors, 0);
  for (uint32_t at = 0; at < index.nodes.size(); ++at) {
    index.sector_begin.push_back(static_cast<uint32_t>(index.node_sectors.size()));
    for (uint32_t k = index.nodes[at].begin; k < index.nodes[at].end; ++k) {
      const int32_t sector = index.sectors[k];
      if (sector < 0 || static_cast<size_t>(sector) >= num_sectors) continue;
      if (listed_by[sector] == at) {
        ++index.node_sector_segs[listed_at[sector]];
        continue;
      }
      listed_by[sector] = at;
      listed_at[sector] = static_cast<uint32_t>(index.node_sectors.size());
      index.node_sectors.push_back(sector);
      index.node_sector_segs.push_back(1);
    }
  }
  index.sector_begin.push_back(static_cast<uint32_t>(index.node_sectors.size()));
}
