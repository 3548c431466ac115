// Map marker names, bounded lump names, lookup, replacement and the
// canonical order of a map's lumps, and the GL nodes a rebuild drops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wad/wad.h"

namespace {

// Eight name bytes from a string that may hold zero bytes of its own.
struct Name {
  char bytes[8] = {};
  explicit Name(const std::string& text) { text.copy(bytes, 8); }
};

LumpItem Lump(const std::string& name, std::vector<uint8_t> data = {}) {
  LumpItem item;
  std::string(name).copy(item.name, 8);
  item.data = std::move(data);
  return item;
}

std::vector<std::string> Names(const LumpList& list) {
  std::vector<std::string> names;
  for (const LumpItem& item : list) names.push_back(LumpName(item.name));
  return names;
}

TEST(IsMapMarkerTest, RecognisesOnlyTheTwoMarkerForms) {
  const struct {
    std::string name;
    bool marker;
  } cases[] = {
      {"E1M1", true},
      {"E9M9", true},
      {"E2M10", true},
      {"MAP01", true},
      {"MAP00", true},
      {"MAP99", true},
      {"E0M1", false},
      {"E1M0", false},
      {"E1M1A", false},
      {"MAP1", false},
      {"MAP100", false},
      {"map01", false},
      {"e1m1", false},
      {"E1X1", false},
      {"EAM1", false},
      {"E1M1A0", false},
      {"E1M10X", false},
      {"MAPA1", false},
      // Bytes after the name's end are never looked at.
      {std::string("E1M1\0XY", 7), true},
      {std::string("E1M1\0XYZ", 8), true},
      {std::string("E1M12\0XY", 8), true},
      {std::string("MAP07\0AB", 8), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsMapMarker(Name(c.name).bytes), c.marker) << LumpName(Name(c.name).bytes);
  }
}

TEST(LumpNameTest, ComparesAndPrintsAtMostEightBoundedCharacters) {
  EXPECT_TRUE(LumpNameEquals(Name(std::string("THINGS\0xy", 9)).bytes, "THINGS"));
  EXPECT_FALSE(LumpNameEquals(Name("THINGS2").bytes, "THINGS"));
  EXPECT_FALSE(LumpNameEquals(Name("THING").bytes, "THINGS"));
  EXPECT_TRUE(LumpNameEquals(Name("SSECTORS").bytes, "SSECTORS"));
  EXPECT_EQ(LumpName(Name("SSECTORS").bytes), "SSECTORS");
  EXPECT_EQ(LumpName(Name(std::string("AB\0CD", 5)).bytes), "AB");
}

TEST(FindLumpTest, ReturnsTheFirstMatchOrNull) {
  LumpList list = {Lump("THINGS", {1}), Lump(std::string("LINEDEFS")), Lump("THINGS", {2})};
  LumpItem* found = FindLump(list, "THINGS");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &list[0]);
  EXPECT_EQ(FindLump(list, "SECTORS"), nullptr);
}

TEST(ReplaceLumpTest, ReplacesInPlaceOrAppendsWithAZeroPaddedName) {
  LumpList list = {Lump("THINGS", {1, 2}), Lump("LINEDEFS", {3})};
  ReplaceLump(list, "THINGS", {9});
  ReplaceLump(list, "SEGS", {4, 5});
  LumpItem& added = ReplaceLump(list, "SSECTORS", {});
  EXPECT_EQ(Names(list), (std::vector<std::string>{"THINGS", "LINEDEFS", "SEGS", "SSECTORS"}));
  EXPECT_EQ(list[0].data, std::vector<uint8_t>{9});
  EXPECT_EQ(std::string(list[2].name, 8), std::string("SEGS\0\0\0\0", 8));
  EXPECT_EQ(std::string(added.name, 8), "SSECTORS");
  EXPECT_TRUE(added.data.empty());
}

TEST(MapLumpOrderTest, PutsKnownNamesInCanonicalOrderAheadOfTheRest) {
  LumpList list;
  for (const char* name : {"DEHACKED", "NODES", "THINGS", "EXTRA", "BLOCKMAP", "LINEDEFS", "SEGS", "SECTORS", "REJECT",
                           "SSECTORS", "VERTEXES", "SIDEDEFS", "NODES"}) {
    list.push_back(Lump(name));
  }
  list[1].data = std::vector<uint8_t>{1};  // the first NODES is the one that moves
  LumpList ordered;
  for (const LumpItem* item : MapLumpOrder(list)) ordered.push_back(*item);
  EXPECT_EQ(Names(ordered),
            (std::vector<std::string>{"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES",
                                      "SECTORS", "REJECT", "BLOCKMAP", "DEHACKED", "EXTRA", "NODES"}));
  EXPECT_EQ(ordered[6].data, std::vector<uint8_t>{1});
}

// A top-level list from names; a name ending in '*' is a rebuilt map marker.
LumpList TopList(const std::vector<std::string>& names) {
  LumpList list;
  for (const std::string& name : names) {
    const bool map = !name.empty() && name.back() == '*';
    list.push_back(Lump(map ? name.substr(0, name.size() - 1) : name));
    list.back().Marker().is_map = map;
  }
  return list;
}

TEST(DropStaleGlNodesTest, DropsTheGlNodesOfRebuiltMapsOnly) {
  struct Case {
    std::vector<std::string> input;
    std::vector<std::string> kept;
    std::vector<std::string> flagged;  ///< maps that get had_gl_nodes
  };
  const Case cases[] = {
      {{"MAP01*", "GL_MAP01", "GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES", "GL_PVS", "DEHACKED"},
       {"MAP01", "DEHACKED"},
       {"MAP01"}},
      // The lumps after the GL marker go only while they are GL node lumps.
      {{"E1M1*", "GL_E1M1", "GL_VERT", "OTHER", "GL_SEGS"}, {"E1M1", "OTHER", "GL_SEGS"}, {"E1M1"}},
      // GL_LEVEL belongs to the map right before it, and to no other.
      {{"MAP01*", "GL_LEVEL", "GL_VERT", "MAP02*", "X", "GL_LEVEL", "GL_VERT"},
       {"MAP01", "MAP02", "X", "GL_LEVEL", "GL_VERT"},
       {"MAP01"}},
      // Named GL nodes are found wherever they stand; the name must be whole.
      {{"GL_E1M1", "GL_VERT", "E1M1*", "E1M10*", "GL_E1M10"}, {"E1M1", "E1M10"}, {"E1M1", "E1M10"}},
      {{"E1M1*", "GL_E1M10", "GL_E1M", "GL_MAP01", "GL_VERT"},
       {"E1M1", "GL_E1M10", "GL_E1M", "GL_MAP01", "GL_VERT"},
       {}},
      // A marker that is not rebuilt (a text map, or one with no map lumps)
      // keeps its GL nodes.
      {{"MAP03", "GL_MAP03", "GL_VERT", "GL_LEVEL"}, {"MAP03", "GL_MAP03", "GL_VERT", "GL_LEVEL"}, {}},
      {{"GL_VERT", "GL_NODES"}, {"GL_VERT", "GL_NODES"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    Archive archive;
    archive.top_list = TopList(c.input);
    DropStaleGlNodes(archive);
    EXPECT_EQ(Names(archive.top_list), c.kept);
    std::vector<std::string> flagged;
    for (const LumpItem& item : archive.top_list) {
      if (item.HadGlNodes()) flagged.push_back(LumpName(item.name));
    }
    EXPECT_EQ(flagged, c.flagged);
  }
}

}  // namespace
