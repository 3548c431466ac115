// Whole runs pinned to recorded results: the output archive, standard output
// and standard error of each run must hash to the values taken from the first,
// straightforward builder. Any faster builder has to produce the very same
// bytes, messages and spinner characters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "common/run_program.h"
#include "common/sha256.h"
#include "common/wad_builder.h"

namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

// Where the freedoom archives are; KELNOR_FREEDOOM_DIR names another place.
std::string ArchiveDir() {
  const char* dir = std::getenv("KELNOR_FREEDOOM_DIR");
  return dir != nullptr ? std::string(dir) + "/" : "/usr/share/games/doom/";
}

// The inputs the values were recorded from. A different freedoom release or a
// changed map generator changes the outputs without any fault of the builder.
struct Input {
  const char* name;       ///< freedoom archive, or generator shape
  bool generated;
  const char* digest;     ///< of the input archive
};

const Input kInputs[] = {
    {"freedoom1.wad", false, "84c3a912f2973892a8025d09d65f5053b1ee2304968a5a172526d683a185b885"},
    {"freedoom2.wad", false, "c72de2af7e2d0c17f6213e751a167e2f1913278aaf37ae6957854fe3cd6588ca"},
    {"rooms", true, "3a3981e1cfe50ad9d22798fe222552b40ed5460dbd995c4e698b32f2d8c1fe7e"},
    {"turned", true, "6c085a06a159e4d88194162ddc5b45de6c3b7c6ee9073c2cefb1d13f9c903692"},
    {"tiled", true, "7b36681670e664c7ebf7b57d4be3aad5a3a4efd81ba9c8002e68dc461d36a5b6"},
};

struct GoldenCase {
  const char* input;                 ///< a name of kInputs
  std::vector<std::string> options;
  bool spinner;                      ///< run without -noprog, so standard error holds the spinner
  bool heavy;                        ///< left to the Release build
  const char* wad_digest;
  const char* out_digest;
  const char* err_digest;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.input;
  for (const std::string& option : c.options) *os << ' ' << option;
}

const Input* FindInput(const std::string& name) {
  for (const Input& input : kInputs) {
    if (name == input.name) return &input;
  }
  return nullptr;
}

