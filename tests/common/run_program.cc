#include "common/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeTempDirectory() {
  std::string base = "/tmp/kelnor-test-XXXXXX";
  if (const char* dir = std::getenv("TMPDIR")) base = std::string(dir) + "/kelnor-test-XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) std::abort();
  return name.data();
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  std::string dir = MakeTempDirectory();
  std::string out_path = dir + "/stdout";
  std::string err_path = dir + "/stderr";
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wait_status = 0;
  struct rusage usage = {};
  wait4(pid, &wait_status, 0, &usage);
  ProgramResult result;
  result.peak_memory_kb = usage.ru_maxrss;
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.out = ReadAll(out_path);
  result.err = ReadAll(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  rmdir(dir.c_str());
  return result;
}

std::string BinaryDirectory() {
  std::string binary = KELNOR_BINARY;
  return binary.substr(0, binary.rfind('/'));
}

ProgramResult RunKelnorBinary(const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(KELNOR_BINARY, args, cwd);
}

ProgramResult RunCheckBinary(const std::vector<std::string>& args) {
  return RunProgram(BinaryDirectory() + "/kelnor-check", args);
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}
