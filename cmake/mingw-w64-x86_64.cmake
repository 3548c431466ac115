# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64). The posix thread model, for std::thread; the C++
# runtime, libgcc and the thread library are linked statically, so the .exe
# files run alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# zlib (Debian's libz-mingw-w64-dev, the same release as the native zlib, so
# compressed nodes come out byte for byte the same) is linked in too.
set(ZLIB_USE_STATIC_LIBS ON)
# MinGW's own printf family, which knows the C99 and C++ formats (%zu, %lld)
# that the Windows C runtime's does not.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# With that printf the format checks of printf-like routines would measure
# against the Windows runtime's list of formats and flag the C99 ones; the
# native build checks every format.
add_compile_options(-Wno-format)
