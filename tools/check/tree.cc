// The partition tree: its structure as the engine walks it (the root is the
// last record, children come before their parents), the boxes it culls by,
// the side of every partition each seg must lie on, and convex subsectors.
#include <algorithm>
#include <cmath>

#include "check.h"

namespace {

constexpr uint32_t kSubsectorBit = kSubsectorChild;

const char* SideName(int side) { return side ? "left" : "right"; }

uint32_t Child(const NodeRecord& node, int side) { return side ? node.left_child : node.right_child; }

const int16_t* Box(const NodeRecord& node, int side) { return side ? node.left_box : node.right_box; }

// Whether every child names a record that exists and, for a node, one that
// comes earlier, which also rules out cycles.
bool CheckChildren(const MapData& map, MapReport& report) {
  bool ok = true;
  const int num_nodes = static_cast<int>(map.nodes.size()), num_subsectors = static_cast<int>(map.subsectors.size());
  for (int i = 0; i < num_nodes; ++i) {
    for (int side = 0; side < 2; ++side) {
      uint32_t child = Child(map.nodes[i], side);
      int number = child & ~kSubsectorBit;
      if (child & kSubsectorBit) {
        if (number >= num_subsectors) {
          report.AddFault("child out of range", Format("node %d %s child names subsector %d of %d", i, SideName(side),
                                                       number, num_subsectors));
          ok = false;
        }
      } else if (number >= num_nodes) {
        report.AddFault("child out of range",
                        Format("node %d %s child names node %d of %d", i, SideName(side), number, num_nodes));
        ok = false;
      } else if (number >= i) {
        report.AddFault("child after parent",
                        Format("node %d %s child is node %d, not an earlier one", i, SideName(side), number));
        ok = false;
      }
    }
  }
  return ok;
}

// Counts how often the walk from the root reaches each node and subsector.
void CheckReach(const MapData& map, MapReport& report) {
  std::vector<int> nodes_reached(map.nodes.size(), 0), subsectors_reached(map.subsectors.size(), 0);
  std::vector<int> pending = {static_cast<int>(map.nodes.size()) - 1};
  while (!pending.empty()) {
    int index = pending.back();
    pending.pop_back();
    // A node reached twice is reported, but walked once: shared subtrees
    // could otherwise multiply the walk.
    if (nodes_reached[index]++) continue;
    for (int side = 0; side < 2; ++side) {
      uint32_t child = Child(map.nodes[index], side);
      if (child & kSubsectorBit) {
        ++subsectors_reached[child & ~kSubsectorBit];
      } else {
        pending.push_back(child);
      }
    }
  }
  for (size_t i = 0; i < nodes_reached.size(); ++i) {
    if (nodes_reached[i] == 0) {
      report.AddFault("node not reached", Format("node %zu is not reached from the root", i));
    } else if (nodes_reached[i] > 1) {
      report.AddFault("node reached twice", Format("node %zu is reached %d times", i, nodes_reached[i]));
    }
  }
  for (size_t i = 0; i < subsectors_reached.size(); ++i) {
    if (subsectors_reached[i] == 0) {
      report.AddFault("subsector not reached", Format("subsector %zu is not reached from the root", i));
    } else if (subsectors_reached[i] > 1) {
      report.AddFault("subsector reached twice", Format("subsector %zu is reached %d times", i, subsectors_reached[i]));
    }
  }
}

struct Step {
  int node;
  int side;
};

// Which kinds of fault the tests of a leaf still look for.
struct EndTests {
  bool box = true, side = true, engine = true;
};

// Seg end (x, y) against every partition on the way from the root: inside
// the box of the side taken, and on that side of the line. A split vertex
// that drifted off its linedef by `drift` was cut again and again beside one
// of these lines, and may lie past it by that much more.
void CheckEnd(const MapData& map, const std::vector<Step>& path, int seg, int subsector, int x, int y, double drift,
              const EndTests& tests, MapReport& report) {
  double worst = 0;
  int worst_node = -1, engine_node = -1, engine_side = 0;
  for (const Step& step : path) {
    const NodeRecord& node = map.nodes[step.node];
    const int16_t* box = Box(node, step.side);
    if (tests.box && (y > box[0] || y < box[1] || x < box[2] || x > box[3])) {
      report.AddFault("seg outside box", Format("seg %d of subsector %d has an end (%d,%d) outside the %s box of "
                                                "node %d",
                                                seg, subsector, x, y, SideName(step.side), step.node));
    }
    if (node.dx == 0 && node.dy == 0) continue;
    int64_t s = static_cast<int64_t>(x - node.x) * node.dy - static_cast<int64_t>(y - node.y) * node.dx;  // > 0: right
    int64_t wrong = step.side ? s : -s;
    // An end off the line on the side taken must be there by the engine's
    // own test too: where its fixed-point differences wrap, the engine
    // sends whatever lies there down the other child.
    if (wrong < 0 && engine_node < 0 &&
        EnginePointOnSide(static_cast<int32_t>(static_cast<uint32_t>(x) << 16),
                          static_cast<int32_t>(static_cast<uint32_t>(y) << 16), node) != step.side) {
      engine_node = step.node;
      engine_side = 1 - step.side;
    }
    if (wrong <= 0) continue;
    double past = static_cast<double>(wrong) / std::hypot(static_cast<double>(node.dx), static_cast<double>(node.dy));
    if (past > worst) worst = past, worst_node = step.node;
  }
  if (worst > kSideLimit + drift) {
    if (tests.side) {
      report.AddFault("seg on the wrong side",
                      Format("seg %d of subsector %d has an end (%d,%d) %.2f units on the "
                             "wrong side of node %d",
                             seg, subsector, x, y, worst, worst_node),
                      worst);
    }
  } else if (worst > 0) {
    Measure(report.ends_past_partition, worst);
  }
  if (engine_node >= 0 && tests.engine) {
    report.AddFault("seg end across the engine's side test",
                    Format("seg %d of subsector %d has an end (%d,%d) that the engine's side test puts on the %s of "
                           "node %d",
                           seg, subsector, x, y, SideName(engine_side), engine_node));
  }
}

// The ends of a subsector's segs against its path. A subsector that shares
// segs with another has no geometry of its own to test, and one reached
// again is tested once; past the work bound the ends are only counted.
void CheckLeaf(const MapData& map, const std::vector<Step>& path, int subsector, int64_t& work,
               std::vector<bool>& tested, MapReport& report) {
  if (!map.subsector_alone[subsector] || tested[subsector]) return;
  tested[subsector] = true;
  const SubsectorRecord& record = map.subsectors[subsector];
  const int64_t ends = 2 * int64_t{Index(record.num_segs)};
  if (work < ends * static_cast<int64_t>(path.size())) {
    report.ends_unwalked += static_cast<int>(ends);
    return;
  }
  work -= ends * static_cast<int64_t>(path.size());
  const EndTests tests{report.Wants("seg outside box"), report.Wants("seg on the wrong side"),
                       report.Wants("seg end across the engine's side test")};
  for (int s = Index(record.first_seg), end = s + Index(record.num_segs); s < end; ++s) {
    if (!map.seg_ok[s]) continue;
    for (uint32_t v : {map.segs[s].start, map.segs[s].end}) {
      const Vertex& vertex = map.vertices[Index(v)];
      CheckEnd(map, path, s, subsector, vertex.x, vertex.y, EndDrift(map, map.segs[s], v), tests, report);
    }
  }
}

// Depth first from the root, carrying the path, each node once.
void WalkPaths(const MapData& map, MapReport& report) {
  std::vector<Step> path = {{static_cast<int>(map.nodes.size()) - 1, 0}};
  std::vector<bool> seen(map.nodes.size(), false), tested(map.subsectors.size(), false);
  int64_t work = WorkBound(map);
  seen[path[0].node] = true;
  while (!path.empty()) {
    Step& top = path.back();
    if (top.side == 2) {
      path.pop_back();
      if (!path.empty()) ++path.back().side;
      continue;
    }
    uint32_t child = Child(map.nodes[top.node], top.side);
    if (child & kSubsectorBit) {
      CheckLeaf(map, path, child & ~kSubsectorBit, work, tested, report);
      ++top.side;
    } else if (seen[child]) {
      ++top.side;
    } else {
      seen[child] = true;
      path.push_back({static_cast<int>(child), 0});
    }
  }
}

// No seg of a subsector may reach to the left of another one's line: the
// engine fills the subsector as one convex area of its first seg's sector.
void CheckConvex(const MapData& map, int subsector, MapReport& report) {
  const SubsectorRecord& record = map.subsectors[subsector];
  int first = Index(record.first_seg), end = first + Index(record.num_segs);
  const bool want = report.Wants("subsector not convex");
  for (int q = first; q < end; ++q) {
    if (!map.seg_ok[q]) continue;
    for (uint32_t v : {map.segs[q].start, map.segs[q].end}) {
      const Vertex& point = map.vertices[Index(v)];
      double worst = 0;
      int worst_seg = -1;
      for (int p = first; p < end; ++p) {
        if (!map.seg_ok[p] || p == q) continue;
        const Vertex& a = map.vertices[Index(map.segs[p].start)];
        const Vertex& b = map.vertices[Index(map.segs[p].end)];
        int64_t dx = b.x - a.x, dy = b.y - a.y;
        int64_t s = (point.x - a.x) * dy - (point.y - a.y) * dx;  // < 0: left
        if (s >= 0) continue;
        double left = static_cast<double>(-s) / std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        if (left > worst) worst = left, worst_seg = p;
      }
      if (worst > kSideLimit) {
        if (want) {
          report.AddFault(
              "subsector not convex",
              Format("subsector %d: seg %d has an end %.2f units left of seg %d", subsector, q, worst, worst_seg),
              worst);
        }
      } else if (worst > kConvexFine) {
        Measure(report.concave_ends, worst);
      }
    }
  }
}

}  // namespace

