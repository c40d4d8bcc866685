# The AAX shell: the framework's AAX wrapper where the AAX SDK exists, and the stand-in shell here.
#
# With the SDK, juce_add_plugin already made Kestrix_AAX from the identity values: the framework's
# own wrapper, no page table (none is given), and a version resource that carries the company,
# description, product name and version passed to juce_add_plugin. Nothing is added to it here.
#
# Without the SDK, the shell is built against a small stand-in for it, as a shared library that
# exports the same seven entry points and links the same shared code as the standalone app.

if(TARGET Kestrix_AAX OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

get_target_property(kestrix_shared_code_pic Kestrix POSITION_INDEPENDENT_CODE)
if(NOT kestrix_shared_code_pic)
    message(FATAL_ERROR "The AAX shell needs the shared code built as position-independent code")
endif()

# The shell and the stand-in SDK, built once: the library below, the AAX host tests and the fuzzers
# link these objects. Only the seven entry points are exported, as from the real plug-in.
add_library(KestrixAAXShell OBJECT
    AAXStandInSDK/StandInEffectGUI.cpp
    AAXStandInSDK/StandInEffectParameters.cpp
    AAXStandInSDK/StandInEntryPoints.cpp
    AAXShell/EditorContent.cpp
    AAXShell/KestrixAAXDescription.cpp
    AAXShell/KestrixAAXGUI.cpp
    AAXShell/KestrixAAXProcessor.cpp)
target_include_directories(KestrixAAXShell PUBLIC
    "${CMAKE_SOURCE_DIR}/AAXStandInSDK"
    "${CMAKE_SOURCE_DIR}/AAXShell")
target_link_libraries(KestrixAAXShell PUBLIC KestrixSharedCode)
set_target_properties(KestrixAAXShell PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)

add_library(KestrixAAX MODULE)
target_link_libraries(KestrixAAX PRIVATE KestrixAAXShell)
target_link_options(KestrixAAX PRIVATE "-Wl,--no-undefined")
set_target_properties(KestrixAAX PROPERTIES
    OUTPUT_NAME "${KESTRIX_PLUGIN_NAME}"
    PREFIX ""
    SUFFIX ".aaxplugin.so")
