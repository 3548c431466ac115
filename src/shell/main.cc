// Entry point of build/kelnor.
#include "shell/shell.h"

int main(int argc, char** argv) { return RunKelnor(argc, argv); }
