# The framework: Debian's JUCE package, or the source tree in KESTRIX_JUCE_DIR.
#
# Its code is the framework's to mend: its module sources are compiled without warnings, and its
# headers reach every target as system headers, so each warning on screen is the project's own.
# The project's files keep every warning (juce_recommended_warning_flags).

if(KESTRIX_JUCE_DIR)
    add_subdirectory("${KESTRIX_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    get_directory_property(KESTRIX_JUCE_VERSION DIRECTORY "${KESTRIX_JUCE_DIR}" DEFINITION JUCE_VERSION)
    set(KESTRIX_SYSTEM_JUCE OFF)
else()
    find_package(JUCE CONFIG REQUIRED)
    set(KESTRIX_JUCE_VERSION ${JUCE_VERSION})
    set(KESTRIX_SYSTEM_JUCE ON)
endif()

# Every module the framework defined, with the folder its headers are included from and the
# sources it compiles into the targets that link it (the plug-in wrappers' among them).
get_property(kestrix_juce_modules GLOBAL PROPERTY _juce_module_names)
if(NOT kestrix_juce_modules)
    message(FATAL_ERROR "The framework's module list was not found; its code would be compiled with the project's warnings")
endif()

set(KESTRIX_JUCE_INCLUDE_DIRS)
foreach(module IN LISTS kestrix_juce_modules)
    get_target_property(module_dir ${module} INTERFACE_JUCE_MODULE_PATH)
    set_property(TARGET ${module} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${module_dir}")
    list(APPEND KESTRIX_JUCE_INCLUDE_DIRS "${module_dir}")
endforeach()
list(REMOVE_DUPLICATES KESTRIX_JUCE_INCLUDE_DIRS)

# kestrix_compile_framework_quietly(): source properties belong to a folder, so each folder that
# makes plug-in targets calls this. The patched copies of the wrappers
# (cmake/KestrixFrameworkPatches.cmake) are the framework's code too.
function(kestrix_compile_framework_quietly)
    foreach(module IN LISTS kestrix_juce_modules)
        get_target_property(module_sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
        if(module_sources)
            set_source_files_properties(${module_sources} PROPERTIES COMPILE_OPTIONS -w)
        endif()
    endforeach()

    get_property(patched_sources GLOBAL PROPERTY KESTRIX_PATCHED_FRAMEWORK_SOURCES)
    if(patched_sources)
        set_source_files_properties(${patched_sources} PROPERTIES COMPILE_OPTIONS -w)
    endif()
endfunction()

kestrix_compile_framework_quietly()

# Linking a module compiles its sources into the target that links it, so a module linked by
# two layers of one program would be compiled twice and linked twice. Each module is compiled
# in one folder; kestrix_framework_headers_only(<module>...) makes the named modules (all of
# them, without names) headers only in the folder that calls it. Source properties belong to a
# folder, so a folder of its own compiles the engine's modules (Source/Engine).
function(kestrix_framework_headers_only)
    set(modules ${ARGN})
    if(NOT modules)
        set(modules ${kestrix_juce_modules})
    endif()
    foreach(module IN LISTS modules)
        get_target_property(module_sources ${module} INTERFACE_JUCE_MODULE_SOURCES)
        if(module_sources)
            set_source_files_properties(${module_sources} PROPERTIES HEADER_FILE_ONLY TRUE)
        endif()
    endforeach()
endfunction()

# The framework's options, the same for every module and every file of the project, whichever
# layer compiles it: the lowest layer links them, so all above it take them too.
add_library(KestrixJuceOptions INTERFACE)
target_compile_definitions(KestrixJuceOptions INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0)

# On Linux the application offers JACK beside ALSA; the framework loads libjack when it is run,
# so JACK is only needed where it is used.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_compile_definitions(KestrixJuceOptions INTERFACE JUCE_JACK=1)
endif()

# JUCE 8 has no splash screen and warns about the flag that turned it off.
if(KESTRIX_JUCE_VERSION VERSION_LESS 8)
    target_compile_definitions(KestrixJuceOptions INTERFACE JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

# On Windows the framework's compression uses the system's zlib, linked into each program, as
# Debian's JUCE does on Linux: one zlib, kept up to date by its package. The framework's PNG
# reader takes zlib's const input, which must be chosen before zlib's header is first read.
if(WIN32 AND NOT KESTRIX_SYSTEM_JUCE)
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)
    target_compile_definitions(KestrixJuceOptions INTERFACE JUCE_INCLUDE_ZLIB_CODE=0 ZLIB_CONST)
    target_link_libraries(KestrixJuceOptions INTERFACE ZLIB::ZLIB)
endif()

# Every project target takes the framework's warning flags, and no framework code keeps any
# warning, so an error there is always the project's own.
if(KESTRIX_WARNINGS_AS_ERRORS)
    get_target_property(kestrix_warning_flags juce::juce_recommended_warning_flags ALIASED_TARGET)
    if(NOT kestrix_warning_flags)
        set(kestrix_warning_flags juce::juce_recommended_warning_flags)
    endif()
    set_property(TARGET ${kestrix_warning_flags} APPEND PROPERTY INTERFACE_COMPILE_OPTIONS -Werror)
endif()
