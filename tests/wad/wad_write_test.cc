// Writing archives: the layout of header, data and directory, canonical map
// order, markers, and the failures that must leave an existing output intact.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fatal_capture.h"
#include "common/wad_builder.h"
#include "wad/wad.h"

namespace {

struct Record {
  uint32_t filepos, size;
  std::string name;  ///< all eight bytes
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
  std::string printable = r.name;
  for (char& c : printable) {
    if (c == '\0') c = '.';
  }
  return os << "{" << r.filepos << ", " << r.size << ", " << printable << "}";
}

std::string Name8(const std::string& name) {
  std::string padded = name;
  padded.resize(8, '\0');
  return padded;
}

// The directory of an archive's bytes, checking the header's count and offset.
std::vector<Record> Directory(const std::vector<uint8_t>& bytes) {
  std::vector<Record> records;
  if (bytes.size() < 12) return records;
  const uint32_t count = GetUint32(bytes.data() + 4);
  const uint32_t offset = GetUint32(bytes.data() + 8);
  EXPECT_EQ(bytes.size(), offset + 16ull * count);
  if (bytes.size() != offset + 16ull * count) return records;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes.data() + offset + 16 * i;
    records.push_back({GetUint32(p), GetUint32(p + 4), std::string(reinterpret_cast<const char*>(p + 8), 8)});
  }
  return records;
}

LumpItem Lump(const std::string& name, std::vector<uint8_t> data) {
  LumpItem item;
  name.copy(item.name, 8);
  item.data = std::move(data);
  return item;
}

Archive MakeArchive(const char* ident, LumpList top_list) {
  Archive archive;
  std::memcpy(archive.header.identification, ident, 4);
  archive.top_list = std::move(top_list);
  return archive;
}

CapturedRun Write(Archive& archive, const std::string& path) {
  return RunCaptured([&] { WriteWad(archive, path.c_str()); });
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteWadTest, EmptyArchiveIsTwelveBytesAndKeepsItsIdentification) {
  for (const char* ident : {"IWAD", "PWAD"}) {
    const std::string dir = MakeTempDir();
    Archive archive = MakeArchive(ident, {});
    CapturedRun run = Write(archive, dir + "/out.wad");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.out, "\nSaved WAD as " + dir + "/out.wad\n");
    std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0};
    std::memcpy(expected.data(), ident, 4);
    EXPECT_EQ(ReadFileBytes(dir + "/out.wad"), expected);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.wad"});
  }
}

// An input archive as a map editor leaves it, read back, one map built the
// way the build sequence hands its lumps over, and written.
TEST(WriteWadTest, BuiltMapIsWrittenInCanonicalOrderBetweenUnmovedLumps) {
  const std::vector<LumpSpec> input = {
      {"PLAYPAL", {1, 2, 3}},     {std::string("E1M1\0ab", 7), {7, 7}},
      {"THINGS", {4}},            {"VERTEXES", {5, 5}},
      {"LINEDEFS", {6}},          {"SIDEDEFS", {}},
      {"SECTORS", {8}},           {"NODES", {9}},
      {"ENDOOM", {10}},           {std::string("COLORM\0z", 8), {11, 12}},
  };
  const std::string path = WriteTempFile(BuildWadBytes("IWAD", input), "same.wad");
  Archive archive;
  RunCaptured([&] { archive = ReadWad(path.c_str(), false); });
  LumpList& map = archive.top_list.at(1).map_lumps;
  ReplaceLump(map, "SEGS", {20, 21});
  ReplaceLump(map, "SSECTORS", {22});
  ReplaceLump(map, "REJECT", {0});
  ReplaceLump(map, "BLOCKMAP", {23, 24, 25});
  ReplaceLump(map, "NODES", {26});

  CapturedRun run = Write(archive, path);   // over the input, which is closed by now
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.out, "\nSaved WAD as " + path + "\n");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IWAD");
  const std::vector<Record> expected = {
      {12, 3, Name8("PLAYPAL")},  {15, 0, std::string("E1M1\0ab\0", 8)},
      {15, 1, Name8("THINGS")},   {16, 1, Name8("LINEDEFS")},
      {17, 0, Name8("SIDEDEFS")}, {17, 2, Name8("VERTEXES")},
      {19, 2, Name8("SEGS")},     {21, 1, Name8("SSECTORS")},
      {22, 1, Name8("NODES")},    {23, 1, Name8("SECTORS")},
      {24, 1, Name8("REJECT")},   {25, 3, Name8("BLOCKMAP")},
      {28, 1, Name8("ENDOOM")},   {29, 2, std::string("COLORM\0z", 8)},
  };
  EXPECT_EQ(Directory(bytes), expected);
  const std::vector<uint8_t> data(bytes.begin() + 12, bytes.begin() + 31);
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3, 4, 6, 5, 5, 20, 21, 22, 26, 8, 0, 23, 24, 25, 10, 11, 12}));
}