// Puts the input archive into dir, made or linked to the installed one, and
// returns its name there. The run is started in dir and names only that
// name, so that no message depends on where the archive or the test lives.
std::string PrepareInput(const Input& input, const std::string& dir) {
  if (input.generated) {
    const std::string name = std::string(input.name) + ".wad";
    ProgramResult made = RunProgram(BinaryDirectory() + "/kelnor-mapgen",
                                    {"--seed", "3", "--lines", "4000", "--shape", input.name, "-o", dir + "/" + name});
    EXPECT_EQ(made.status, 0) << made.err;
    return name;
  }
  const std::string path = ArchiveDir() + input.name;
  if (!FileExists(path)) {
    const std::string command = std::string(KELNOR_SOURCE_DIR) + "/tools/install-deps";
    if (std::system(command.c_str()) != 0) return "";
  }
  if (!FileExists(path) || symlink(path.c_str(), (dir + "/" + input.name).c_str()) != 0) return "";
  return input.name;
}

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, SameBytesAsRecorded) {
  const GoldenCase& c = GetParam();
#ifdef KELNOR_SANITIZED
  if (c.heavy) GTEST_SKIP() << "whole-archive run left to the Release build";
#endif
  const Input* input = FindInput(c.input);
  ASSERT_NE(input, nullptr);
  const std::string dir = MakeTempDir();
  const std::string input_path = PrepareInput(*input, dir);
  ASSERT_FALSE(input_path.empty()) << c.input << " is not installed and could not be installed";
  const std::string input_full = dir + "/" + input_path;
  ASSERT_EQ(Sha256Hex(ReadFileBytes(input_full)), input->digest)
      << c.input << " is not the input the values were recorded from";

  std::vector<std::string> args;
  if (!c.spinner) args.push_back("-noprog");
  args.insert(args.end(), {input_path, "-o", "out.wad"});
  args.insert(args.end(), c.options.begin(), c.options.end());
  const ProgramResult run = RunKelnorBinary(args, dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Sha256Hex(ReadFileBytes(dir + "/out.wad")), c.wad_digest) << "output archive";
  EXPECT_EQ(Sha256Hex(run.out), c.out_digest) << "standard output";
  EXPECT_EQ(Sha256Hex(run.err), c.err_digest) << "standard error";
  std::remove((dir + "/out.wad").c_str());
  std::remove(input_full.c_str());
  std::remove(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, Golden,
    testing::Values(
        GoldenCase{"freedoom1.wad", {}, false, false,
                   "eb26849d5fd8d056d9f7a3e552170c941144858ccc053bd0c69e93db3465798d",
                   "9c0e49fd5caf51f0781da8220caa646b3130eba221295ff64ee4cbeadac96994",
                   "e155f89a1655578eae979010839e3d23a7b86651b07c5f818d31de6c0d44a0bb"},
        GoldenCase{"freedoom2.wad", {}, true, false,
                   "649161cde1656fe5f171d991060abf0137abc08b2e9f0a7836a69d7fb9d013a5",
                   "b5c978d6c35658e8428d3d2c4e7fddc0941cf8197b5ad2eb4c68a1886c50c0f6",
                   "b7b1f41280dc1542ee9105ef8504c5166a75ead8ba67cb791347d70980e46ea9"},
        GoldenCase{"freedoom1.wad", {"-vp"}, false, true,
                   "a7dafabaa8630a92cb75951fdeada3f74e7b1dbc98eb3fab32ea2aab8592987a",
                   "66ffd61073ef931a6c8d6cb92646016b3842d96e04b34afd9e2640edbb412612",
                   "e155f89a1655578eae979010839e3d23a7b86651b07c5f818d31de6c0d44a0bb"},
        GoldenCase{"freedoom2.wad", {"-vp"}, false, true,
                   "4c11ca13bf95fd50117d269d729dc13d0be05de8e55714c0d99d0818fc9393ad",
                   "96b0b34ad3327a25c1f24e4132c47db85a341f7cba455ec408edd8178274b4ac",
                   "68f7f7f18e5ad8332b78cac29e4d7c37b92fa1b044eb236b89f7161181fb7f7e"},
        GoldenCase{"freedoom1.wad", {"-vpwarn", "-vpmark"}, false, true,
                   "e0972e41f6fb386689cb45ff36e136b96456e8e1d1b5b770557fc644f3d9314d",
                   "cf39215cbb6afc3e7f524e23aefae9442393751794896dba528b26fef2e341b4",
                   "e155f89a1655578eae979010839e3d23a7b86651b07c5f818d31de6c0d44a0bb"},
        GoldenCase{"freedoom2.wad", {"-vpwarn", "-vpmark"}, false, true,
                   "3fee0d8ca273e7d772fb17ab6da32de5f2d731942c997e32505f1e51a76bd32c",
                   "b777782f848f6764c4c564bd0e72e7fc16b789b7a3d934962c57a57e9d5d1914",
                   "68f7f7f18e5ad8332b78cac29e4d7c37b92fa1b044eb236b89f7161181fb7f7e"},
        GoldenCase{"rooms", {}, true, false,
                   "9d18ff8f85b308a36fc299099bedc4d8f5c9b7334d1d8541eb35be19ee173520",
                   "7bd027272fb6ca401108b7a254c29301a9f995f3a6bfcabc004a98071e578763",
                   "37950b76fe86323aad5e151dd27794ae5d35bbd59d34f410d472b1a0b016a55f"},
        GoldenCase{"rooms", {"-vp"}, true, false,
                   "3a353c4f6b28d2a0ee4fc84195b33e737b0df751e99489aad87be31be47b1396",
                   "2546b4a615abf448c2226af6dd9e7d434896c277da44e75b0c1513192c545a63",
                   "2bf64a1edc5950a8df64c131b771797b09809be17f54cff0f5410889199f8061"},
        GoldenCase{"rooms", {"-vpwarn", "-vpmark"}, true, false,
                   "9d18ff8f85b308a36fc299099bedc4d8f5c9b7334d1d8541eb35be19ee173520",
                   "7b796e327223129debb6be173f7c92d8b7178286784399bd44b9fd4e46b0717b",
                   "eaa34418eb5c3113244d4be9e84ac1778e4e258decfe6030e9715fdc3e8f2cd5"},
        GoldenCase{"turned", {}, true, false,
                   "d09b11f367c634eb560e0e954e386b4827545cefd84c4cf08ffd5cb85bf2eac6",
                   "5ace56adbc5554c46658eead024ce503909085aab760896fe9b7c1cbbaff3f0e",
                   "38a5ea7f834574ef4b0188e06501c0e2ef78142577f30f3380a15ce21dffcfbd"},
        GoldenCase{"turned", {"-vp"}, true, false,
                   "20f4bb9d8da08d8ebf2f33460b414bf30376bd809f98de3765ea2b05e08e36bf",
                   "4a0522e6ac6f26bcc7f17983e270791cb47b0febb64f0c4194bb1695922e1d2f",
                   "1c61825a6c5c2e0de912872cf5de21c87e7dddf99edc101f93e969b729b244e4"},
        GoldenCase{"turned", {"-vpwarn", "-vpmark"}, true, false,
                   "d09b11f367c634eb560e0e954e386b4827545cefd84c4cf08ffd5cb85bf2eac6",
                   "d8c92a0832f5cbb5f37556458ea3126495a66c644297f62a463d6f112d0c2c20",
                   "6d8d26d91da6ccc603a723f68795df10df4a03439cf54b22db1094e4cb73f61f"},
        GoldenCase{"tiled", {}, true, false,
                   "d7615d0ac06f14b4af5e2503d2195933abef291acebae6f262041a4cd470d7ae",
                   "6721320f3e3ff51260cb4824b48a58b163f05567ad91ba216cc1ac6463fa6958",
                   "e48995e4ef33fffc113955556916bed881b5414792135424b8bc9e6be854d109"},
        GoldenCase{"tiled", {"-vp"}, true, false,
                   "8ed166e2e8b5910325143904d14ca7cbb6434e9661dd1abc77c0579c46c403f8",
                   "1295818bbdd31a095d5c29bd56c807a91e3bf6d1078537f6a48578ff9fa5ddc8",
                   "2f435ddd7a7fa671a41a5b680f03a31d874041f0e7653799adf4e12e5eb9be18"},
        GoldenCase{"tiled", {"-vpwarn", "-vpmark"}, true, false,
                   "d7615d0ac06f14b4af5e2503d2195933abef291acebae6f262041a4cd470d7ae",
                   "7cd8669df7361454301f4bc34192ecb6597564fa06424a2a68fe6a961d3fa768",
                   "5975f201d53f601d226affe009ab978549b122204682ed8315ca632be80c8c2a"}),
    [](const testing::TestParamInfo<GoldenCase>& info) {
      std::string name = info.param.input;
      name = name.substr(0, name.find('.'));
      for (const std::string& option : info.param.options) name.append("_").append(option, 1);
      return name;
    });

}  // namespace
