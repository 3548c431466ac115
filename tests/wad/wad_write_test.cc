// Writing archives: the layout of header, data and directory, canonical map
// order, markers, and the failures that must leave an existing output intact.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "byte_order/byte_order.h"
#include "common/fatal_capture.h"
#include "common/wad_builder.h"
#include "wad/file_system.h"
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

// The bytes WriteWad makes of one lump DATA holding {1}.
const std::vector<uint8_t> kNewArchive = {'P', 'W', 'A', 'D', 1, 0, 0,   0,   13,  0,   0, 0, 1, 12, 0,
                                          0,   0,   1,   0,   0, 0, 'D', 'A', 'T', 'A', 0, 0, 0, 0};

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
      {"PLAYPAL", {1, 2, 3}}, {std::string("E1M1\0ab", 7), {7, 7}},
      {"THINGS", {4}},        {"VERTEXES", {5, 5}},
      {"LINEDEFS", {6}},      {"SIDEDEFS", {}},
      {"SECTORS", {8}},       {"NODES", {9}},
      {"ENDOOM", {10}},       {std::string("COLORM\0z", 8), {11, 12}},
  };
  const std::string path = WriteTempFile(BuildWadBytes("IWAD", input), "same.wad");
  Archive archive;
  RunCaptured([&] { archive = ReadWad(path.c_str(), RebuiltLumps()); });
  LumpList& map = archive.top_list.at(1).MapLumps();
  ReplaceLump(map, "SEGS", {20, 21});
  ReplaceLump(map, "SSECTORS", {22});
  ReplaceLump(map, "REJECT", {0});
  ReplaceLump(map, "BLOCKMAP", {23, 24, 25});
  ReplaceLump(map, "NODES", {26});

  CapturedRun run = Write(archive, path);  // over the input, which is closed by now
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
  built.Marker().is_map = true;
  built.MapLumps().push_back(Lump("THINGS", {1, 2}));
  Archive archive =
      MakeArchive("PWAD", {Lump("E1M1", {}), Lump("EMPTY", {}), Lump("DATA", {3}), std::move(built), Lump("E1M2", {})});
  const std::string path = MakeTempDir() + "/out.wad";
  EXPECT_EQ(Write(archive, path).status, -1);
  EXPECT_EQ(Directory(ReadFileBytes(path)), (std::vector<Record>{{12, 0, Name8("E1M1")},
                                                                 {12, 0, Name8("EMPTY")},
                                                                 {12, 1, Name8("DATA")},
                                                                 {13, 0, Name8("MAP01")},
                                                                 {13, 2, Name8("THINGS")},
                                                                 {15, 0, Name8("E1M2")}}));
}

void WriteText(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text, f);
  std::fclose(f);
}