TEST(WriteWadTest, MarkersAreEmptyRecordsAtTheNextLumpsPosition) {
  LumpItem built = Lump("MAP01", {});
  built.is_map = true;
  built.map_lumps.push_back(Lump("THINGS", {1, 2}));
  Archive archive = MakeArchive(
      "PWAD", {Lump("E1M1", {}), Lump("EMPTY", {}), Lump("DATA", {3}), std::move(built), Lump("E1M2", {})});
  const std::string path = MakeTempDir() + "/out.wad";
  EXPECT_EQ(Write(archive, path).status, -1);
  EXPECT_EQ(Directory(ReadFileBytes(path)),
            (std::vector<Record>{{12, 0, Name8("E1M1")},
                                 {12, 0, Name8("EMPTY")},
                                 {12, 1, Name8("DATA")},
                                 {13, 0, Name8("MAP01")},
                                 {13, 2, Name8("THINGS")},
                                 {15, 0, Name8("E1M2")}}));
}

TEST(WriteWadTest, ExistingTemporaryNameIsNeverReused) {
  const std::string dir = MakeTempDir();
  for (const char* name : {".kelnor-0.tmp", ".kelnor-1.tmp"}) {
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
  }
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  EXPECT_EQ(Write(archive, dir + "/out.wad").status, -1);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{".kelnor-0.tmp", ".kelnor-1.tmp", "out.wad"}));
  EXPECT_EQ(ReadFileBytes(dir + "/.kelnor-0.tmp"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(ReadFileBytes(dir + "/out.wad").size(), 12u + 1 + 16);
}

TEST(WriteWadTest, OutputThatCannotBeCreatedEndsWithStatusOne) {
  const std::string path = MakeTempDir() + "/no/such/dir/out.wad";
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = Write(archive, path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Could not open output PWAD file " + path + ": No such file or directory\n");
  EXPECT_EQ(run.out, "");
}

TEST(WriteWadTest, OutputThatCannotBeCreatedLeavesAnExistingFileIntact) {
  const std::vector<uint8_t> old_output = {'o', 'l', 'd'};
  const std::string path = WriteTempFile(old_output, "out.wad");
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = RunCaptured([&] {
    // No file descriptor is left, so nothing can be created.
    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &none);
    struct Restore {
      rlimit limit;
      ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};
    WriteWad(archive, path.c_str());
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Could not open output PWAD file " + path + ": Too many open files\n");
  EXPECT_EQ(ReadFileBytes(path), old_output);
  EXPECT_EQ(FilesIn(path.substr(0, path.rfind('/'))), std::vector<std::string>{"out.wad"});
}

// Makes writes that would grow a file past the given size fail with "File
// too large" while alive. The captured console streams are files too, so
// the limit must stay above what the test prints.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_;
  void (*saved_handler_)(int);
};

TEST(WriteWadTest, ShortWriteWarnsForEveryLaterLumpAndLeavesTheOldOutput) {
  const std::vector<uint8_t> old_output = {'o', 'l', 'd'};
  const std::string path = WriteTempFile(old_output, "out.wad");
  const std::string dir = path.substr(0, path.rfind('/'));
  Archive archive = MakeArchive("PWAD", {Lump("BIG", std::vector<uint8_t>(10000, 1)), Lump("NEXT", {2}),
                                         Lump("EMPTY", {})});
  CapturedRun run;
  {
    FileSizeLimit limit(4096);
    run = Write(archive, path);
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Warning: Consistency check failure writing BIG\n"
            "Warning: Consistency check failure writing NEXT\n"
            "Warning: Consistency check failure writing EMPTY\n"
            "Warning: Consistency check failure writing lump directory\n");
  EXPECT_EQ(run.err, "Error: Could not write output PWAD file " + path + ": File too large\n");
  EXPECT_EQ(ReadFileBytes(path), old_output);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.wad"});
}

TEST(WriteWadTest, FailedRenameRemovesTheTemporaryFile) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/taken";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((path + "/inside").c_str(), 0755), 0);
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = Write(archive, path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Could not write output PWAD file " + path + ": Is a directory\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"taken"});
}

