# cmake -DKESTRIX_SOURCE_DIR=<source> -P FrameworkCopyInputs.cmake, in a folder of its own:
# the framework's patched copy is made again, and the build configures again, when any file the
# copy holds changes, not only a file a patch changes, as a framework updated in place (a
# distribution's fix, a checkout moved on) keeps its version number.

cmake_minimum_required(VERSION 3.22)

include("${KESTRIX_SOURCE_DIR}/cmake/KestrixFrameworkCopy.cmake")

set(root "${CMAKE_CURRENT_BINARY_DIR}/framework-copy-inputs")
set(client "${root}/juce_audio_plugin_client")
file(REMOVE_RECURSE "${root}")
file(WRITE "${client}/juce_audio_plugin_client_VST3.cpp" "#include \"VST3/wrapper.cpp\"\n")
file(WRITE "${client}/VST3/wrapper.cpp" "patched\n")
file(WRITE "${client}/utility/helpers.h" "included by the wrapper\n")
file(WRITE "${client}/AAX/left_out.cpp" "not copied\n")
file(WRITE "${root}/VST3-fix.patch" "--- a/VST3/wrapper.cpp\n+++ b/VST3/wrapper.cpp\n")

kestrix_framework_copy_inputs("${client}" 7.0.5 "${root}/VST3-fix.patch" files inputs)

foreach(expected IN ITEMS juce_audio_plugin_client_VST3.cpp VST3/wrapper.cpp utility/helpers.h)
    if(NOT "${client}/${expected}" IN_LIST files)
        message(SEND_ERROR "The configure does not depend on ${expected}, which the copy holds")
    endif()
endforeach()
if("${client}/AAX/left_out.cpp" IN_LIST files)
    message(SEND_ERROR "The configure depends on an AAX file, which the copy leaves out")
endif()

foreach(changed IN ITEMS utility/helpers.h juce_audio_plugin_client_VST3.cpp VST3/wrapper.cpp ../VST3-fix.patch)
    file(APPEND "${client}/${changed}" "changed\n")
    set(before "${inputs}")
    kestrix_framework_copy_inputs("${client}" 7.0.5 "${root}/VST3-fix.patch" files inputs)
    if(inputs STREQUAL before)
        message(SEND_ERROR "A change to ${changed} leaves the copy as it was")
    endif()
endforeach()

file(REMOVE_RECURSE "${root}")
