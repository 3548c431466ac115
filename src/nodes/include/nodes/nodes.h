// The node builder: segs, the partition choosers, seg splitting, the node
// tree with its subsectors, and the numbering of the tree into NODES records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/thread_pool.h"
#include "console/console.h"
#include "level/level.h"

/// A directed stretch of one side of one linedef. The first six fields are
/// one SEGS record; the rest is cached geometry that always agrees with the
/// vertex table entries of start and end.
struct Seg {
  uint32_t start, end;  ///< vertex indices
  uint16_t angle;       ///< direction, 65536 units per turn
  uint16_t linedef;
  int16_t flip;    ///< 0: right sidedef, start to end; 1: left sidedef, end to start
  int16_t offset;  ///< distance along the linedef to the seg's start
  int16_t x1, y1, x2, y2;
  int32_t dx, dy;  ///< x2 - x1, y2 - y1
  int64_t cross;   ///< y1 * dx - x1 * dy, exact
  int32_t length;  ///< sqrt(dx^2 + dy^2), truncated
  int32_t sector;  ///< the sector of the seg's sidedef, -1 when not valid
};

/// A seg list; its order decides ties everywhere.
using SegList = std::vector<Seg>;

/// Sets a seg's end points and recomputes its cached geometry from the
/// vertex table.
void SetSegEnds(const LevelData& level, Seg& seg, uint32_t start, uint32_t end);

/// Side value of (x, y) against p's line: positive on the right, negative on
/// the left, 0 on the line. Exact in 64 bits.
inline int64_t SideValue(const Seg& p, int64_t x, int64_t y) { return x * p.dy - y * p.dx + p.cross; }

/// How the choosers see a seg against a candidate's line.
enum class SegSide { kRight, kLeft, kSplit };
/// The choosers' classification of q against candidate p; the splitter cuts
/// exactly the segs it calls kSplit.
SegSide ClassifySeg(const Seg& q, const Seg& p);

/// An in-memory partition node.
struct Node {
  int16_t x, y, dx, dy;  ///< partition line (the partition seg's start and direction)
  int16_t right_box[4];  ///< top, bottom, left, right of the right child's segs
  int16_t left_box[4];
  uint32_t right_child;  ///< subsector number when right_node is empty
  uint32_t left_child;
  std::unique_ptr<Node> right_node;
  std::unique_ptr<Node> left_node;
  int64_t cross;  ///< dx * y - dy * x; a point is left when dx*py - dy*px > cross
};

/// The bounding box of a seg list's end points.
struct SegExtents {
  int16_t min_x, max_x, min_y, max_y;
};

struct NodeBuild;
struct ListTallies;
/// A partition chooser returns the index of the chosen seg, or -1 for none.
using PartitionChooser = int (*)(NodeBuild& build, const SegList& list);
int PickPartition(NodeBuild& build, const SegList& list);
int PickPartitionVisplane(NodeBuild& build, const SegList& list);

/// What one map's tree build works on and with. A subtree built beside an
/// unfinished one has a copy of its own, with its own scratch.
struct NodeBuild {
  LevelData& level;                          ///< the map's tables, read only while the tree is built
  Console& console;                          ///< the map's messages and spinner
  int32_t factor = 17;                       ///< the cost of one seg split (-factor)
  PartitionChooser chooser = PickPartition;  ///< PickPartitionVisplane under -vp
  std::vector<uint8_t> sector_marks;         ///< the visplane-aware chooser's scratch, one byte per sector
  ThreadPool* pool = nullptr;                ///< where subtrees, boxes and candidates are spread; none: here
  /// When set, spinner calls are counted here rather than drawn: they belong
  /// after work that is not finished yet.
  size_t* held_ticks = nullptr;
  size_t shown_ticks = 0;   ///< spinner calls drawn by this build
  size_t map_vertices = 0;  ///< vertices before any split, set by BuildNode
  size_t map_segs = 0;      ///< the segs of the whole map, set by BuildNode
  /// Set by the tree around each call of the chooser: the exact tallies of
  /// the list's candidates when they are known or wanted, else none.
  ListTallies* tallies = nullptr;
  /// Set by the tree around each call of the chooser: the list's box, as
  /// FindExtents measures it, when it is known; else none.
  const SegExtents* list_box = nullptr;
  /// Lists of fewer segs never keep exact tallies (lowered by tests).
  size_t tallied_lists = 512;
};

/// Turns the build's spinner `count` times, or holds the calls back.
void TickProgress(NodeBuild& build, size_t count);

