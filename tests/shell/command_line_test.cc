#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "common/run_program.h"
#include "shell/shell.h"

namespace {

struct ExitCalled {
  int status;
};

[[noreturn]] void ThrowExit(int status) { throw ExitCalled{status}; }

// What the last accepted command line gave.
Options options;

// Parses a command line in-process; returns the exit status the parse would
// end with, or -1 when the line was accepted. What it printed goes to *out.
int Parse(const std::vector<std::string>& args, std::string* out = nullptr) {
  options = Options{};
  // The options point into the arguments, so they must outlive the parse.
  static std::vector<std::string> storage;
  storage = args;
  storage.insert(storage.begin(), "kelnor");
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  exit_routine = ThrowExit;
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    options = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  } catch (const ExitCalled& exit) {
    status = exit.status;
  }
  std::string printed = testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = printed;
  exit_routine = std::exit;
  return status;
}

struct AcceptedCase {
  std::vector<std::string> args;
  int32_t factor, thold, vp, vpwarn, vpmark, noreject, noprog;
  std::string input, output;
};

TEST(CommandLine, AcceptedLinesSetTheOptions) {
  const AcceptedCase cases[] = {
      {{"a.wad"}, 17, 128, 0, 0, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"a.wad", "b.wad"}, 17, 128, 0, 0, 0, 0, 0, "a.wad", "b.wad"},
      {{"-factor", "0x20", "a.wad"}, 32, 128, 0, 0, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"-factor", "010", "a.wad"}, 8, 128, 0, 0, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"-factor", "0", "a.wad"}, 0, 128, 0, 0, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"-factor", " 12", "a.wad"}, 12, 128, 0, 0, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"-factor", "99999999999", "a.wad"}, 2147483647, 128, 0, 0, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"-thold", "0", "a.wad"}, 17, 0, 0, 0, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"a.wad", "-o", "b.wad", "c.wad"}, 17, 128, 0, 0, 0, 0, 0, "a.wad", "c.wad"},
      {{"a.wad", "c.wad", "-o", "b.wad"}, 17, 128, 0, 0, 0, 0, 0, "a.wad", "b.wad"},
      {{"a.wad", "-o", "-vp"}, 17, 128, 0, 0, 0, 0, 0, "a.wad", "-vp"},
      {{"-vpwarn", "-warnvp", "a.wad"}, 17, 128, 0, 2, 0, 0, 0, "a.wad", "tmp.wad"},
      {{"-vp", "-vpmark", "-markvp", "-noreject", "-noprog", "-noprog", "a.wad"},
       17,
       128,
       1,
       0,
       2,
       1,
       2,
       "a.wad",
       "tmp.wad"},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ASSERT_EQ(Parse(c.args), -1);
    EXPECT_EQ(options.factor, c.factor);
    EXPECT_EQ(options.thold, c.thold);
    EXPECT_EQ(options.vp, c.vp);
    EXPECT_EQ(options.vpwarn, c.vpwarn);
    EXPECT_EQ(options.vpmark, c.vpmark);
    EXPECT_EQ(options.noreject, c.noreject);
    EXPECT_EQ(options.noprog, c.noprog);
    EXPECT_EQ(options.input_name, c.input);
    EXPECT_EQ(options.output_name, c.output);
  }
}

struct MistakeCase {
  std::vector<std::string> args;
  std::string named;  ///< the line before the usage text; empty: none
};

