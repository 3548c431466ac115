// Runs a built program of the project as a separate process and captures
// what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;          ///< exit status, or -1 when it did not exit normally
  std::string out;          ///< everything written to standard output
  std::string err;          ///< everything written to standard error
  long peak_memory_kb = 0;  ///< the child's largest resident set, in KiB
};

/// Runs program with the arguments (not including argv[0]) in directory cwd
/// (the current one when empty).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "");
/// Runs build/kelnor.
ProgramResult RunKelnorBinary(const std::vector<std::string>& args, const std::string& cwd = "");
/// Runs the map checker that is built beside build/kelnor.
ProgramResult RunCheckBinary(const std::vector<std::string>& args);
/// The directory of the built programs.
std::string BinaryDirectory();
/// Whether a file exists.
bool FileExists(const std::string& path);
