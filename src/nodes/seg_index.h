// A spatial index of one seg list for the partition choosers: the list's segs
// regrouped into a tree of bounding boxes, so that a candidate line can count
// every seg of a box that lies wholly on one side of it without looking at
// the segs one by one.
//
// The counts a chooser takes from the index are the counts of the plain loop
// over the list: a box whose four corners all have a side value of one strict
// sign holds only segs whose two end points have that sign too (the side
// value is linear, so over a box it is least and greatest at corners), and
// the classification puts exactly those segs wholly on that side. Every other
// seg is classified one by one as before, from the same coordinates and
// length. Only the order in which segs are counted differs, and a sum does
// not depend on it.
#pragma once

#include <cstdint>
#include <vector>

#include "nodes/nodes.h"
#include "seg_geometry.h"

/// What classifying a seg against a line needs, packed so that a leaf's segs
/// share few cache lines.
struct IndexedSeg {
  int16_t x1, y1, x2, y2;
  int32_t length;
};

/// A box of seg end points.
struct SegBox {
  int16_t min_x, min_y, max_x, max_y;
};

/// A node of the box tree: the segs [begin, end) of the index's order.
struct SegIndexNode {
  SegBox box;
  uint32_t begin, end;
};

/// The box tree over a list. It is complete: node i has the children 2i+1 and
/// 2i+2, and every node from first_leaf on is a leaf. Each node's segs are
/// halved between its children, so all leaves hold about as many segs.
struct SegIndex {
  std::vector<IndexedSeg> segs;      ///< the list's segs in tree order
  std::vector<int64_t> split_costs;  ///< what cutting each of them costs, in the same order
  std::vector<int32_t> sectors;      ///< each seg's sector, in the same order
  std::vector<uint32_t> positions;   ///< each seg's place in the list, in the same order
  std::vector<SegIndexNode> nodes;   ///< breadth-first, the root first
  uint32_t first_leaf = 0;
  /// Filled by ListNodeSectors: node i's segs face the sectors
  /// node_sectors[sector_begin[i]] up to node_sectors[sector_begin[i + 1]], each once.
  std::vector<uint32_t> sector_begin;
  std::vector<int32_t> node_sectors;
  std::vector<uint32_t> node_sector_segs;  ///< how many of the node's segs face each of those sectors
};

/// Builds the index of a list (no nodes for an empty one); split costs use the given factor.
/// The halves of a large list's tree are built on the pool's threads (none:
/// all here); the tree is the same either way.
void BuildSegIndex(const LevelData& level, const SegList& list, int32_t factor, SegIndex& index,
                   ThreadPool* pool = nullptr);
/// Lists the sectors of each node, leaving out those outside [0, num_sectors).
void ListNodeSectors(size_t num_sectors, SegIndex& index);

/// The least and greatest side value of any point of the box against p's line.
struct SideRange {
  int64_t least, greatest;
};
inline SideRange BoxSideRange(const SegBox& box, const Seg& p) {
  // x * dy - y * dx + cross, each term at the corner that makes it least or greatest.
  const int64_t x_low = static_cast<int64_t>(p.dy >= 0 ? box.min_x : box.max_x) * p.dy;
  const int64_t x_high = static_cast<int64_t>(p.dy >= 0 ? box.max_x : box.min_x) * p.dy;
  const int64_t y_low = -static_cast<int64_t>(p.dx >= 0 ? box.max_y : box.min_y) * p.dx;
  const int64_t y_high = -static_cast<int64_t>(p.dx >= 0 ? box.min_y : box.max_y) * p.dx;
  return {x_low + y_low + p.cross, x_high + y_high + p.cross};
}

/// Counts the list against p's line through the box tree for one candidate
/// of a chooser. A box wholly on one side gives all its segs that side at
/// once, and tally.WholeBox(index, node, side) hears of it; every seg of a
/// leaf box that the line passes through is classified on its own, a cut
/// adding the seg's split cost, and tally.OneSeg(index, k, classification)
/// hears of it (in each case of the switch, where the side is known). Tally
/// has the fields cost, splits, right and left, and
/// tally.GivesUp(uncounted, best_cost) is asked after each box is done, with
/// the number of segs not counted yet. Returns false, with the tally
/// unfinished, once the cuts cost at least best_cost (a cut never lowers
/// the cost and only a lower cost wins) or the tally gives up. The boxes are
/// visited breadth first, so that the large ones wholly on one side are
/// counted early.
template <typename Tally>
bool CountSegSides(const SegIndex& index, const Seg& p, int64_t best_cost, Tally& tally, std::vector<uint32_t>& queue) {
  int64_t uncounted = static_cast<int64_t>(index.segs.size());
  queue.clear();
  queue.push_back(0);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t at = queue[head];
    const SegIndexNode& node = index.nodes[at];
    const SideRange range = BoxSideRange(node.box, p);
    if (range.least > 0) {
      tally.right += node.end - node.begin;
      tally.WholeBox(index, at, SegSide::kRight);
    } else if (range.greatest < 0) {
      tally.left += node.end - node.begin;
      tally.WholeBox(index, at, SegSide::kLeft);
    } else if (at < index.first_leaf) {
      queue.push_back(2 * at + 1);
      queue.push_back(2 * at + 2);
      continue;
    } else {
      for (uint32_t k = node.begin; k < node.end; ++k) {
        const IndexedSeg& q = index.segs[k];
        const SegClass c = ClassifySegEnds(q.x1, q.y1, q.x2, q.y2, q.length, p);
        switch (c.side) {
          case SegSide::kSplit:
            tally.cost += index.split_costs[k];
            if (tally.cost >= best_cost) return false;
            ++tally.splits;
            tally.OneSeg(index, k, c);
            break;
          case SegSide::kRight:
            ++tally.right;
            tally.OneSeg(index, k, c);
            break;
          case SegSide::kLeft:
            ++tally.left;
            tally.OneSeg(index, k, c);
            break;
        }
      }
    }
    uncounted -= node.end - node.begin;
    if (tally.GivesUp(uncounted, best_cost)) return false;
  }
  return true;
}
