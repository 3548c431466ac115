// The --vanilla options of the command line.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vanilla_scan.h"

namespace {

bool Complain(const std::string& message) {
  std::fprintf(stderr, "kelnor-check: %s\n", message.c_str());
  return false;
}

bool ParseInt(const char* text, long low, long high, int& value) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text, &end, 10);
  if (errno || *end || number < low || number > high) return false;
  value = static_cast<int>(number);
  return true;
}

// MAP:X,Y,ANGLE with the angle in degrees.
bool ParseView(const std::string& text, VanillaOptions& options) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  options.view_map = text.substr(0, colon);
  for (char& c : options.view_map) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string rest = text.substr(colon + 1);
  size_t comma1 = rest.find(','), comma2 = rest.find(',', comma1 == std::string::npos ? 0 : comma1 + 1);
  if (comma1 == std::string::npos || comma2 == std::string::npos) return false;
  if (!ParseInt(rest.substr(0, comma1).c_str(), -32768, 32767, options.view_x) ||
      !ParseInt(rest.substr(comma1 + 1, comma2 - comma1 - 1).c_str(), -32768, 32767, options.view_y)) {
    return false;
  }
  std::string angle = rest.substr(comma2 + 1);
  char* end = nullptr;
  options.view_degrees = std::strtod(angle.c_str(), &end);
  return !angle.empty() && *end == 0 && options.view_degrees > -1e6 && options.view_degrees < 1e6;
}

}  // namespace

bool TakeVanillaOptions(int argc, char** argv, VanillaOptions& options, std::vector<std::string>& rest) {
  std::string needs_vanilla;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--" everything belongs to the check's own command line.
    if (arg == "--") {
      for (; i < argc; ++i) rest.push_back(argv[i]);
      break;
    }
    if (arg == "--vanilla") {
      options.enabled = true;
      continue;
    }
    if (arg == "--low-detail") {
      options.scan.window.low_detail = true;
      needs_vanilla = arg;
      continue;
    }
    static const char* kWithValue[] = {"--grid", "--angles", "--eye",      "--screen", "--iwad",
                                       "--dump", "--png",    "--png-size", "--view"};
    bool known = false;
    for (const char* name : kWithValue) known |= arg == name;
    if (!known) {
      rest.push_back(arg);
      continue;
    }
    if (i + 1 >= argc) return Complain(arg + " needs a value");
    std::string value = argv[++i];
    needs_vanilla = arg;
    bool ok = true;
    if (arg == "--grid") {
      ok = ParseInt(value.c_str(), 1, 65536, options.scan.grid);
    } else if (arg == "--angles") {
      ok = ParseInt(value.c_str(), 1, 65536, options.scan.angles);
    } else if (arg == "--screen") {
      ok = ParseInt(value.c_str(), 3, 11, options.scan.window.screen_size);
    } else if (arg == "--eye") {
      if (value == "box") {
        options.scan.eye = EyeRule::kBox;
      } else if (value == "spawn") {
        options.scan.eye = EyeRule::kSpawn;
      } else {
        options.scan.eye = EyeRule::kHeight;
        ok = ParseInt(value.c_str(), 0, 32767, options.scan.eye_height);
      }
    } else if (arg == "--iwad") {
      options.iwad = value;
    } else if (arg == "--dump") {
      options.dump = value;
    } else if (arg == "--png") {
      options.png_dir = value;
    } else if (arg == "--png-size") {
      ok = ParseInt(value.c_str(), 200, 8000, options.png_size);
    } else if (arg == "--view") {
      options.single_view = true;
      ok = ParseView(value, options);
    }
    if (!ok || value.empty()) return Complain("bad value for " + arg + ": " + value);
  }
  if (!needs_vanilla.empty() && !options.enabled) return Complain(needs_vanilla + " needs --vanilla");
  return true;
}
