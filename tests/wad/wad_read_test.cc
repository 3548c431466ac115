// Reading archives: the header and directory checks, the grouping of map
// lumps under their markers, and damaged lump entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/fatal_capture.h"
#include "common/wad_builder.h"
#include "wad/wad.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

std::vector<std::string> Names(const LumpList& list) {
  std::vector<std::string> names;
  for (const LumpItem& item : list) names.push_back(LumpName(item.name));
  return names;
}

struct ReadResult {
  Archive archive;
  CapturedRun run;
};

ReadResult Read(const std::vector<uint8_t>& bytes, bool keep_reject = false) {
  const std::string path = WriteTempFile(bytes, "in.wad");
  ReadResult result;
  result.run = RunCaptured([&] { result.archive = ReadWad(path.c_str(), RebuiltLumps(keep_reject)); });
  // The file name varies; the tests compare what follows it.
  const size_t at = result.run.out.find(path);
  if (at != std::string::npos) result.run.out.replace(at, path.size(), "IN");
  return result;
}

// One lump per name, each holding one byte that tells them apart.
std::vector<LumpSpec> Lumps(const std::vector<std::string>& names) {
  std::vector<LumpSpec> lumps;
  for (size_t i = 0; i < names.size(); ++i) lumps.push_back({names[i], Bytes({static_cast<int>(i)})});
  return lumps;
}

struct RawEntry {
  uint32_t filepos, size;
  std::string name;
};