TEST(CommandLine, MistakesAreNamedBeforeTheUsageText) {
  const MistakeCase cases[] = {
      {{}, ""},
      {{"-vp"}, ""},
      {{"-factor", "12abc", "a.wad"}, "Option -factor needs a whole number, not 12abc\n"},
      {{"-factor", "", "a.wad"}, "Option -factor needs a whole number, not \n"},
      {{"-factor", "abc", "a.wad"}, "Option -factor needs a whole number, not abc\n"},
      {{"-factor", "12 ", "a.wad"}, "Option -factor needs a whole number, not 12 \n"},
      {{"-factor", "-1", "a.wad"}, "Option -factor needs a whole number, not -1\n"},
      {{"-thold", "-1", "a.wad"}, "Option -thold needs a whole number, not -1\n"},
      {{"-thold", "0x", "a.wad"}, "Option -thold needs a whole number, not 0x\n"},
      {{"a.wad", "-factor"}, "Option -factor needs a value\n"},
      {{"a.wad", "-thold"}, "Option -thold needs a value\n"},
      {{"a.wad", "-o"}, "Option -o needs a value\n"},
      {{"-VP", "a.wad"}, "Unknown option -VP\n"},
      {{"--vp", "a.wad"}, "Unknown option --vp\n"},
      {{"-", "a.wad"}, "Unknown option -\n"},
      {{"-unknown", "a.wad"}, "Unknown option -unknown\n"},
      {{"a.wad", "--help"}, "Unknown option --help\n"},
      {{"-h", "a.wad"}, "Unknown option -h\n"},
      {{"a.wad", "b.wad", "c.wad"}, "Unexpected argument c.wad\n"},
      // Only the first mistake is named.
      {{"-x", "a.wad", "b.wad", "c.wad"}, "Unknown option -x\n"},
  };
  for (const MistakeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string out;
    EXPECT_EQ(Parse(c.args, &out), 1);
    ASSERT_EQ(out.rfind(c.named + "\nKELNOR builds on", 0), 0u) << out;
  }
}

std::string Banner() {
  return "* KELNOR 1.4.0: map builder, by the KELNOR developers              *\n"
         "* Room-over-room extension support by its original authors         *\n";
}

TEST(CommandLine, NoArgumentsPrintsBannerAndUsage) {
  ProgramResult result = RunKelnorBinary({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(result.out.rfind(Banner(), 0), 0u) << result.out;
  const std::string usage =
      "Usage: KELNOR [options] input.wad [[-o] <output.wad>]\n"
      "       (If no output.wad is specified, TMP.WAD is written)\n"
      "\n"
      "Options:\n"
      "\n"
      "  -factor <nnn>  Changes the cost assigned to SEG splits\n"
      "  -vp            Attempts to prevent visplane overflows\n"
      "  -vpwarn        Warns about potential visplane overflows\n"
      "  -vpmark        Marks visplane overflows with player starts\n"
      "  -vanilla       Picks the tree the original engine draws best and reports its limits\n"
      "  -xnod          Writes extended nodes even where the original format holds the map\n"
      "  -znod          Compresses extended nodes\n"
      "  -thold <nnn>   Threshold for visplane overflow (default 128)\n"
      "  -noreject      Does not clobber reject map\n"
      "  -noprog        Does not show progress\n";
  ASSERT_GE(result.out.size(), usage.size());
  EXPECT_EQ(result.out.substr(result.out.size() - usage.size()), usage);
  // The acknowledgement paragraph: opening newline, a line, an empty line,
  // the heading, five credit lines and an empty line.
  std::string credits = result.out.substr(Banner().size(), result.out.size() - usage.size() - Banner().size());
  EXPECT_EQ(credits.rfind("\n", 0), 0u);
  EXPECT_NE(credits.find("\n\nCredits should go to :-\n"), std::string::npos);
  EXPECT_EQ(std::count(credits.begin(), credits.end(), '\n'), 10);
}

TEST(CommandLine, HelpAndVersionEndWithStatusZero) {
  for (const std::string help : {"--help", "-h"}) {
    ProgramResult result = RunKelnorBinary({help});
    EXPECT_EQ(result.status, 0) << help;
    EXPECT_EQ(result.err, "");
    ProgramResult usage = RunKelnorBinary({});
    EXPECT_EQ(result.out, usage.out) << help;
  }
  ProgramResult version = RunKelnorBinary({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, Banner());
  EXPECT_EQ(version.err, "");
  // A named mistake goes to standard output between the banner and the usage.
  ProgramResult mistake = RunKelnorBinary({"-factor", "abc", "a.wad"});
  EXPECT_EQ(mistake.status, 1);
  EXPECT_EQ(mistake.out.rfind(Banner() + "Option -factor needs a whole number, not abc\n\nKELNOR", 0), 0u)
      << mistake.out;
}

TEST(CommandLine, BannerLinesAreSixtyEightCharacters) {
  std::string banner = Banner();
  EXPECT_EQ(banner.find('\n'), 68u);
  EXPECT_EQ(banner.size(), 2u * 69u);
}

}  // namespace