// A thousand temporary names of this process already taken, and a thousand
// of the form earlier versions used: every one is passed over and kept.
TEST(WriteWadTest, ExistingTemporaryNameIsNeverReused) {
  const std::string dir = MakeTempDir();
  std::vector<std::string> expected = {"out.wad"};
  for (int i = 0; i < 1000; ++i) {
    for (std::string name : {".kelnor-" + std::to_string(getpid()) + "-" + std::to_string(i) + ".tmp",
                             ".kelnor-" + std::to_string(i) + ".tmp"}) {
      WriteText(dir + "/" + name, "keep");
      expected.push_back(name);
    }
  }
  std::sort(expected.begin(), expected.end());
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  EXPECT_EQ(Write(archive, dir + "/out.wad").status, -1);
  EXPECT_EQ(FilesIn(dir), expected);
  for (const std::string& name : expected) {
    if (name != "out.wad") {
      ASSERT_EQ(ReadFileBytes(dir + "/" + name), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    }
  }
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
  Archive archive =
      MakeArchive("PWAD", {Lump("BIG", std::vector<uint8_t>(10000, 1)), Lump("NEXT", {2}), Lump("EMPTY", {})});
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

// Lumps are written several at a time, small ones gathered and a large one
// from its own bytes; the file still holds every lump in its place, and a
// write cut short still warns for exactly the lumps it did not finish.
TEST(WriteWadTest, LumpsWrittenTogetherKeepTheirPlacesAndTheirOwnWarnings) {
  const size_t kLarge = size_t{3} << 20;
  std::vector<uint8_t> large(kLarge);
  for (size_t i = 0; i < kLarge; ++i) large[i] = static_cast<uint8_t>(i * 7 + i / 4099);
  const auto make = [&] {
    LumpItem zeros = Lump("ZEROS", {});
    zeros.data = LumpData::Zeros(2000);
    LumpList lumps;
    lumps.push_back(Lump("A", std::vector<uint8_t>(1000, 1)));
    lumps.push_back(Lump("B", std::vector<uint8_t>(1000, 2)));
    lumps.push_back(Lump("EMPTY", {}));
    lumps.push_back(std::move(zeros));
    lumps.push_back(Lump("LARGE", large));
    lumps.push_back(Lump("C", {3}));
    return MakeArchive("PWAD", std::move(lumps));
  };
  // The file's end, where it stops growing: header, A, B, zeros, large, C.
  struct Case {
    uint64_t limit;  ///< 0: none
    const char* warned;
  };
  const uint64_t large_at = 12 + 1000 + 1000 + 2000;
  const Case cases[] = {
      {0, ""},
      {12 + 500, "A B EMPTY ZEROS LARGE C"},
      {12 + 1000, "B EMPTY ZEROS LARGE C"},
      {12 + 1500, "B EMPTY ZEROS LARGE C"},
      {12 + 2000, "ZEROS LARGE C"},
      {12 + 2000 + 1000, "ZEROS LARGE C"},
      {large_at, "LARGE C"},
      {large_at + 5000, "LARGE C"},
      {large_at + kLarge, "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const std::string path = MakeTempDir() + "/out.wad";
    Archive archive = make();
    CapturedRun run;
    if (c.limit == 0) {
      run = Write(archive, path);
    } else {
      FileSizeLimit limit(c.limit);
      run = Write(archive, path);
    }
    if (c.limit == 0) {
      EXPECT_EQ(run.status, -1) << run.err;
      const std::vector<uint8_t> bytes = ReadFileBytes(path);
      ASSERT_EQ(bytes.size(), large_at + kLarge + 1 + 6 * 16);
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 1012), std::vector<uint8_t>(1000, 1));
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1012, bytes.begin() + 2012), std::vector<uint8_t>(1000, 2));
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2012, bytes.begin() + 4012), std::vector<uint8_t>(2000, 0));
      EXPECT_TRUE(std::equal(large.begin(), large.end(), bytes.begin() + large_at)) << "the large lump";
      EXPECT_EQ(bytes[large_at + kLarge], 3);
      EXPECT_EQ(Directory(bytes), (std::vector<Record>{{12, 1000, Name8("A")},
                                                       {1012, 1000, Name8("B")},
                                                       {2012, 0, Name8("EMPTY")},
                                                       {2012, 2000, Name8("ZEROS")},
                                                       {4012, static_cast<uint32_t>(kLarge), Name8("LARGE")},
                                                       {static_cast<uint32_t>(large_at + kLarge), 1, Name8("C")}}));
      continue;
    }
    std::string expected;
    std::istringstream names(c.warned);
    for (std::string name; names >> name;) expected += "Warning: Consistency check failure writing " + name + "\n";
    expected += "Warning: Consistency check failure writing lump directory\n";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(FilesIn(path.substr(0, path.rfind('/'))), std::vector<std::string>{});
  }
}

TEST(WriteWadTest, DirectoryAsOutputIsAFailedOpen) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/taken";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((path + "/inside").c_str(), 0755), 0);
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = Write(archive, path);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Could not open output PWAD file " + path + ": Is a directory\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"taken"});
  EXPECT_EQ(FilesIn(path), std::vector<std::string>{"inside"});
}