/// What the build of a subtree adds to the map's tables, in the order one
/// thread adds it, and the counts of what comes before it. Numbers in the
/// records (vertices in SEGS, first segs in SSECTORS) count from the start
/// of the map's tables. A subtree built beside an unfinished one does not
/// know everything before it: its counts before are those known when it
/// started, and its numbers are moved up when it is joined.
struct TreeTables {
  size_t vertices_before = 0, segs_before = 0, subsectors_before = 0;
  int32_t nodes_before = 0;
  std::vector<Vertex> vertices;  ///< split vertices, numbered from vertices_before
  std::vector<SegRecord> segs;
  std::vector<SubsectorRecord> subsectors;
  int32_t nodes = 0;
};

/// Makes one seg per sidedef of every linedef, in linedef order (right seg first).
SegList MakeSegs(const LevelData& level, Console& console);
/// Angle of (dx, dy) in 65536ths of a turn, truncated.
uint16_t LineAngle(int32_t dx, int32_t dy);
/// The bounding box of a non-empty list.
SegExtents FindExtents(const SegList& list);

/// Divides the list by the line of list[p]; cut segs append split vertices.
void SplitSegList(const LevelData& level, TreeTables& tables, const SegList& list, int p, SegList& right,
                  SegList& left);
/// The same, appending the split vertices to the level's own table.
void SplitSegList(LevelData& level, const SegList& list, int p, SegList& right, SegList& left);
/// Where each seg of a divided list's two halves came from: its place in the
/// divided list, with kCutPiece added for a piece of a seg that was cut.
struct SplitOrigins {
  static constexpr uint32_t kCutPiece = 0x80000000u;
  std::vector<uint32_t> right, left;
};
/// The boxes of a divided list's two halves, as FindExtents measures them.
struct SplitBoxes {
  SegExtents right, left;
};
/// The same, by the line of `line` (its x1, y1, dx, dy and cross), which
/// may differ from list[p]'s own line: it runs through list[p]'s start, or,
/// with `along_linedef`, it is the line of list[p]'s linedef, and the segs of
/// that linedef go to the side their direction gives. When `origins` is
/// given, it tells where each seg of the halves came from, and `boxes` the
/// halves' boxes, measured as the segs are sent. A large list is divided in
/// runs on the pool's threads (none: all here), with the same result.
void SplitSegListByLine(const LevelData& level, TreeTables& tables, const SegList& list, int p, const Seg& line,
                        SegList& right, SegList& left, SplitOrigins* origins = nullptr, ThreadPool* pool = nullptr,
                        SplitBoxes* boxes = nullptr, bool along_linedef = false);

/// Builds the subtree of a list of at least one seg; empty when it cannot be divided.
std::unique_ptr<Node> BuildNode(NodeBuild& build, SegList list);
/// Whether the list may form one subsector.
bool IsConvex(const LevelData& level, const SegList& list);
/// Appends the list to the SEGS and SSECTORS tables; returns the subsector number.
int EmitSubsector(TreeTables& tables, const SegList& list);
/// The same, into the level's own tables.
int EmitSubsector(LevelData& level, const SegList& list);
/// 1 for no node, else 1 + the greater height of the two children.
uint32_t TreeHeight(const Node* node);
/// The tree's NODES records in post-order (right, left, node): the root's is last.
std::vector<NodeRecord> WriteNodeRecords(const Node& root);

/// Whether SEGS, SSECTORS and NODES can number the finished tree: at most
/// 65,536 vertices (split ones included) and segs, no subsector number above
/// 32,766 (a child of 0xFFFF reads as subsector 0 in the original engine and
/// as none in several ports) and at most 32,768 nodes.
bool FitsOriginalLayout(const LevelData& level);
/// What the original engine, reading vertex, seg, linedef, sidedef and
/// sector numbers as signed 16-bit values, misreads in a map the original
/// layout holds: the first kind of which there are more than 32,768, with
/// its count, or nullptr.
const char* SignedFieldOverflow(const LevelData& level, size_t& count);
/// The partition origin of NODES record 0 (the first node that
/// WriteNodeRecords numbers), which the tree must hold.
void FirstNodeOrigin(const Node& root, int16_t& x, int16_t& y);
/// The NODES lump of the numbered tree: the original records, or with
/// `extended` the XNOD layout (ZNOD with `compress`), which carries the
/// split vertices, the segs and the subsectors itself.
std::vector<uint8_t> EncodeTree(const LevelData& level, const std::vector<NodeRecord>& records, bool extended,
                                bool compress);
