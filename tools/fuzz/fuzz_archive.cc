// libFuzzer target over the whole run: the input bytes are an archive file,
// rebuilt in-process exactly as build/kelnor would rebuild it, down to the
// output file. Fatal errors end a run through an exception instead of the
// process exit, so every input returns to the fuzzer; a fatal error must leave
// no output behind, a completed run must leave one.
//
// KELNOR_FUZZ_OPTIONS (optional, blank-separated) adds options to every run,
// e.g. "-vp -vpwarn -vpmark" to take the visplane work into the fuzzing.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/base.h"
#include "shell/shell.h"

namespace {

struct RunEnded {
  int status;
};

void ThrowRunEnded(int status) { throw RunEnded{status}; }

std::string work_dir;
std::vector<std::string> extra_options;

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Every piece of a run's state belongs to that run; only the way it ends is
// the fuzzer's.
void ResetProgramState() { exit_routine = ThrowRunEnded; }

// The writer's temporary files are named .kelnor-*.tmp beside the output.
bool TemporaryLeftBehind() {
  DIR* dir = opendir(work_dir.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, ".kelnor-", 8) == 0) found = true;
  }
  closedir(dir);
  return found;
}

// Written to descriptor 2 itself: stdio's stderr is silenced.
[[noreturn]] void Broken(const char* what) {
  const std::string line = std::string("fuzz_archive: ") + what + "\n";
  (void)!write(2, line.data(), line.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The program's messages would bury the fuzzer's. Standard output goes to
  // /dev/null; standard error is only redirected at the stdio level, so that
  // the sanitizers and the fuzzer, which write to descriptor 2 themselves,
  // still report.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  if (std::FILE* null = std::fopen("/dev/null", "w")) stderr = null;
  std::string pattern = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/kelnor-fuzz-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  work_dir = pattern;
  // Two threads, unless told otherwise: the maps then go through the kept
  // consoles and the pool, without a thread per core for every input.
  setenv("KELNOR_THREADS", "2", 0);
  if (const char* text = std::getenv("KELNOR_FUZZ_OPTIONS")) {
    std::istringstream words(text);
    for (std::string word; words >> word;) extra_options.push_back(word);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = work_dir + "/in.wad";
  const std::string output = work_dir + "/out.wad";
  std::FILE* file = std::fopen(input.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
  std::remove(output.c_str());

  ResetProgramState();
  std::vector<std::string> args = {"kelnor", "-noprog", input, "-o", output};
  args.insert(args.end(), extra_options.begin(), extra_options.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int status = 0;
  try {
    status = RunKelnor(static_cast<int>(args.size()), argv.data());
  } catch (const RunEnded& ended) {
    status = ended.status;
  }
  // Only a fatal error may end a run here: the command line is fixed and the
  // output directory is writable.
  if (status != 0 && status != 5) Broken("a run ended with a status other than 0 or 5");
  if (status == 0 && !Exists(output)) Broken("a completed run left no output");
  if (status == 5 && Exists(output)) Broken("a fatal error left an output file");
  if (TemporaryLeftBehind()) Broken("a run left its temporary file behind");
  std::remove(output.c_str());
  return 0;
}