void CheckTreeStructure(MapData& map, MapReport& report) {
  if (map.subsectors.empty()) {
    report.AddFault("no subsectors", "no subsectors");
    return;
  }
  if (map.nodes.empty()) {
    // The engine takes a map without nodes as its subsector 0 alone.
    if (map.subsectors.size() == 1) {
      map.tree_ok = true;
    } else {
      report.AddFault("no nodes", Format("no nodes for %zu subsectors", map.subsectors.size()));
    }
    return;
  }
  if (!CheckChildren(map, report)) return;
  CheckReach(map, report);
  map.tree_ok = true;
}

void CheckTreeGeometry(const MapData& map, MapReport& report) {
  if (map.tree_ok && !map.nodes.empty()) WalkPaths(map, report);
  // Every end against every other seg of its subsector; a subsector sharing
  // segs with another is already a fault and has no shape of its own.
  int64_t work = WorkBound(map);
  for (size_t i = 0; i < map.subsectors.size(); ++i) {
    if (!map.subsector_alone[i]) continue;
    const int64_t segs = Index(map.subsectors[i].num_segs), pairs = 2 * segs * segs;
    if (work < pairs) {
      ++report.subsectors_unjudged;
      continue;
    }
    work -= pairs;
    CheckConvex(map, static_cast<int>(i), report);
  }
}

int64_t WorkBound(const MapData& map) {
  constexpr int64_t kBase = int64_t{1} << 26, kPerRecord = 1024;
  return kBase + kPerRecord * static_cast<int64_t>(map.segs.size() + map.subsectors.size() + map.nodes.size());
}