// The system's file operations, each call noted in `calls` (its name and the
// path it was given; a run of writes noted once), and the one named
// `failing`, if any, failing with errno `error` instead of its result.
FileSystem Recorded(std::vector<std::string>& calls, const std::string& failing = "", int error = 0) {
  const FileSystem& real = NativeFileSystem();
  FileSystem fs = real;
  auto note = [&calls, failing, error](const std::string& call, const std::string& path = "") {
    if (call != "write" || calls.empty() || calls.back() != "write") {
      calls.push_back(path.empty() ? call : call + " " + path);
    }
    if (call != failing) return false;
    errno = error;
    return true;
  };
  fs.create_new = [note, real](const std::string& name) {
    return note("create_new", name) ? nullptr : real.create_new(name);
  };
  fs.open_existing = [note, real](const std::string& name) {
    return note("open_existing", name) ? nullptr : real.open_existing(name);
  };
  fs.write = [note, real](std::FILE* file, const void* bytes, size_t size) {
    return note("write") ? 0 : real.write(file, bytes, size);
  };
  fs.sync_file = [note, real](std::FILE* file) { return !note("sync_file") && real.sync_file(file); };
  fs.close = [note, real](std::FILE* file) {
    const bool closed = real.close(file);  // closed even when it is to fail
    return !note("close") && closed;
  };
  fs.move_over = [note, real](const std::string& from, const std::string& to) {
    return !note("move_over", from + " " + to) && real.move_over(from, to);
  };
  fs.sync_directory = [note, real](const std::string& directory) {
    return !note("sync_directory", directory) && real.sync_directory(directory);
  };
  fs.remove = [note, real](const std::string& name) { return !note("remove", name) && real.remove(name); };
  return fs;
}

// The temporary file reaches the disk before it is renamed over the output,
// and the rename reaches it after. The caller hears that the archive is no
// longer needed once its last byte is written, before the waits for the disk.
TEST(WriteWadTest, TemporaryFileIsOnTheDiskBeforeTheRenameAndTheRenameAfter) {
  const std::string path = WriteTempFile({'o', 'l', 'd'}, "out.wad");
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  const std::string temporary = dir + ".kelnor-" + std::to_string(getpid()) + "-0.tmp";
  std::vector<std::string> calls;
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = RunCaptured([&] {
    WriteWad(archive, path.c_str(), Recorded(calls), [&] {
      calls.push_back("written");
      archive = Archive();
    });
  });
  EXPECT_EQ(run.status, -1) << run.err;
  EXPECT_EQ(calls, (std::vector<std::string>{"create_new " + temporary, "write", "written", "sync_file", "close",
                                             "move_over " + temporary + " " + path, "sync_directory " + dir}));
  EXPECT_EQ(ReadFileBytes(path), kNewArchive);
}