mode_t PermissionBits(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::string LinkText(const std::string& path) {
  char text[4096];
  const ssize_t length = readlink(path.c_str(), text, sizeof text);
  return length < 0 ? std::string() : std::string(text, static_cast<size_t>(length));
}

// The bytes WriteWad makes of one lump DATA holding {1}.
const std::vector<uint8_t> kNewArchive = {'P', 'W', 'A', 'D', 1, 0, 0, 0, 13, 0, 0, 0, 1,
                                          12, 0, 0, 0, 1, 0, 0, 0, 'D', 'A', 'T', 'A', 0, 0, 0, 0};

TEST(WriteWadTest, ReplacedFileKeepsItsPermissionBits) {
  for (mode_t mode : {0640, 0600, 0444, 0755}) {
    const std::string path = WriteTempFile({'o', 'l', 'd'}, "out.wad");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
    EXPECT_EQ(Write(archive, path).status, -1);
    EXPECT_EQ(ReadFileBytes(path), kNewArchive);
    EXPECT_EQ(PermissionBits(path), mode) << std::oct << mode;
  }
}

// out/link.wad -> ../store/chain.wad -> real.wad: the file at the end of the
// chain is replaced, beside itself, and both links stay as they were.
TEST(WriteWadTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
  const std::string root = MakeTempDir();
  ASSERT_EQ(mkdir((root + "/out").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/store").c_str(), 0755), 0);
  const std::string target = root + "/store/real.wad";
  std::FILE* file = std::fopen(target.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("old", file);
  std::fclose(file);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.wad", (root + "/store/chain.wad").c_str()), 0);
  ASSERT_EQ(symlink("../store/chain.wad", (root + "/out/link.wad").c_str()), 0);

  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = Write(archive, root + "/out/link.wad");
  EXPECT_EQ(run.status, -1) << run.err;
  EXPECT_EQ(run.out, "\nSaved WAD as " + root + "/out/link.wad\n");
  EXPECT_EQ(LinkText(root + "/out/link.wad"), "../store/chain.wad");
  EXPECT_EQ(LinkText(root + "/store/chain.wad"), "real.wad");
  EXPECT_EQ(ReadFileBytes(target), kNewArchive);
  EXPECT_EQ(PermissionBits(target), 0640u);
  EXPECT_EQ(FilesIn(root + "/out"), std::vector<std::string>{"link.wad"});
  EXPECT_EQ(FilesIn(root + "/store"), (std::vector<std::string>{"chain.wad", "real.wad"}));

  // A link to a file that does not exist yet: the file is made where it points.
  ASSERT_EQ(symlink("../store/new.wad", (root + "/out/dangling.wad").c_str()), 0);
  EXPECT_EQ(Write(archive, root + "/out/dangling.wad").status, -1);
  EXPECT_EQ(LinkText(root + "/out/dangling.wad"), "../store/new.wad");
  EXPECT_EQ(ReadFileBytes(root + "/store/new.wad"), kNewArchive);
}

TEST(WriteWadTest, FailedWriteThroughALinkLeavesLinkAndTargetAlone) {
  const std::string target = WriteTempFile({'o', 'l', 'd'}, "real.wad");
  const std::string dir = target.substr(0, target.rfind('/'));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string link = MakeTempDir() + "/link.wad";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  Archive archive = MakeArchive("PWAD", {Lump("BIG", std::vector<uint8_t>(10000, 1))});
  CapturedRun run;
  {
    FileSizeLimit limit(4096);
    run = Write(archive, link);
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Could not write output PWAD file " + link + ": File too large\n");
  EXPECT_EQ(LinkText(link), target);
  EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(PermissionBits(target), 0640u);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"real.wad"});
}

}  // namespace
