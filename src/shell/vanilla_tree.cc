// -vanilla: the tree that the original engine draws best, as its renderer
// model counts, and the model's verdict on the written map in the log.
//
// The first tree is scanned as kelnor-check --vanilla scans a map. When no
// view passes a limit there is nothing to gain and that scan is the report.
// Otherwise the map is built again with other recipes (both choosers over a
// spread of split costs), each judged on a sample of views of the search's
// own, and the best is kept when it beats the first; the kept tree is then
// scanned again with the default scan for the report, so that the report
// never rests on the views the tree was picked by. Every recipe's build and
// judgement is independent of the others and of the thread count, and the
// choice goes by the scores alone, the earlier recipe winning ties.
#include "vanilla_tree.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "records/records.h"
#include "shell/shell.h"

namespace {

std::string UpperName(const char name[8]) {
  std::string text = LumpName(name);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One recipe's tree, built from the start of the map's build.
struct Candidate {
  LevelData level;
  std::unique_ptr<Node> root;
  TreeScore score;
};

void BuildCandidate(const TreeStart& start, const TreeRecipe& recipe, const Console& console,
                    const VanillaResources& resources, ThreadPool* pool, Candidate& candidate) {
  candidate.level = start.level;
  // The recipe's messages and spinner are nobody's: only the kept tree's
  // statistics are printed. A failed build earlier in archive order still
  // stops it.
  Console quiet;
  quiet.spinner = false;
  quiet.keep = true;
  quiet.first_failure = console.first_failure;
  quiet.place = console.place;
  NodeBuild build{candidate.level,
                  quiet,
                  recipe.factor,
                  recipe.chooser,
                  std::vector<uint8_t>(candidate.level.sectors.size(), 0),
                  pool};
  try {
    candidate.root = BuildNode(build, start.segs);
  } catch (const FatalFailure&) {
    // A recipe whose tree the format cannot hold is not a candidate.
    candidate.root.reset();
  }
  if (!candidate.root || !FitsOriginalNodes(candidate.level)) return;
  candidate.score = ScoreTree(candidate.level, *candidate.root, resources, pool);
}

// The NODES records of a tree, numbered as WriteNodeRecords numbers them,
// without touching the tree.
uint16_t AppendNodeRecords(const Node& node, std::vector<VanillaNode>& nodes) {
  constexpr uint16_t kSubsectorBit = 0x8000;
  VanillaNode record;
  record.child[0] = node.right_node ? AppendNodeRecords(*node.right_node, nodes)
                                    : static_cast<uint16_t>(node.right_child | kSubsectorBit);
  record.child[1] = node.left_node ? AppendNodeRecords(*node.left_node, nodes)
                                   : static_cast<uint16_t>(node.left_child | kSubsectorBit);
  record.x = node.x;
  record.y = node.y;
  record.dx = node.dx;
  record.dy = node.dy;
  for (int k = 0; k < 4; ++k) {
    record.box[0][k] = node.right_box[k];
    record.box[1][k] = node.left_box[k];
  }
  nodes.push_back(record);
  return static_cast<uint16_t>(nodes.size() - 1);
}

void CopyName(char (&to)[8], const char (&from)[8]) { std::memcpy(to, from, 8); }

}  // namespace

VanillaResources ArchiveResources(const Archive& archive) {
  VanillaResources resources;
  const LumpItem* texture1 = nullptr;
  const LumpItem* texture2 = nullptr;
  auto add = [&](const LumpItem& item) {
    std::string name = UpperName(item.name);
    if (name == "F_START") resources.have_flats = true;
    // The last lump of a name is the one the engine reads.
    if (name == "TEXTURE1") texture1 = &item;
    if (name == "TEXTURE2") texture2 = &item;
    resources.lump_names.push_back(std::move(name));
  };
  for (const LumpItem& item : archive.top_list) {
    add(item);
    for (const LumpItem& lump : item.map_lumps) add(lump);
  }
  // A damaged texture list lets the model check no names at all; the
  // checker then reports the damage, the builder has nothing to add.
  if (texture1 != nullptr) {
    std::string error;
    std::vector<uint8_t> bytes(texture1->data.begin(), texture1->data.end());
    resources.have_textures = ReadTextureNames(bytes, "TEXTURE1", resources.texture_names, error);
    if (resources.have_textures && texture2 != nullptr) {
      bytes.assign(texture2->data.begin(), texture2->data.end());
      resources.have_textures = ReadTextureNames(bytes, "TEXTURE2", resources.texture_names, error);
    }
    if (!resources.have_textures) resources.texture_names.clear();
  }
  return resources;
}

bool FitsOriginalNodes(const LevelData& level) {
  // The original SEGS, SSECTORS and NODES numbers, and the 15 bits of a
  // subsector child (0x7FFF reads as subsector 0).
  return level.vertices.size() <= 0x10000 && level.segs.size() <= 0x10000 && level.subsectors.size() < 0x7FFF &&
         level.num_nodes < 0x8000;
}

VanillaMapRecords TreeRecords(const LevelData& level, const Node& root) {
  VanillaMapRecords records;
  for (const Vertex& v : level.vertices) {
    records.vertex_x.push_back(v.x);
    records.vertex_y.push_back(v.y);
  }
  for (const Linedef& line : level.linedefs) {
    VanillaLine out;
    // The engine reads these numbers signed, as kelnor-check --vanilla does.
    out.v1 = static_cast<int16_t>(line.start_vertex);
    out.v2 = static_cast<int16_t>(line.end_vertex);
    out.flags = static_cast<uint16_t>(line.flags);
    out.right_side = static_cast<int16_t>(line.right_side);
    out.left_side = static_cast<int16_t>(line.left_side);
    records.lines.push_back(out);
  }
  for (const Sidedef& side : level.sidedefs) {
    VanillaSide out;
    CopyName(out.upper, side.upper_texture);
    CopyName(out.lower, side.lower_texture);
    CopyName(out.middle, side.middle_texture);
    out.sector = static_cast<int16_t>(side.sector);
    records.sides.push_back(out);
  }
  for (const Sector& sector : level.sectors) {
    VanillaSector out;
    out.floor = sector.floor_height;
    out.ceiling = sector.ceiling_height;
    CopyName(out.floor_flat, sector.floor_flat);
    CopyName(out.ceiling_flat, sector.ceiling_flat);
    out.light = sector.light;
    records.sectors.push_back(out);
  }
  for (const SegRecord& seg : level.segs) {
    records.segs.push_back({static_cast<int16_t>(seg.start), static_cast<int16_t>(seg.end), seg.angle,
                            static_cast<int16_t>(seg.linedef), seg.flip});
  }
  for (const SubsectorRecord& sub : level.subsectors) {
    records.subsectors.push_back({static_cast<int>(sub.num_segs), static_cast<int16_t>(sub.first_seg)});
  }
  records.nodes.reserve(level.num_nodes);
  AppendNodeRecords(root, records.nodes);
  for (const Thing& thing : level.things) records.things.push_back({thing.x, thing.y, thing.angle, thing.type});
  return records;
}

ScanSettings SearchSample() {
  ScanSettings sample;
  // Points at 12 + multiples of 24 lie neither on the default 32-unit
  // lattice nor on the 8-unit steps of its closer look (12 + 24k is 4 more
  // than a multiple of 8), and eight angles from 22.5 degrees never meet the
  // default multiples of 45. Every tree is judged on the same views: no
  // closer look, whose views would follow each tree's own hot places. A
  // sparser sample, or one with the closer look, picked trees that the
  // default scan found worse than the first on some maps of the freedoom
  // archives; this one picked none.
  sample.grid = 24;
  sample.grid_offset = 12;
  sample.angles = 8;
  sample.angle_offset = 65536 / 16;
  sample.things = false;
  sample.closer_look = false;
  return sample;
}

bool TreeScore::operator<(const TreeScore& other) const {
  if (usable != other.usable) return usable;
  return fatal_views < other.fatal_views;
}

TreeScore ScoreTree(const LevelData& level, const Node& root, const VanillaResources& resources, ThreadPool* pool) {
  TreeScore score;
  const MapScan scan = ScanVanillaMap(TreeRecords(level, root), resources, SearchSample(), pool);
  score.usable = scan.error.empty();
  score.fatal_views = scan.fatal_views;
  return score;
}

std::vector<TreeRecipe> SearchRecipes(const TreeRecipe& first) {
  // Low split costs make small subsectors and deep trees, high ones follow
  // the walls; which walks fewer subsectors for the worst views varies by
  // map, so a spread of both choosers is tried.
  static constexpr int32_t kFactors[] = {17, 1, 3, 6, 10, 28, 45};
  const PartitionChooser other = first.chooser == PickPartition ? PickPartitionVisplane : PickPartition;
  std::vector<TreeRecipe> recipes;
  for (PartitionChooser chooser : {first.chooser, other}) {
    if (chooser != first.chooser) recipes.push_back({chooser, first.factor});
    for (int32_t factor : kFactors) {
      if (factor == first.factor) continue;
      recipes.push_back({chooser, factor});
    }
  }
  return recipes;
}

VanillaChoice ChooseVanillaTree(LevelData& level, std::unique_ptr<Node>& root, const TreeStart& start,
                                const TreeRecipe& first, Console& console, const VanillaResources& resources,
                                ThreadPool* pool) {
  VanillaChoice choice;
  if (!FitsOriginalNodes(level)) {
    choice.report.error = kExtendedNodesFault;
    return choice;
  }
  choice.report = ScanVanillaMap(TreeRecords(level, *root), resources, ScanSettings{}, pool);
  // Nothing passes (or the engine cannot load the map at all): the first
  // tree stays, and its scan is the report.
  if (!choice.report.error.empty() || choice.report.fatal_views == 0) return choice;
  choice.searched = true;

  const std::vector<TreeRecipe> recipes = SearchRecipes(first);
  std::vector<Candidate> candidates(recipes.size());
  TreeScore first_score;
  // The first tree's judgement and every recipe's build and judgement run
  // side by side; each loop inside them spreads over the pool too.
  RunLoop(pool, recipes.size() + 1, [&](size_t item, size_t) {
    if (item == 0) {
      first_score = ScoreTree(level, *root, resources, pool);
    } else {
      BuildCandidate(start, recipes[item - 1], console, resources, pool, candidates[item - 1]);
    }
  });
  choice.first_score = first_score;
  choice.kept_score = first_score;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i].root || !(candidates[i].score < choice.kept_score)) continue;
    choice.kept = i + 1;
    choice.kept_score = candidates[i].score;
  }
  if (choice.kept == 0) return choice;
  Candidate& kept = candidates[choice.kept - 1];
  level = std::move(kept.level);
  root = std::move(kept.root);
  choice.report = ScanVanillaMap(TreeRecords(level, *root), resources, ScanSettings{}, pool);
  return choice;
}

void PrintVanillaReport(Console& console, const LevelData& level, const VanillaChoice& choice) {
  const std::string name = LumpName(level.map_name);
  Print(console, "Vanilla: %s\n", FormatScanLine(name, choice.report).c_str());
  for (const ScanRow& row : choice.report.worst_views) {
    Print(console, "Vanilla: %s\n", FormatWorstLine(name, row).c_str());
  }
}

void MarkWorstViews(LevelData& level, const VanillaChoice& choice) {
  for (const ScanRow& row : choice.report.worst_views) {
    // The nearest eighth of a turn, in degrees.
    const int16_t angle = static_cast<int16_t>((row.angle + 4096) / 8192 % 8 * 45);
    level.things.push_back({static_cast<int16_t>(row.x), static_cast<int16_t>(row.y), angle, 1, 7});
  }
}