// A failure at any step after the writes leaves the old archive and no
// temporary file; once the rename is done the archive is in place, and a
// folder that cannot be flushed fails nothing.
TEST(WriteWadTest, FailureAfterTheWritesRemovesTheTemporaryFile) {
  struct Case {
    const char* failing;
    int error;
    const char* reason;  ///< "" when the run succeeds
  };
  const Case cases[] = {
      {"sync_file", EIO, "Input/output error"},
      {"close", ENOSPC, "No space left on device"},
      {"move_over", EXDEV, "Invalid cross-device link"},
      {"sync_directory", EIO, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    const std::string path = WriteTempFile({'o', 'l', 'd'}, "out.wad");
    std::vector<std::string> calls;
    Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
    CapturedRun run = RunCaptured([&] { WriteWad(archive, path.c_str(), Recorded(calls, c.failing, c.error)); });
    EXPECT_EQ(FilesIn(path.substr(0, path.rfind('/'))), std::vector<std::string>{"out.wad"});
    if (*c.reason == '\0') {
      EXPECT_EQ(run.status, -1);
      EXPECT_EQ(ReadFileBytes(path), kNewArchive);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Could not write output PWAD file " + path + ": " + c.reason + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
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

TEST(WriteWadTest, ReplacedFileKeepsItsPermissionBits) {
  std::vector<mode_t> modes = {0640, 0600, 0755};
  if (geteuid() == 0) modes.push_back(0444);  // root may write any file; anyone else is refused one
  for (mode_t mode : modes) {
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

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// How a child process ended and what it wrote to standard error.
struct ChildRun {
  int status = -1;  ///< exit status, -1 when ended by a signal
  int signal = 0;   ///< the signal that ended it
  std::string err;
};

// Runs code in a child process, as the user nobody when the test runs as
// root (root may write any file), with the exit routine ending the child.
ChildRun RunInChild(const std::function<void()>& code, bool as_nobody = false) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    dup2(pipe_ends[1], 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (as_nobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0)) {
      _exit(99);
    }
    exit_routine = [](int status) { _exit(status); };
    try {
      code();
    } catch (...) {
      _exit(98);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  ChildRun run;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
  return run;
}

// An archive that the user may not write is refused, named directly or
// through a link, while a writable one in the same open folder is replaced:
// the folder is no reason for the refusal.
TEST(WriteWadTest, ReadOnlyOutputIsNotReplaced) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const char* name : {"kept.wad", "open.wad"}) {
    WriteText(dir + "/" + name, "old");
    ASSERT_EQ(chmod((dir + "/" + name).c_str(), std::string(name) == "kept.wad" ? 0444 : 0666), 0);
  }
  ASSERT_EQ(symlink("kept.wad", (dir + "/link.wad").c_str()), 0);
  for (const char* name : {"kept.wad", "link.wad"}) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    ChildRun run = RunInChild(
        [&] {
          Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
          WriteWad(archive, path.c_str());
        },
        true);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error: Could not open output PWAD file " + path + ": Permission denied\n");
    EXPECT_EQ(ReadFileBytes(dir + "/kept.wad"), old);
    EXPECT_EQ(PermissionBits(dir + "/kept.wad"), 0444u);
  }
  const std::string open_path = dir + "/open.wad";
  ChildRun run = RunInChild(
      [&] {
        Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
        WriteWad(archive, open_path.c_str());
      },
      true);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(open_path), kNewArchive);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"kept.wad", "link.wad", "open.wad"}));
}

// A FIFO is written into as it stands: the reader gets the archive and the
// FIFO stays a FIFO, with no temporary file and no rename.
TEST(WriteWadTest, FifoIsWrittenIntoAsItStands) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/pipe";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The read end, open before the writer comes; the archive fits the pipe's buffer.
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::vector<std::string> calls;
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = RunCaptured([&] { WriteWad(archive, path.c_str(), Recorded(calls)); });
  EXPECT_EQ(run.status, -1) << run.err;
  EXPECT_EQ(run.out, "\nSaved WAD as " + path + "\n");
  EXPECT_EQ(calls, (std::vector<std::string>{"open_existing " + path, "write", "close"}));
  std::vector<uint8_t> received(100);
  const ssize_t got = read(reader, received.data(), received.size());
  close(reader);
  received.resize(got > 0 ? static_cast<size_t>(got) : 0);
  EXPECT_EQ(received, kNewArchive);
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"pipe"});
}

// A socket is connected to: the program listening on it gets the archive.
TEST(WriteWadTest, SocketIsWrittenIntoAsItStands) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/socket";
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // The connection waits in the backlog and the archive in its buffer until accepted.
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = Write(archive, path);
  EXPECT_EQ(run.status, -1) << run.err;
  const int connection = accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  std::vector<uint8_t> received(100);
  const ssize_t got = read(connection, received.data(), received.size());
  received.resize(got > 0 ? static_cast<size_t>(got) : 0);
  close(connection);
  close(listener);
  EXPECT_EQ(received, kNewArchive);
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"socket"});
}

// A character device made in the test's folder (the system's null device
// under another name) is written into and stays the device it was.
TEST(WriteWadTest, DeviceNodeIsWrittenIntoAsItStands) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/null";
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node in " << dir << " (" << std::strerror(errno) << "; it needs root)";
  }
  const int probe = open(path.c_str(), O_WRONLY);
  if (probe < 0) {
    GTEST_SKIP() << "cannot open a device node in " << dir << " (" << std::strerror(errno) << "; a nodev file system?)";
  }
  close(probe);
  Archive archive = MakeArchive("PWAD", {Lump("DATA", std::vector<uint8_t>(5000, 1))});
  CapturedRun run = Write(archive, path);
  EXPECT_EQ(run.status, -1) << run.err;
  EXPECT_EQ(run.out, "\nSaved WAD as " + path + "\n");
  struct stat info;
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"null"});
}

