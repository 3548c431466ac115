// File names and arguments in UTF-8 on every system. Windows' C runtime reads
// a char name and the char command line in the ANSI code page, which holds no
// more than one script: a user folder named in Cyrillic or Japanese came out
// as question marks. There, the arguments come from the wide command line
// and every name goes to the wide-character calls; elsewhere names pass as
// they are.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

/// The process's arguments, argv[0] included, in UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
/// Pointers to the strings, ending with a null pointer, as main's argv is.
std::vector<char*> ArgumentPointers(std::vector<std::string>& arguments);
/// Lets a Windows console show UTF-8 text as it is; nothing elsewhere.
void UseUtf8Console();
/// fopen with a UTF-8 name.
std::FILE* OpenFile(const std::string& name, const char* mode);
/// A path from a UTF-8 name.
std::filesystem::path PathOf(const std::string& name);

#ifdef _WIN32
/// The UTF-16 form of a UTF-8 name, for the wide-character calls.
std::wstring WideName(const std::string& name);
#endif
