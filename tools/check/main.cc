// kelnor-check [options] in.wad [MAP...]: one line per map (and one more
// with --vanilla), then a summary. Exit status 0 when no map has a fault, 1
// when one has, 2 for a usage error or an archive that cannot be read.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "check.h"
#include "vanilla_scan.h"
#include "version.h"

namespace {

const char kUsage[] = "usage: kelnor-check [options] in.wad [MAP...]\n";

const char kHelp[] =
    "Checks the maps of a WAD archive as a node builder left them: every map, or\n"
    "the MAPs named (case does not matter). One line per map, then a summary.\n"
    "Each fault is fatal (the engine stops or crashes), visible (it draws or\n"
    "plays the map wrongly there) or minor (it skips it, or errs by a few units);\n"
    "UDMF and Hexen maps are named and skipped.\n"
    "Exit status: 0 no map has a fatal or visible fault, 1 a map has one, 2 a\n"
    "wrong command line or an archive that cannot be read.\n"
    "\n"
    "Options:\n"
    "  --strict   the archive was built by kelnor: a split vertex more than 0.71\n"
    "             units off its linedef is a fault, and minor faults count too\n"
    "  --vanilla  also scan every spot a player can stand on with the original\n"
    "             engine's renderer rules and report its limits; with it:\n"
    "    --grid N        lattice of spots every N units (32)\n"
    "    --angles N      views per spot (8)\n"
    "    --eye box|spawn|H  eye over the highest floor under the player (box),\n"
    "                    the floor of the spot's sector (spawn), or H units\n"
    "                    above that floor\n"
    "    --screen S      screen size 3 to 11 (11)\n"
    "    --low-detail    low detail\n"
    "    --iwad FILE     textures and flats of the base game\n"
    "    --dump FILE     every view, tab-separated\n"
    "    --png DIR       a heat map of each map\n"
    "    --png-size N    its longer side N pixels, 200 to 8000 (800)\n"
    "    --view MAP:X,Y,ANGLE  only that view (ANGLE in degrees)\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "  --         end of options: the next argument is the archive, even if it\n"
    "             begins with -\n";

/// What the command line asks for.
struct CheckCommand {
  std::string archive;
  std::vector<std::string> maps;  ///< upper case; none: every map
  CheckOptions options;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Options may come anywhere before "--"; --help and --version end the run at
// once with status 0, a wrong command line with status 2.
CheckCommand ParseCommandLine(int argc, char** argv) {
  CheckCommand command;
  std::vector<std::string> positional;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--strict") {
      command.options.strict = true;
    } else if (argument == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      std::exit(0);
    } else if (argument == "--version") {
      std::printf("kelnor-check " KELNOR_VERSION "\n");
      std::exit(0);
    } else {
      std::fprintf(stderr, "kelnor-check: unknown option %s\n%s", argument.c_str(), kUsage);
      std::exit(2);
    }
  }
  if (positional.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    std::exit(2);
  }
  command.archive = positional[0];
  for (size_t i = 1; i < positional.size(); ++i) command.maps.push_back(Upper(positional[i]));
  return command;
}

// The maps named on the command line, in archive order, or all of them.
bool SelectMaps(std::vector<MapLumps>& maps, const std::vector<std::string>& wanted, const char* path) {
  if (wanted.empty()) return true;
  for (const std::string& name : wanted) {
    if (std::none_of(maps.begin(), maps.end(), [&](const MapLumps& map) { return map.name == name; })) {
      std::fprintf(stderr, "kelnor-check: %s has no map %s\n", path, name.c_str());
      return false;
    }
  }
  std::erase_if(maps,
                [&](const MapLumps& map) { return std::find(wanted.begin(), wanted.end(), map.name) == wanted.end(); });
  return true;
}

int RunCheck(int argc, char** argv) {
  // The scan's options come out first; the rest is the check's command line.
  VanillaOptions vanilla;
  std::vector<std::string> rest;
  if (!TakeVanillaOptions(argc, argv, vanilla, rest)) return 2;
  std::vector<char*> args = {argv[0]};
  for (std::string& arg : rest) args.push_back(arg.data());
  CheckCommand command = ParseCommandLine(static_cast<int>(args.size()), args.data());
  if (vanilla.single_view) command.maps = {vanilla.view_map};
  std::vector<MapLumps> maps;
  std::string error;
  if (!ReadArchiveMaps(command.archive.c_str(), maps, error)) {
    std::fprintf(stderr, "kelnor-check: %s\n", error.c_str());
    return 2;
  }
  if (!SelectMaps(maps, command.maps, command.archive.c_str())) return 2;
  if (vanilla.enabled) return RunVanilla(command.archive, maps, vanilla, command.options);
  int faulty = 0, minor = 0;
  size_t skipped = 0;
  for (const MapLumps& map : maps) {
    if (!map.skipped.empty()) {
      std::printf("%s\n", FormatSkippedLine(map).c_str());
      ++skipped;
      continue;
    }
    MapReport report = CheckMap(map, command.options);
    if (report.HasSeriousFaults()) {
      ++faulty;
    } else if (report.HasFaults()) {
      ++minor;
    }
    std::printf("%s\n", FormatMapLine(map.name, report).c_str());
  }
  std::printf("%s\n", FormatSummary(maps.size() - skipped, faulty, minor, skipped).c_str());
  return faulty ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The checker takes its memory from the standard allocator; when that runs
  // out (a damaged archive may ask for more than there is), the check ends as
  // for an unreadable archive, with a message rather than an abort.
  try {
    // File names in UTF-8 on every system (on Windows from the wide
    // command line).
    UseUtf8Console();
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> pointers = ArgumentPointers(arguments);
    return RunCheck(static_cast<int>(arguments.size()), pointers.data());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "kelnor-check: out of memory\n");
    return 2;
  }
}
