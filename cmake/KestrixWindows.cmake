# A Windows build made on Linux (cmake/toolchains/MinGW-w64-x86_64.cmake): its programs run under
# Wine, in a Wine prefix of the build folder's own, through tools/run-windows.sh. CTest, the
# test discovery and the framework's VST3 manifest step all run them that way.

if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
    return()
endif()

set(KESTRIX_WINEPREFIX "${CMAKE_BINARY_DIR}/wine")
set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/run-windows.sh;${KESTRIX_WINEPREFIX}")
