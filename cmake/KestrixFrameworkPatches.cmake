# The framework's plug-in wrappers, patched where they are at fault.
#
# The patches in cmake/patches/juce-<version>/ serve that JUCE version and every later one up to
# the next folder's; each is named <format>-<what it mends>.patch and its header says when
# upstream no longer needs it. They are applied at configure time to a copy of the
# juce_audio_plugin_client module in the build folder, never to the framework's own tree, and
# each patched format's wrapper file is compiled from that copy. A patch that does not apply
# exactly stops the configure. KESTRIX_PATCH_FRAMEWORK=OFF builds the wrappers as they come.

if(NOT KESTRIX_PATCH_FRAMEWORK)
    return()
endif()

# The folder for the newest version this framework is not older than.
file(GLOB kestrix_patch_version_dirs CONFIGURE_DEPENDS LIST_DIRECTORIES TRUE "${CMAKE_CURRENT_LIST_DIR}/patches/juce-*")
set(kestrix_patch_dir_version 0)
foreach(dir IN LISTS kestrix_patch_version_dirs)
    string(REGEX REPLACE ".*/juce-" "" version "${dir}")
    if(KESTRIX_JUCE_VERSION VERSION_GREATER_EQUAL version AND version VERSION_GREATER kestrix_patch_dir_version)
        set(kestrix_patch_dir "${dir}")
        set(kestrix_patch_dir_version "${version}")
    endif()
endforeach()
if(NOT kestrix_patch_dir)
    message(FATAL_ERROR "No framework patches for JUCE ${KESTRIX_JUCE_VERSION} in cmake/patches (see docs/framework-patches.md)")
endif()

file(GLOB kestrix_patches CONFIGURE_DEPENDS "${kestrix_patch_dir}/*.patch")
list(SORT kestrix_patches)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrix_patches})

find_program(KESTRIX_PATCH_TOOL patch REQUIRED)

get_target_property(kestrix_plugin_client_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(kestrix_original_client "${kestrix_plugin_client_dir}/juce_audio_plugin_client")
set(kestrix_patched_root "${CMAKE_BINARY_DIR}/framework")
set(kestrix_patched_client "${kestrix_patched_root}/juce_audio_plugin_client")

# The copy is made again only when a patch or a file it holds changed, so the wrappers are not
# compiled again on every configure. A framework updated in place keeps its version number, so
# any of those files changing configures again.
include("${CMAKE_CURRENT_LIST_DIR}/KestrixFrameworkCopy.cmake")
kestrix_framework_copy_inputs("${kestrix_original_client}" "${KESTRIX_JUCE_VERSION}" "${kestrix_patches}"
                              kestrix_copied_files kestrix_patch_inputs)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrix_copied_files})
set(kestrix_patch_stamp "${kestrix_patched_root}/applied.txt")
set(kestrix_applied_inputs "")
if(EXISTS "${kestrix_patch_stamp}")
    file(READ "${kestrix_patch_stamp}" kestrix_applied_inputs)
endif()

if(NOT kestrix_applied_inputs STREQUAL kestrix_patch_inputs)
    file(REMOVE_RECURSE "${kestrix_patched_root}")
    # Nothing AAX is compiled from the copy.
    file(COPY "${kestrix_original_client}" DESTINATION "${kestrix_patched_root}"
         PATTERN "AAX" EXCLUDE)

    foreach(patch IN LISTS kestrix_patches)
        execute_process(
            COMMAND "${KESTRIX_PATCH_TOOL}" --strip=1 --forward --batch --fuzz=0 --no-backup-if-mismatch
                    --directory "${kestrix_patched_client}" --input "${patch}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            message(FATAL_ERROR "The framework patch ${patch} does not apply to JUCE ${KESTRIX_JUCE_VERSION} "
                                "(${kestrix_original_client}):\n${patch_output}")
        endif()
    endforeach()

    file(WRITE "${kestrix_patch_stamp}" "${kestrix_patch_inputs}")
endif()

# Every format's interface target lists every wrapper file; a patched format's file now comes
# from the copy, whichever target compiles it.
set(kestrix_patched_sources)
foreach(patch IN LISTS kestrix_patches)
    get_filename_component(patch_name "${patch}" NAME)
    string(REGEX REPLACE "-.*" "" format "${patch_name}")
    list(APPEND kestrix_patched_sources "juce_audio_plugin_client_${format}.cpp")
endforeach()
list(REMOVE_DUPLICATES kestrix_patched_sources)

set(kestrix_patched_source_paths)
foreach(source IN LISTS kestrix_patched_sources)
    list(APPEND kestrix_patched_source_paths "${kestrix_patched_client}/${source}")
endforeach()

set(kestrix_redirected_sources)
foreach(kind IN ITEMS Standalone Unity VST VST3 LV2 AU AUv3 AAX)
    if(NOT TARGET juce_audio_plugin_client_${kind})
        continue()
    endif()
    get_target_property(wrapper_sources juce_audio_plugin_client_${kind} INTERFACE_SOURCES)
    set(redirected_sources)
    foreach(source IN LISTS wrapper_sources)
        cmake_path(GET source FILENAME name)
        if(name IN_LIST kestrix_patched_sources AND source STREQUAL "${kestrix_original_client}/${name}")
            set(source "${kestrix_patched_client}/${name}")
            list(APPEND kestrix_redirected_sources "${name}")
        endif()
        list(APPEND redirected_sources "${source}")
    endforeach()
    set_target_properties(juce_audio_plugin_client_${kind} PROPERTIES INTERFACE_SOURCES "${redirected_sources}")
endforeach()

# A wrapper file the framework no longer lists would leave its plug-in unpatched.
foreach(source IN LISTS kestrix_patched_sources)
    if(NOT source IN_LIST kestrix_redirected_sources)
        message(FATAL_ERROR "The framework's plug-in targets do not compile ${source}, so its patch would not reach them")
    endif()
endforeach()

# The LV2 wrapper checks a state's text with the application's own rule (Source/Plugin/StateText.h).
target_include_directories(juce_audio_plugin_client_LV2 INTERFACE "${PROJECT_SOURCE_DIR}/Source/Plugin")

# The copies are the framework's code, compiled as quietly as the rest of it.
set_property(GLOBAL PROPERTY KESTRIX_PATCHED_FRAMEWORK_SOURCES ${kestrix_patched_source_paths})
kestrix_compile_framework_quietly()

message(STATUS "Framework patches for JUCE ${KESTRIX_JUCE_VERSION} from ${kestrix_patch_dir}: ${kestrix_patched_sources}")