// A PWAD whose directory follows the header at once, with records exactly
// as given, and then the data bytes.
std::vector<uint8_t> RawArchive(const std::vector<RawEntry>& entries, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes(12 + 16 * entries.size());
  std::memcpy(bytes.data(), "PWAD", 4);
  PutUint32(bytes.data() + 4, static_cast<uint32_t>(entries.size()));
  PutUint32(bytes.data() + 8, 12);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* record = bytes.data() + 12 + 16 * i;
    PutUint32(record, entries[i].filepos);
    PutUint32(record + 4, entries[i].size);
    entries[i].name.copy(reinterpret_cast<char*>(record + 8), 8);
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

const std::vector<std::string> kFullMap = {"E1M1",     "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                           "SSECTORS", "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP"};

TEST(ReadWadTest, EmptyArchivePrintsTheOpenedLineAndHoldsNothing) {
  ReadResult r = Read(BuildWadBytes("IWAD", {}));
  EXPECT_EQ(r.run.status, -1);
  EXPECT_EQ(r.run.out, "Opened IWAD file : IN. 0 dir entries at 0xC.\n");
  EXPECT_TRUE(r.archive.top_list.empty());
  EXPECT_EQ(std::string(r.archive.header.identification, 4), "IWAD");
}

TEST(ReadWadTest, MapKeepsItsFiveTablesAndDropsRebuiltLumpsSilently) {
  for (bool keep_reject : {false, true}) {
    ReadResult r = Read(BuildWadBytes("PWAD", Lumps(kFullMap)), keep_reject);
    EXPECT_EQ(r.run.out, "Opened PWAD file : IN. 11 dir entries at 0x17.\n");
    ASSERT_EQ(r.archive.top_list.size(), 1u);
    const LumpItem& marker = r.archive.top_list[0];
    EXPECT_TRUE(marker.IsMap());
    std::vector<std::string> expected = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
    if (keep_reject) expected.push_back("REJECT");
    EXPECT_EQ(Names(marker.MapLumps()), expected) << keep_reject;
    EXPECT_EQ(marker.MapLumps()[3].data, Bytes({4}));  // VERTEXES, the record's own data
    EXPECT_TRUE(marker.data.empty());                  // a marker's data is never read
  }
}

TEST(ReadWadTest, AnyOtherLumpEndsTheMapAndNoNameIsSpecialOutsideMaps) {
  ReadResult r = Read(BuildWadBytes("PWAD", Lumps({"PLAYPAL", "NODES", "E1M1", "THINGS", "LINEDEFS", "DEHACKED",
                                                   "SIDEDEFS", "REJECT", "MAP01", "THINGS", "SEGS", "ENDOOM"})));
  EXPECT_EQ(Names(r.archive.top_list), (std::vector<std::string>{"PLAYPAL", "NODES", "E1M1", "DEHACKED", "SIDEDEFS",
                                                                 "REJECT", "MAP01", "ENDOOM"}));
  const LumpList& top = r.archive.top_list;
  EXPECT_EQ(Names(top[2].MapLumps()), (std::vector<std::string>{"THINGS", "LINEDEFS"}));
  EXPECT_EQ(Names(top[6].MapLumps()), (std::vector<std::string>{"THINGS"}));
  EXPECT_EQ(top[1].data, Bytes({1}));
  EXPECT_EQ(top[4].data, Bytes({6}));
  EXPECT_EQ(top[5].data, Bytes({7}));  // REJECT between maps stays, with its data
  EXPECT_EQ(top[7].data, Bytes({11}));
}

TEST(ReadWadTest, MarkersWithoutMapLumpsBecomeOrdinaryEmptyLumps) {
  // Markers followed by another marker, by a lump that is no map lump, by
  // only dropped lumps, and at the very end.
  ReadResult r = Read(BuildWadBytes("PWAD", {{"MAP01", Bytes({1, 2, 3})},
                                             {"MAP02", {}},
                                             {"TEXTURE1", Bytes({5})},
                                             {"E1M1", {}},
                                             {"NODES", Bytes({6})},
                                             {"SEGS", {}},
                                             {"E1M2", Bytes({7})}}));
  const LumpList& top = r.archive.top_list;
  ASSERT_EQ(Names(top), (std::vector<std::string>{"MAP01", "MAP02", "TEXTURE1", "E1M1", "E1M2"}));
  for (size_t i : {0, 1, 3, 4}) {
    EXPECT_FALSE(top[i].IsMap()) << i;
    EXPECT_TRUE(top[i].data.empty()) << i;
    EXPECT_TRUE(top[i].MapLumps().empty()) << i;
  }
}

TEST(ReadWadTest, DuplicateMapLumpIsIgnoredWithAWarningNamingTheMap) {
  ReadResult r = Read(BuildWadBytes("PWAD", {{"MAP07", {}},
                                             {"THINGS", Bytes({1})},
                                             {"LINEDEFS", {}},
                                             {std::string("THINGS\0zz", 9), Bytes({2})},
                                             {"LINEDEFS", {}}}));
  EXPECT_EQ(r.run.out,
            "Opened PWAD file : IN. 5 dir entries at 0xE.\n"
            "Warning: Duplicate entry \"THINGS  \" ignored in MAP07\n"
            "Warning: Duplicate entry \"LINEDEFS\" ignored in MAP07\n");
  const LumpItem& marker = r.archive.top_list.at(0);
  ASSERT_EQ(Names(marker.MapLumps()), (std::vector<std::string>{"THINGS", "LINEDEFS"}));
  EXPECT_EQ(marker.MapLumps()[0].data, Bytes({1}));
}

TEST(ReadWadTest, MapEndedByBehaviorIsAHexenMapAndEndsTheRun) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    bool keep_reject;
    const char* map;  // the map named in the error, or none
  } cases[] = {
      {"a whole Hexen map",
       {"MAP01", "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES", "SECTORS", "REJECT",
        "BLOCKMAP", "BEHAVIOR", "SCRIPTS"},
       false,
       "MAP01"},
      {"kept REJECT before it", {"MAP03", "THINGS", "REJECT", "BEHAVIOR"}, true, "MAP03"},
      {"after a map of the plain format", {"E1M1", "THINGS", "LINEDEFS", "E1M2", "THINGS", "BEHAVIOR"}, false, "E1M2"},
      {"marker followed by BEHAVIOR", {"MAP02", "BEHAVIOR"}, false, "MAP02"},
      {"only dropped lumps between", {"MAP04", "NODES", "BLOCKMAP", "BEHAVIOR"}, false, "MAP04"},
      // Another lump ended the map first: BEHAVIOR is an ordinary lump there.
      {"outside a map", {"BEHAVIOR", "E1M1", "THINGS", "DEHACKED", "BEHAVIOR"}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = Read(BuildWadBytes("PWAD", Lumps(c.names)), c.keep_reject);
    if (c.map == nullptr) {
      EXPECT_EQ(r.run.status, -1);
      EXPECT_EQ(Names(r.archive.top_list), (std::vector<std::string>{"BEHAVIOR", "E1M1", "DEHACKED", "BEHAVIOR"}));
      continue;
    }
    EXPECT_EQ(r.run.status, 5);
    EXPECT_EQ(r.run.err, std::string("\nProgram Error: *** Map ") + c.map +
                             " is in the Hexen format, which KELNOR does not build ***\n");
  }
}

TEST(ReadWadTest, MarkerFollowedByTextmapIsAUdmfMapKeptAsOrdinaryLumps) {
  ReadResult r = Read(BuildWadBytes("PWAD", Lumps({"MAP01", "TEXTMAP", "ZNODES", "ENDMAP", "MAP02", "THINGS", "TEXTMAP",
                                                   "MAP03", "NODES", "TEXTMAP", "TEXTMAP"})));
  EXPECT_EQ(r.run.status, -1);
  const LumpList& top = r.archive.top_list;
  ASSERT_EQ(Names(top), (std::vector<std::string>{"MAP01", "TEXTMAP", "ZNODES", "ENDMAP", "MAP02", "TEXTMAP", "MAP03",
                                                  "TEXTMAP", "TEXTMAP"}));
  EXPECT_FALSE(top[0].IsMap());
  EXPECT_TRUE(top[0].IsUdmfMap());
  EXPECT_EQ(top[1].data, Bytes({1}));  // the text map keeps its data
  // MAP02 is a map of the plain format ended by a lump named TEXTMAP; in
  // MAP03 a dropped NODES comes between the marker and TEXTMAP.
  EXPECT_TRUE(top[4].IsMap());
  for (size_t i : {1, 4, 5, 6, 7, 8}) EXPECT_FALSE(top[i].IsUdmfMap()) << i;
}

TEST(ReadWadTest, KeepsAllEightNameBytesAsRead) {
  ReadResult r =
      Read(BuildWadBytes("PWAD", {{std::string("E1M1\0ab", 7), {}}, {std::string("THINGS\0xy", 9), Bytes({1})}}));
  const LumpItem& marker = r.archive.top_list.at(0);
  EXPECT_EQ(std::string(marker.name, 8), std::string("E1M1\0ab\0", 8));
  ASSERT_EQ(marker.MapLumps().size(), 1u);
  EXPECT_EQ(std::string(marker.MapLumps()[0].name, 8), std::string("THINGS\0x", 8));
}

TEST(ReadWadTest, LumpPastTheEndKeepsOnlyTheBytesThatExist) {
  // THINGS claims 1000 bytes more than the file holds after it; LINEDEFS
  // lies wholly beyond the end and claims 2 GiB.
  const uint32_t data = 12 + 4 * 16;
  ReadResult r = Read(RawArchive(
      {{data, 1, "PLAYPAL"}, {data + 1, 0, "E1M1"}, {data + 1, 1003, "THINGS"}, {5000, 0x7FFFFFFF, "LINEDEFS"}},
      Bytes({9, 1, 2, 3})));
  EXPECT_EQ(r.run.out,
            "Opened PWAD file : IN. 4 dir entries at 0xC.\n"
            "Warning: Trouble reading wad directory entry \"THINGS  \" in E1M1\n"
            "Warning: Trouble reading wad directory entry \"LINEDEFS\" in E1M1\n");
  const LumpItem& marker = r.archive.top_list.at(1);
  ASSERT_EQ(Names(marker.MapLumps()), (std::vector<std::string>{"THINGS", "LINEDEFS"}));
  EXPECT_EQ(marker.MapLumps()[0].data, Bytes({1, 2, 3}));
  EXPECT_TRUE(marker.MapLumps()[1].data.empty());
  EXPECT_EQ(r.archive.top_list[0].data, Bytes({9}));
}

TEST(ReadWadTest, TroubleWithTheFirstLumpNamesNoLump) {
  ReadResult r = Read(RawArchive({{12 + 16, 3, "DEMO1"}}, Bytes({1, 2})));
  EXPECT_EQ(r.run.out,
            "Opened PWAD file : IN. 1 dir entries at 0xC.\n"
            "Warning: Trouble reading wad directory entry \"DEMO1   \" in \n");
  EXPECT_EQ(r.archive.top_list.at(0).data, Bytes({1, 2}));
}

TEST(ReadWadTest, BadArchivesEndTheRunWithStatusFive) {
  std::vector<uint8_t> valid = BuildWadBytes("PWAD", Lumps({"A", "B"}));
  auto with_header = [&](uint32_t count, uint32_t offset) {
    std::vector<uint8_t> bytes = valid;
    PutUint32(bytes.data() + 4, count);
    PutUint32(bytes.data() + 8, offset);
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"short header", Bytes({'P', 'W', 'A', 'D', 0, 0, 0, 0, 0, 0, 0}), "bad magic"},
      {"wrong first byte", BuildWadBytes("XWAD", {}), "bad magic"},
      {"wrong letters", BuildWadBytes("PWAF", {}), "bad magic"},
      {"directory one byte too long", with_header(2, 15), "bad directory"},
      {"directory past the end", with_header(1000000, 14), "bad directory"},
      {"end passes 32 bits", with_header(2, 0xFFFFFFF0u), "bad directory"},
      {"count times 16 passes 32 bits", with_header(0x10000001u, 14), "bad directory"},
  };
  for (const auto& c : cases) {
    ReadResult r = Read(c.bytes);
    EXPECT_EQ(r.run.status, 5) << c.what;
    const std::string expected = std::string("does not appear to be a wad file -- ") + c.message + " ***\n";
    EXPECT_EQ(r.run.err.substr(0, 20), "\nProgram Error: *** ") << c.what;
    EXPECT_TRUE(r.run.err.ends_with(expected)) << c.what << ": " << r.run.err;
  }
}

TEST(ReadWadTest, OpenedLinePrintsLargeHeaderFieldsUnsigned) {
  std::vector<uint8_t> bytes = BuildWadBytes("PWAD", {});
  PutUint32(bytes.data() + 4, 0x80000000u);
  PutUint32(bytes.data() + 8, 0xFFFFFFFFu);
  ReadResult r = Read(bytes);
  EXPECT_EQ(r.run.out, "Opened PWAD file : IN. 2147483648 dir entries at 0xFFFFFFFF.\n");
  EXPECT_EQ(r.run.status, 5);
}

TEST(ReadWadTest, MissingFileEndsTheRun) {
  const std::string path = MakeTempDir() + "/absent.wad";
  CapturedRun run = RunCaptured([&] { ReadWad(path.c_str(), RebuiltLumps()); });
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "\nProgram Error: *** Error: Cannot open WAD file " + path + " ***\n");
}

}  // namespace