TEST(WriteWadTest, LoopOfSymbolicLinksIsAFailedOpen) {
  const std::string dir = MakeTempDir();
  ASSERT_EQ(symlink("b.wad", (dir + "/a.wad").c_str()), 0);
  ASSERT_EQ(symlink("a.wad", (dir + "/b.wad").c_str()), 0);
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  CapturedRun run = Write(archive, dir + "/a.wad");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error: Could not open output PWAD file " + dir + "/a.wad: Too many levels of symbolic links\n");
  EXPECT_EQ(LinkText(dir + "/a.wad"), "b.wad");
  EXPECT_EQ(LinkText(dir + "/b.wad"), "a.wad");
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"a.wad", "b.wad"}));
}

// Root rebuilding a user's archive gives it back to its owner and group,
// with its bits (set-user-ID included, which a change of owner would clear).
TEST(WriteWadTest, RootKeepsTheOwnerAndGroupOfAReplacedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  for (mode_t mode : {0600, 04750}) {
    const std::string path = WriteTempFile({'o', 'l', 'd'}, "out.wad");
    ASSERT_EQ(chown(path.c_str(), kNobody, kNoGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
    EXPECT_EQ(Write(archive, path).status, -1);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNoGroup);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(ReadFileBytes(path), kNewArchive);
  }
}

// A hard-linked output is replaced under its own name; the other name keeps
// the old archive (writing into the shared file would put it at risk).
TEST(WriteWadTest, HardLinkedOutputIsReplacedUnderItsOwnNameOnly) {
  const std::string path = WriteTempFile({'o', 'l', 'd'}, "out.wad");
  const std::string other = path.substr(0, path.rfind('/')) + "/other.wad";
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  Archive archive = MakeArchive("PWAD", {Lump("DATA", {1})});
  EXPECT_EQ(Write(archive, path).status, -1);
  EXPECT_EQ(ReadFileBytes(path), kNewArchive);
  EXPECT_EQ(ReadFileBytes(other), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// A signal that ends the run while the archive is written takes the
// temporary file with it and ends the process as it would have; a signal
// the process ignores (nohup) stays ignored and the archive is finished.
TEST(WriteWadTest, EndingSignalDuringTheWriteRemovesTheTemporaryFile) {
  struct Case {
    int signal_number;
    bool ignored;
  };
  for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGHUP, true}}) {
    SCOPED_TRACE(strsignal(c.signal_number) + std::string(c.ignored ? ", ignored" : ""));
    const std::string path = WriteTempFile({'o', 'l', 'd'}, "out.wad");
    ChildRun run = RunInChild([&] {
      if (c.ignored) std::signal(c.signal_number, SIG_IGN);
      FileSystem fs = NativeFileSystem();
      fs.write = [&, real = fs.write](std::FILE* file, const void* bytes, size_t size) {
        const size_t written = real(file, bytes, size);
        raise(c.signal_number);
        return written;
      };
      Archive archive = MakeArchive("PWAD", {Lump("DATA", {1}), Lump("MORE", {2})});
      WriteWad(archive, path.c_str(), fs);
      // The handling from before the write is back.
      struct sigaction now;
      sigaction(c.signal_number, nullptr, &now);
      if (now.sa_handler != SIG_IGN) _exit(3);
    });
    EXPECT_EQ(FilesIn(path.substr(0, path.rfind('/'))), std::vector<std::string>{"out.wad"});
    if (c.ignored) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(ReadFileBytes(path).size(), 12u + 2 + 32);
    } else {
      EXPECT_EQ(run.signal, c.signal_number) << run.status << " " << run.err;
      EXPECT_EQ(ReadFileBytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
  }
}

}  // namespace
