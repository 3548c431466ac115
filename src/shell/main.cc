// Entry point of build/kelnor. The arguments are taken in UTF-8 (on Windows
// from the wide command line), so that every file name reaches the file
// calls whole; they live until the run ends, since the options point into
// them.
#include "base/file_names.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  UseUtf8Console();
  std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<char*> pointers = ArgumentPointers(arguments);
  return RunKelnor(static_cast<int>(arguments.size()), pointers.data());
}
