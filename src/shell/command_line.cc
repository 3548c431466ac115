// The command line: a fixed table of options scanned from its last entry,
// flags counted, integers converted in base 0. A mistake is named on one
// line before the usage text; --help, -h and --version alone are answered
// with status 0.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "shell/shell.h"
#include "version.h"

namespace {

enum OptionKind { kFlag = 0, kString = 1, kInteger = 2 };

struct OptionEntry {
  const char* name;              ///< compared exactly, case-sensitively
  int32_t Options::*number;      ///< what a flag counts or an integer sets
  const char* Options::*string;  ///< what a string sets
  OptionKind kind;
};

// Every name is different, so the order of the table decides nothing.
const OptionEntry kOptionTable[] = {
    {"-vp", &Options::vp, nullptr, kFlag},           {"-vpwarn", &Options::vpwarn, nullptr, kFlag},
    {"-warnvp", &Options::vpwarn, nullptr, kFlag},   {"-noreject", &Options::noreject, nullptr, kFlag},
    {"-noprog", &Options::noprog, nullptr, kFlag},   {"-vpmark", &Options::vpmark, nullptr, kFlag},
    {"-markvp", &Options::vpmark, nullptr, kFlag},   {"-xnod", &Options::xnod, nullptr, kFlag},
    {"-znod", &Options::znod, nullptr, kFlag},       {"-factor", &Options::factor, nullptr, kInteger},
    {"-thold", &Options::thold, nullptr, kInteger},  {"-o", nullptr, &Options::output_name, kString},
    {"-vanilla", &Options::vanilla, nullptr, kFlag},
};
constexpr int kNumOptions = sizeof(kOptionTable) / sizeof(kOptionTable[0]);

const char kUsageText[] =
    "\n"
    "KELNOR builds on the published binary space partitioning methods for this engine's maps.\n"
    "\n"
    "Credits should go to :-\n"
    "  The KELNOR developers        for the node, blockmap and reject builders (see README.md)\n"
    "  The KELNOR maintainers       for the visplane overflow analysis (see README.md)\n"
    "  The room-over-room authors   for the room-over-room extension (see README.md)\n"
    "  The KELNOR testers           for checking the builds on real maps (see README.md)\n"
    "  The map authors              for the maps it was proved on\n"
    "\n"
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

const OptionEntry* FindOption(const char* argument) {
  for (int i = kNumOptions - 1; i >= 0; --i) {
    if (std::strcmp(kOptionTable[i].name, argument) == 0) return &kOptionTable[i];
  }
  return nullptr;
}

// Names the mistake on one line, then the usage text and status 1.
[[noreturn]] void RejectCommandLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  PrintUsage();
}

// Base-0 conversion as strtol does it, clamped to the signed 32-bit range.
// The value must be one whole number and nothing else: no digits at all
// (an empty value), anything left after the number, or a value below 0 is
// a mistake named after the option.
int32_t ConvertInteger(const char* option, const char* text) {
  char* rest = nullptr;
  long value = std::strtol(text, &rest, 0);
  if (rest == text || *rest != '\0' || value < 0) {
    RejectCommandLine("Option %s needs a whole number, not %s\n", option, text);
  }
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Pads one banner line to the common width between "* " and " *".
void PrintBannerLine(const char* text) { std::printf("* %-64s *\n", text); }

}  // namespace

void PrintBanner() {
  PrintBannerLine("KELNOR " KELNOR_VERSION ": map builder, by the KELNOR developers");
  PrintBannerLine("Room-over-room extension support by its original authors");
}

void PrintUsage() {
  std::printf("%s", kUsageText);
  exit_routine(1);
  std::abort();
}

Options ParseCommandLine(int argc, char** argv) {
  Options options;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s", kUsageText);
    exit_routine(0);
    std::abort();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    exit_routine(0);  // the banner, printed before the command line is read, names the version
    std::abort();
  }
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-') {
      if (positional == 2) RejectCommandLine("Unexpected argument %s\n", argument);
      if (positional == 0) {
        options.input_name = argument;
      } else {
        options.output_name = argument;
      }
      ++positional;
      continue;
    }
    const OptionEntry* entry = FindOption(argument);
    if (entry == nullptr) RejectCommandLine("Unknown option %s\n", argument);
    if (entry->kind == kFlag) {
      ++(options.*entry->number);
      continue;
    }
    if (i + 1 >= argc) RejectCommandLine("Option %s needs a value\n", argument);
    const char* value = argv[++i];
    if (entry->kind == kString) {
      options.*entry->string = value;
    } else {
      options.*entry->number = ConvertInteger(entry->name, value);
    }
  }
  if (options.input_name == nullptr) PrintUsage();
  if (options.output_name == nullptr) options.output_name = "tmp.wad";
  return options;
}
