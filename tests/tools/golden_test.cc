// Whole runs pinned to recorded results: the output archive, standard output
// and standard error of each run must hash to the recorded values, which
// change only when the output is meant to change. Any faster or threaded
// build has to produce the very same bytes, messages and spinner characters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "common/run_program.h"
#include "common/sha256.h"
#include "common/wad_builder.h"
#include "version.h"

namespace {

// Every golden comparison rests on Sha256Hex, so the helper is checked first against digests known
// from outside this program. If this test fails, a mismatch in the golden runs says nothing about
// the builder.
TEST(Sha256, KnownDigests) {
  struct Case {
    // A std::string and not a C string, because the last row builds its 1000 bytes at run time.
    std::string message;
    const char* digest;
  };
  // The lengths exercise the padding, which adds one marker byte and an 8-byte length and rounds
  // up to 64-byte blocks. 3 + 9 = 12 bytes fit one block; 56 + 9 = 65 spill into a second; 1000
  // bytes fill 15 blocks and leave 40, and 40 + 9 = 49 still fit the sixteenth.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  // The size is enough to tell which row failed, as the four messages have the lengths 0, 3, 56
  // and 1000.
  for (const Case& c : cases) EXPECT_EQ(Sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

// Where the freedoom archives are; KELNOR_FREEDOOM_DIR names another place.
std::string ArchiveDir() {
  // getenv gives null when the variable is unset, which selects the default directory. A variable
  // that is set but empty is not null and yields "/".
  const char* dir = std::getenv("KELNOR_FREEDOOM_DIR");
  // Both results end in a slash, since PrepareInput appends the bare file name to them. A second
  // slash, from a variable that already ends in one, does not change the path.
  return dir != nullptr ? std::string(dir) + "/" : "/usr/share/games/doom/";
}

// The inputs the values were recorded from. A different freedoom release or a
// changed map generator changes the outputs without any fault of the builder.
struct Input {
  // Also the key that a GoldenCase uses to refer to this row, so it has to be unique. For a
  // generated map PrepareInput adds ".wad" to it; for an archive it already is the file name.
  const char* name;    ///< freedoom archive, or generated map
  // Whether this is null is what decides between generating and linking in PrepareInput. It is
  // separate from the name because two rows can share a shape: "rooms" and "rooms32k" are both of
  // shape "rooms" and differ in their number of lines.
  const char* shape;   ///< the generator's shape; none for an archive
  // Read only when shape is set; the archive rows hold 0 here.
  int lines;           ///< the generator's number of lines
  // Compared before the program is started, so that a changed input is reported as such and not as
  // three wrong output digests.
  const char* digest;  ///< of the input archive
};

// A new generated row needs the digest of the map made with the seed that PrepareInput passes.
// Changing the seed, the line count or the shape of a row changes its input, and so calls for new
// digests here and in the cases that use it.
const Input kInputs[] = {
    {"freedoom1.wad", nullptr, 0, "84c3a912f2973892a8025d09d65f5053b1ee2304968a5a172526d683a185b885"},
    {"freedoom2.wad", nullptr, 0, "c72de2af7e2d0c17f6213e751a167e2f1913278aaf37ae6957854fe3cd6588ca"},
    {"rooms", "rooms", 4000, "3a3981e1cfe50ad9d22798fe222552b40ed5460dbd995c4e698b32f2d8c1fe7e"},
    {"turned", "turned", 4000, "6c085a06a159e4d88194162ddc5b45de6c3b7c6ee9073c2cefb1d13f9c903692"},
    {"tiled", "tiled", 4000, "7b36681670e664c7ebf7b57d4be3aad5a3a4efd81ba9c8002e68dc461d36a5b6"},
    // Large single maps, whose subtrees are built on several threads at once.
    {"rooms32k", "rooms", 32000, "0618f88fc6d3b57eafccd1c0063186849274536e809f608b64508cd33be6f26e"},
    {"turned32k", "turned", 32000, "c5027065a131fd272e043e90a3a6266947c43591b3d26e3990d1c979ae826f2a"},
    {"tiled32k", "tiled", 32000, "1ba65a717947afa6547fdc3540537fef6d1cd038b3815054a5da0117fa597396"},
};

// One command line with its three expected digests. The thread count is deliberately not a member:
// it is combined with each case later, so one set of digests has to hold for all thread counts.
struct GoldenCase {
  const char* input;  ///< a name of kInputs
  // Passed on in this order, after the input and output names. They also become part of the test's
  // name, where the first character of each is dropped as its dash.
  std::vector<std::string> options;
  // With -noprog the recorded standard error does not vary with the options used here: the three
  // freedoom1.wad cases share one err_digest, and so do the two freedoom2.wad cases that run
  // without the spinner.
  bool spinner;  ///< run without -noprog, so standard error holds the spinner
  // Has an effect only where KELNOR_SANITIZED is defined; there the test is reported as skipped.
  // In other builds a heavy case runs like the rest.
  bool heavy;    ///< left to the Release build
  // Of the file out.wad as written. For rooms, turned and tiled the value is the same with no
  // options and with -vpwarn -vpmark, so for these maps those two options must leave the archive
  // unchanged while the messages differ.
  const char* wad_digest;
  // Of standard output after AsRecorded has put back the banner's version, not of the raw text. A
  // newly recorded value has to be taken the same way.
  const char* out_digest;
  // Of standard error exactly as captured, with no replacement made in it.
  const char* err_digest;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.input;
  // Gives for example "freedoom1.wad -vpwarn -vpmark". GoogleTest finds this function by
  // argument-dependent lookup, so it has to stay in the namespace of GoldenCase.
  for (const std::string& option : c.options) *os << ' ' << option;
}

// The standard output digests were taken with the banner of version 1.0.0;
// the banner's version is put back to that before hashing, so that a new
// version number leaves them as they are.
std::string AsRecorded(std::string out) {
  // Adjacent literals are joined by the compiler, so KELNOR_VERSION has to be a string literal.
  // The closing colon makes the match cover the whole version number and not just the beginning of
  // a longer one.
  const std::string banner = "KELNOR " KELNOR_VERSION ":";
  const size_t at = out.find(banner);
  // Only the first occurrence is replaced. If the banner is not found, the text goes on unchanged
  // and its digest then shows the difference. With version 1.0.0 itself the replacement puts back
  // the same text.
  if (at != std::string::npos) out.replace(at, banner.size(), "KELNOR 1.0.0:");
  return out;
}

const Input* FindInput(const std::string& name) {
  // The loop variable must be a reference: the address returned is that of the table's own
  // element, which lives as long as the program. A copy would leave the caller with a dangling
  // pointer.
  for (const Input& input : kInputs) {
    // One side is a std::string, so this compares characters and not pointers.
    if (name == input.name) return &input;
  }
  // Reached when a case names an input that the table lacks; the test stops on the null pointer
  // before using it.
  return nullptr;
}

// Puts the input archive into dir, made or linked to the installed one, and
// returns its name there. The run is started in dir and names only that
// name, so that no message depends on where the archive or the test lives.
std::string PrepareInput(const Input& input, const std::string& dir) {
  // Generated maps are made afresh for each test, directly in dir. They need no installed files
  // and take none of the steps below.
  if (input.shape != nullptr) {
    const std::string name = std::string(input.name) + ".wad";
    // The seed is fixed, so the generator is expected to give the same bytes each time; the digest
    // check in the test holds it to that. The output path includes dir because, unlike the run
    // under test, this one is given no directory to start in.
    ProgramResult made = RunProgram(
        BinaryDirectory() + "/kelnor-mapgen",
        {"--seed", "3", "--lines", std::to_string(input.lines), "--shape", input.shape, "-o", dir + "/" + name});
    // An EXPECT, since GoogleTest's ASSERT macros need a function that returns void. After a
    // failure the name is still returned, and the test's own digest check decides whether to go
    // on.
    EXPECT_EQ(made.status, 0) << made.err;
    return name;
  }
  // This becomes the text of the symbolic link, which the system resolves from the link's
  // directory and not from the test's. KELNOR_FREEDOOM_DIR therefore has to be an absolute path.
  const std::string path = ArchiveDir() + input.name;
  // The install script runs only when the archive is absent, so a prepared machine does not start
  // it. A script that fails gives the empty name, which the test reports as a missing
  // installation.
  if (!FileExists(path)) {
    const std::string command = std::string(KELNOR_SOURCE_DIR) + "/tools/install-deps";
    if (std::system(command.c_str()) != 0) return "";
  }
  // The file is looked for again because a successful script does not prove that the archive is in
  // the directory asked for, for instance when KELNOR_FREEDOOM_DIR names another place. symlink
  // itself would not notice, as it also creates links to targets that do not exist.
  if (!FileExists(path) || symlink(path.c_str(), (dir + "/" + input.name).c_str()) != 0) return "";
  return input.name;
}

// Every case runs with KELNOR_THREADS=1, 2 and 3, and with the variable unset
// (one thread per hardware thread): the thread count must not change a byte.
const char* const kThreadCounts[] = {"1", "2", "3", ""};

// The fixture holds no state; it only fixes the parameter type, a pair of case and thread count.
// The generator and the naming function in the instantiation below have to use the same tuple
// type.
class Golden : public testing::TestWithParam<std::tuple<GoldenCase, const char*>> {};

// Checks the input first, then runs the program once and compares its three outputs. Problems with
// the input end the test through ASSERT, while the checks on the run are EXPECTs, so one run
// reports each digest that differs and still reaches the clean-up.
TEST_P(Golden, SameBytesAsRecorded) {
  const GoldenCase& c = std::get<0>(GetParam());
  // Copied into a std::string so that the empty entry, which stands for an unset variable, can be
  // tested with empty() and the others joined to the assignment below.
  const std::string threads = std::get<1>(GetParam());
#ifdef KELNOR_SANITIZED
  // Comes before a directory is made or an input prepared, so a skipped case costs next to nothing
  // and leaves no files.
  if (c.heavy) GTEST_SKIP() << "whole-archive run left to the Release build";
#endif
  // A null result means a misspelt name in the case list, not a missing file.
  const Input* input = FindInput(c.input);
  ASSERT_NE(input, nullptr);
  const std::string dir = MakeTempDir();
  const std::string input_path = PrepareInput(*input, dir);
  ASSERT_FALSE(input_path.empty()) << c.input << " is not installed and could not be installed";
  // The test itself does not change into dir, so it needs the full path to read and remove the
  // input; the program gets the bare name.
  const std::string input_full = dir + "/" + input_path;
  // Reading follows the link, so for an archive this hashes the installed file and not the link.
  ASSERT_EQ(Sha256Hex(ReadFileBytes(input_full)), input->digest)
      << c.input << " is not the input the values were recorded from";

  std::vector<std::string> args;
  // The variable is set through env, so the test's own environment stays untouched. For the
  // default case it has to be removed explicitly: otherwise a KELNOR_THREADS set in the shell that
  // started the tests would be inherited, and the default thread count would go untested.
  if (threads.empty()) {
    args = {"-u", "KELNOR_THREADS", KELNOR_BINARY};
  } else {
    // For threads "2" the command becomes env KELNOR_THREADS=2 followed by the program. env takes
    // assignments only in front of the program's name.
    args = {"KELNOR_THREADS=" + threads, KELNOR_BINARY};
  }
  // Has to follow the program's name in args; in front of it, env would take -noprog for an option
  // of its own.
  if (!c.spinner) args.push_back("-noprog");
  // Both names are relative to dir, so messages that repeat them read the same in each run,
  // whatever the temporary directory is called.
  args.insert(args.end(), {input_path, "-o", "out.wad"});
  args.insert(args.end(), c.options.begin(), c.options.end());
  // env replaces itself with the program, so the status and both streams are those of the program.
  const ProgramResult run = RunProgram("/usr/bin/env", args, dir);
  // On failure the message holds both streams in clear text, which the digests below cannot show.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Sha256Hex(ReadFileBytes(dir + "/out.wad")), c.wad_digest) << "output archive";
  EXPECT_EQ(Sha256Hex(AsRecorded(run.out)), c.out_digest) << "standard output";
  EXPECT_EQ(Sha256Hex(run.err), c.err_digest) << "standard error";
  // The directory goes last, because remove deletes a directory only when it is empty. For an
  // archive, removing input_full deletes the link and leaves the installed file alone.
  std::remove((dir + "/out.wad").c_str());
  std::remove(input_full.c_str());
  std::remove(dir.c_str());
}

// Combine pairs each of the 21 cases with each of the 4 thread counts, which makes 84 tests. The 7
// heavy cases account for 28 of them.
INSTANTIATE_TEST_SUITE_P(
    Recorded, Golden,
    testing::Combine(testing::Values(GoldenCase{"freedoom1.wad",
                                                {},
                                                false,
                                                false,
                                                "29cde45ba42b0cb0c698691d5617a0725e872012b1987c154c1d0cd3f80fe0c2",
                                                "375c2411b8f75ab439c845a0cbec9d78990435a4a337f049abe60d55268b4262",
                                                "e155f89a1655578eae979010839e3d23a7b86651b07c5f818d31de6c0d44a0bb"},
                                     GoldenCase{"freedoom2.wad",
                                                {},
                                                true,
                                                false,
                                                "1b4941be066423673afc5381543ffb1f0527a97e4eb6a4cc44174095e1a20582",
                                                "aa8ec3efd9e27a79c3da92e24871f86887f441d42a40115d0de0de35efe059b4",
                                                "bb9e1943c1c37642193d9e0dd426f9df96e8c6c692c992d9975b77c5817fa7e2"},
                                     GoldenCase{"freedoom1.wad",
                                                {"-vp"},
                                                false,
                                                true,
                                                "e0054ba179c0fe63fdc6ca999a6973a1cb7ed923b94cf3042f58389c9f5f44f4",
                                                "7735a5bf1781cdc5bfc041136766004992c2695cee39875850b1ec54897f27a0",
                                                "e155f89a1655578eae979010839e3d23a7b86651b07c5f818d31de6c0d44a0bb"},
                                     GoldenCase{"freedoom2.wad",
                                                {"-vp"},
                                                false,
                                                true,
                                                "74dc0b278fdf278bab08d12dcf87fc0710e19aef64ed56a72714f307359e2cc7",
                                                "5600b2579693154347eafee63686d96ed94a405aae9142a2dfa7528af78200e6",
                                                "68f7f7f18e5ad8332b78cac29e4d7c37b92fa1b044eb236b89f7161181fb7f7e"},
                                     GoldenCase{"freedoom1.wad",
                                                {"-vpwarn", "-vpmark"},
                                                false,
                                                true,
                                                "1643cdf0a352e59b7e2ed2f5c16ebcfdb9475293b253387da200f2138f85d4e1",
                                                "52b04bf28ecb187e6ae2f6bfe4769789af19fb445c20e6d166c5caaa037cd5d2",
                                                "e155f89a1655578eae979010839e3d23a7b86651b07c5f818d31de6c0d44a0bb"},
                                     GoldenCase{"freedoom2.wad",
                                                {"-vpwarn", "-vpmark"},
                                                false,
                                                true,
                                                "317e014e02f839fbebda893b0540e3704a747c60081d99d80093d6a75ffbaf77",
                                                "5791ec654d75cfe6ef5c17f3cfd856716a75052d7b4630541e2af6d0f0aad762",
                                                "68f7f7f18e5ad8332b78cac29e4d7c37b92fa1b044eb236b89f7161181fb7f7e"},
                                     GoldenCase{"rooms",
                                                {},
                                                true,
                                                false,
                                                "1b5f32e60ca2284bd1d59daf11e20580d4cb2dc8437da9a8edbcceab6da1d5b5",
                                                "33f29d529f22dabd34bfa4226a05eae22c8d884935d6e7c1b6808caeecde0ac5",
                                                "23c5e21e16080d202273e905e073cbcec14503553499abd52bfbc1bdbc206056"},
                                     GoldenCase{"rooms",
                                                {"-vp"},
                                                true,
                                                false,
                                                "9fef62940014e811fa31d9a2cc8a81da51a0e7c14bf8dcc2a07ebcaa38a2fc41",
                                                "6a2bc005673058e3aa4ca54de2a9b823bf21caf632f73aab26abfb287c43470a",
                                                "26cac15235e0637f815ccfee006dbffe64fb90530b2ca69d45bb50b21983a9fd"},
                                     GoldenCase{"rooms",
                                                {"-vpwarn", "-vpmark"},
                                                true,
                                                false,
                                                "1b5f32e60ca2284bd1d59daf11e20580d4cb2dc8437da9a8edbcceab6da1d5b5",
                                                "8cec36ddd6b63df4e213a288f0e2bc1f6650aff650572778facd4cdcaceea904",
                                                "5c4312d536bdf2f0461e0614a7555b8ba87fbe5e3a1b5440bc67306e49a6ab14"},
                                     GoldenCase{"turned",
                                                {},
                                                true,
                                                false,
                                                "6cabb254e01d262491d36f93916a0d2f449808e18aeecc6d0e758b00bc799194",
                                                "bcc87530f531570ec84774f9ceb7d1fc63acf34f93b360c5960670055fe0fa9d",
                                                "2359816d7bfc2fe08c722a1a95787099739738c62bc908ed6799e35db7d10ba7"},
                                     GoldenCase{"turned",
                                                {"-vp"},
                                                true,
                                                false,
                                                "6c33fcfb07853f9a393f2206a53348a97573d6579bd238f722e73496750b5cdc",
                                                "ff8846c6f7080e125d8432523a5910091645cd3c82b0883d14a939bd6372a6a7",
                                                "d9bbbc2be799072979a0f6b45aa8d50e32317d91a4d147b036b628c171d9dc43"},
                                     GoldenCase{"turned",
                                                {"-vpwarn", "-vpmark"},
                                                true,
                                                false,
                                                "6cabb254e01d262491d36f93916a0d2f449808e18aeecc6d0e758b00bc799194",
                                                "381b2bd17173a6a4c787b32ffea103494b4449cc20aad0626c27abd8fa7dad91",
                                                "6d567348cb7291ecefa93ec81bdb4e62accf0baec7727c827a5933d68ee31378"},
                                     GoldenCase{"tiled",
                                                {},
                                                true,
                                                false,
                                                "4aa46343e5471f0e37bcbf76869d1962a1cd2e777a37f5d870ffb64faf107e38",
                                                "6721320f3e3ff51260cb4824b48a58b163f05567ad91ba216cc1ac6463fa6958",
                                                "e48995e4ef33fffc113955556916bed881b5414792135424b8bc9e6be854d109"},
                                     GoldenCase{"tiled",
                                                {"-vp"},
                                                true,
                                                false,
                                                "6bf7db51d8dc51526e3ceebdd809590394f367560939350da2b4d1a50c6a9783",
                                                "1295818bbdd31a095d5c29bd56c807a91e3bf6d1078537f6a48578ff9fa5ddc8",
                                                "2f435ddd7a7fa671a41a5b680f03a31d874041f0e7653799adf4e12e5eb9be18"},
                                     GoldenCase{"tiled",
                                                {"-vpwarn", "-vpmark"},
                                                true,
                                                false,
                                                "4aa46343e5471f0e37bcbf76869d1962a1cd2e777a37f5d870ffb64faf107e38",
                                                "7cd8669df7361454301f4bc34192ecb6597564fa06424a2a68fe6a961d3fa768",
                                                "5975f201d53f601d226affe009ab978549b122204682ed8315ca632be80c8c2a"},
                                     // The 32k maps have more than 32,768 segs or vertices: their standard
                                     // output carries the warning that the original engine misreads them.
                                     GoldenCase{"rooms32k",
                                                {},
                                                true,
                                                false,
                                                "5f906012ea5d89d7da32b943cd6f89c456b3445e042730847cd93ed603843739",
                                                "5f017d37d5539c625fc09f4102fe99f22936b96101eecb5cb3833dd23d7a8640",
                                                "435e3e99cb0e496f069b61da72686e5114ad6b94d55d0dcf4b1a04c0fd2109e7"},
                                     GoldenCase{"rooms32k",
                                                {"-vp"},
                                                true,
                                                true,
                                                "6713bd03a7df617fe079f791e8fb4ff79208da03641b59450eb777b2c25bf369",
                                                "2c7558910288575ccc9ece31fb5fe9a9a1a7e9c7ea90ca2712d7d66a7de377d6",
                                                "8c22ebe1ad4e3b8e033e28f9c9dbe32bfeb64145a3688ee5ecd72f54262121e4"},
                                     GoldenCase{"turned32k",
                                                {},
                                                true,
                                                false,
                                                "ca95432a2f4de5143fc076c83340e6242758e225ff18a22501fd4b6bb62f1697",
                                                "ed7697b1dcd73128b45d543986384ddb74d2223252a11c9174704d38d6999015",
                                                "13576cb9c0adc5d7a0a8c925d139e3719ab108846cb9387c12489d12f2d6b1f4"},
                                     GoldenCase{"turned32k",
                                                {"-vp"},
                                                true,
                                                true,
                                                "25597891d8c6f108345ed977c7cbdc3de7ee2aa0c0a54ee14d744224993a01c7",
                                                "335daa3f2306dc275cc04ebf730d42db23ec2b3553f679a249d8882a062fc2ee",
                                                "c5601a0ce9b51b8fb1de3c620fc0b3cd93b0c96cd6003dca7aab782c1dba99ba"},
                                     GoldenCase{"tiled32k",
                                                {},
                                                true,
                                                false,
                                                "797b9eb33910497d12f8cf896488682132d894ecf59e8a5226576cc4ca613592",
                                                "6fac4822a2dbf00c0b50e02bb00adfd25aa5de8af6d29e0fc004d5eea73939b4",
                                                "048130619f92916b1b08c025eec6ee773e0e05ea9e8954e0c5dd426f48a1a3d0"},
                                     GoldenCase{"tiled32k",
                                                {"-vp"},
                                                true,
                                                true,
                                                "3367407fbfd70a447dbb1978f61cfbb75b482c0ee1ee40660a02fd1dc63d2fd3",
                                                "992341b85e129ded0cf54aed4581d730996d1e97617ac64079ccfdef2e036839",
                                                "9ba0154d6d842ab1a0f8e08667d0cb2a2548a990c56abdcc72d212f5d39589f9"}),
                     testing::ValuesIn(kThreadCounts)),
    [](const testing::TestParamInfo<std::tuple<GoldenCase, const char*>>& info) {
      const GoldenCase& c = std::get<0>(info.param);
      const std::string threads = std::get<1>(info.param);
      std::string name = c.input;
      // GoogleTest allows only letters, digits and underscores in these names, so "freedoom1.wad"
      // is cut to "freedoom1". A name without a dot stays whole, as find then returns npos and
      // substr takes everything.
      name = name.substr(0, name.find('.'));
      // For a std::string argument the 1 is a starting position, so "-vp" adds "_vp" without the
      // dash. With a C string the same call would mean the first character only, and would add
      // just the dash.
      for (const std::string& option : c.options) name.append("_").append(option, 1);
      // Gives for example rooms_vpwarn_vpmark_threads2, or rooms_threadsDefault for the unset
      // variable. Input, options and thread count all have to be in the name, since GoogleTest
      // requires the names within one instantiation to be unique.
      return name + "_threads" + (threads.empty() ? "Default" : threads);
    });

}  // namespace
