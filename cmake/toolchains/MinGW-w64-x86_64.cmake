# Windows x64 from a Linux machine with Debian's MinGW-w64 (tools/build-windows.sh passes this).
# The POSIX-threads compilers: the standard library's threads and mutexes need them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kestrix_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kestrix_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kestrix_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${kestrix_mingw_triple}-windres)

# Libraries, headers and packages come from the MinGW tree only; programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${kestrix_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and library carries its own C and C++ runtimes, so none needs MinGW's DLLs.
foreach(kind IN ITEMS EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()
