# How a GoogleTest executable becomes CTest tests.

# A cross build has no GoogleTest package for its target; it builds the source (Debian's
# googletest package ships it in /usr/src/googletest), which names its targets as the package does.
if(KESTRIX_GTEST_SOURCE_DIR)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${KESTRIX_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# kestrix_compile_together(<target>): the target's files are compiled together, eight to a unit:
# the framework's headers, most of what a test file costs to compile, are read once per unit. So
# the files of one target keep the names in their anonymous namespaces apart. GCC takes each file
# of a unit for a header, and would warn of a class in it built on such a name.
function(kestrix_compile_together target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# kestrix_add_test_executable(<name> [NEEDS_DISPLAY] [TIMEOUT <seconds>] [COST <cost>]
#                             [FIXTURES_REQUIRED <fixtures>] <sources>...)
# An executable whose tests CTest finds when it runs them. NEEDS_DISPLAY runs each of them on a
# private X server with a window manager (tools/with-display.sh), as the window tests need.
# TIMEOUT fails any of its tests that runs longer. COST starts its tests before those of less
# cost, so that one that waits seconds is not left to run alone at the end. FIXTURES_REQUIRED
# runs the named fixtures' setup first (kestrix_jack_clients). Its files are compiled together.
function(kestrix_add_test_executable name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "NEEDS_DISPLAY" "TIMEOUT;COST;FIXTURES_REQUIRED" "")
    add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE GTest::gtest)
    kestrix_compile_together(${name})

    # A cross build's programs run under Wine, on the one display that tools/test-windows.sh
    # gives the whole run, since one Wine server serves them all.
    if(arg_NEEDS_DISPLAY AND NOT CMAKE_CROSSCOMPILING)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/tools/with-display.sh")
    endif()

    # Listing the tests starts the program, which under Wine takes seconds.
    set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
    set(properties "")
    foreach(property IN ITEMS TIMEOUT COST FIXTURES_REQUIRED)
        if(arg_${property})
            list(APPEND properties ${property} ${arg_${property}})
        endif()
    endforeach()
    if(properties)
        gtest_discover_tests(${name} ${discovery} PROPERTIES ${properties})
    else()
        gtest_discover_tests(${name} ${discovery})
    endif()
endfunction()
