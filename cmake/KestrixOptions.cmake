# Every choice a build can make, in one place; read before project(), so the macOS settings are
# known before the compilers are.
#
#   KESTRIX_JUCE_DIR            a JUCE source tree to build against instead of Debian's JUCE package
#   KESTRIX_AAX_SDK_PATH        Avid's AAX SDK: with it, Windows x64 and macOS builds make the AAX plug-in
#   KESTRIX_EXPAT_SOURCE_DIR    expat's source, built as a static library where no expat package is
#   KESTRIX_GTEST_SOURCE_DIR    GoogleTest's source, built with the tests where no GoogleTest package is
#   KESTRIX_PATCH_FRAMEWORK     the framework's plug-in wrappers with the patches in cmake/patches (ON)
#   KESTRIX_BUILD_TESTS         ON, OFF, or AUTO: where GoogleTest is installed
#   KESTRIX_BUILD_BENCHMARKS    ON, OFF, or AUTO: where Google Benchmark is installed (and the tests are built)
#   KESTRIX_BUILD_FUZZ_REPLAYS  the fuzz targets' replay executables, which CTest runs on the stored inputs
#   KESTRIX_SANITIZERS          address,undefined or thread: instruments everything built
#   KESTRIX_FUZZERS             the libFuzzer executables (clang), instrumented for fuzzing
#   KESTRIX_WARNINGS_AS_ERRORS  a warning in the project's own code fails the build
# AUTO is looked at again on every configure, so the application alone builds without the test packages.

set(KESTRIX_JUCE_DIR "" CACHE PATH "A JUCE source tree to build against instead of the installed JUCE package")
set(KESTRIX_AAX_SDK_PATH "" CACHE PATH "Avid's AAX SDK; when set on Windows x64 or macOS the AAX plug-in is built with the framework's AAX wrapper")
set(KESTRIX_EXPAT_SOURCE_DIR "" CACHE PATH "expat's source (its expat/ folder), built as a static library instead of the installed expat")
set(KESTRIX_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest's source, built with the tests instead of the installed GoogleTest")
option(KESTRIX_PATCH_FRAMEWORK "Build the framework's plug-in wrappers with the patches in cmake/patches; OFF builds them as they come, to see a patch's fault again" ON)

set(KESTRIX_BUILD_TESTS AUTO CACHE STRING "Build the tests: ON, OFF, or AUTO when GoogleTest is installed")
set(KESTRIX_BUILD_BENCHMARKS AUTO CACHE STRING "Define the benchmarks: ON, OFF, or AUTO when Google Benchmark is installed")
option(KESTRIX_BUILD_FUZZ_REPLAYS "Build the fuzz targets' replay executables and replay their stored inputs in CTest" OFF)

set(KESTRIX_SANITIZERS "" CACHE STRING "Sanitizers that instrument everything built: address,undefined or thread")
set_property(CACHE KESTRIX_SANITIZERS PROPERTY STRINGS "" "address,undefined" "thread")
option(KESTRIX_FUZZERS "Build the libFuzzer executables (needs clang)" OFF)
option(KESTRIX_WARNINGS_AS_ERRORS "Fail the build on any warning in the project's own code" OFF)

# The macOS application targets 64-bit Intel Macs from 10.13 on. APPLE is only known after
# project(), which must already see these.
if(CMAKE_HOST_APPLE)
    set(CMAKE_OSX_ARCHITECTURES x86_64 CACHE STRING "Architectures of the macOS build")
    set(CMAKE_OSX_DEPLOYMENT_TARGET 10.13 CACHE STRING "Oldest macOS the build runs on")
endif()

# kestrix_resolve_options(): after project(), sets kestrix_tests, kestrix_benchmarks and
# kestrix_fuzz_targets to what this build makes.
macro(kestrix_resolve_options)
    if(KESTRIX_GTEST_SOURCE_DIR)
        set(GTest_FOUND ON)
    else()
        find_package(GTest QUIET)
    endif()
    find_package(benchmark QUIET)

    set(kestrix_tests ${KESTRIX_BUILD_TESTS})
    if(kestrix_tests STREQUAL "AUTO")
        set(kestrix_tests ${GTest_FOUND})
    endif()

    set(kestrix_benchmarks ${KESTRIX_BUILD_BENCHMARKS})
    if(kestrix_benchmarks STREQUAL "AUTO")
        set(kestrix_benchmarks ${benchmark_FOUND})
    endif()

    # The fuzz targets are built on the tests' support code.
    set(kestrix_fuzz_targets OFF)
    if(KESTRIX_BUILD_FUZZ_REPLAYS OR KESTRIX_FUZZERS)
        if(NOT kestrix_tests)
            message(FATAL_ERROR "The fuzz targets need the tests: configure with KESTRIX_BUILD_TESTS=ON")
        endif()
        set(kestrix_fuzz_targets ON)
    endif()
endmacro()
