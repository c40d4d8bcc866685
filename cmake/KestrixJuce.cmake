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
