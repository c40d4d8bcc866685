# The plug-in project: one shared-code target `Kestrix`, its format wrappers, and the layers
# compiled into the shared code.

set(KESTRIX_FORMATS Standalone)
# Linux DAWs load LV2 and VST3 plug-ins; both wrappers ship with the framework.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND KESTRIX_FORMATS LV2 VST3)
elseif(WIN32)
    list(APPEND KESTRIX_FORMATS VST3)
endif()
# With Avid's SDK the AAX plug-in is the framework's own wrapper, made by juce_add_plugin from the
# identity values: no page table (none is given), and a version resource that carries the company,
# description, product name and version passed below. Without the SDK there is no AAX plug-in;
# tests/aax holds a stand-in that only the tests use.
if(KESTRIX_AAX_SDK_PATH AND (APPLE OR (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)))
    # The SDK must be known before juce_add_plugin creates the format targets.
    juce_set_aax_sdk_path("${KESTRIX_AAX_SDK_PATH}")
    list(APPEND KESTRIX_FORMATS AAX)
endif()

# The framework's VST3 manifest tool includes <Windows.h>, a name MinGW's headers on a
# case-sensitive file system do not have. Without moduleinfo.json hosts ask the plug-in's factory.
set(KESTRIX_VST3_MANIFEST_OPTION)
if(WIN32 AND CMAKE_CROSSCOMPILING)
    set(KESTRIX_VST3_MANIFEST_OPTION VST3_AUTO_MANIFEST FALSE)
endif()

juce_add_plugin(Kestrix
    PRODUCT_NAME              "${KESTRIX_PLUGIN_NAME}"
    DESCRIPTION               "${KESTRIX_DESCRIPTION}"
    COMPANY_NAME              "${KESTRIX_COMPANY_NAME}"
    COMPANY_WEBSITE           "${KESTRIX_COMPANY_WEBSITE}"
    VERSION                   "${KESTRIX_VERSION}"
    BUNDLE_ID                 "${KESTRIX_BUNDLE_ID}"
    HARDENED_RUNTIME_ENABLED  TRUE
    PLUGIN_MANUFACTURER_CODE  "${KESTRIX_MANUFACTURER_CODE}"
    PLUGIN_CODE               "${KESTRIX_PLUGIN_CODE}"
    IS_SYNTH                  FALSE
    NEEDS_MIDI_INPUT          TRUE
    NEEDS_MIDI_OUTPUT         TRUE
    IS_MIDI_EFFECT            TRUE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD   FALSE
    AAX_CATEGORY              AAX_ePlugInCategory_MIDIEffect
    LV2URI                    "${KESTRIX_LV2_URI}"
    ${KESTRIX_VST3_MANIFEST_OPTION}
    FORMATS                   ${KESTRIX_FORMATS})

# Every format's target compiles each of the framework's wrapper files, empty but for its own
# format's. Without the AAX plug-in the AAX ones are not compiled at all, so such a build holds
# nothing AAX.
if(NOT "AAX" IN_LIST KESTRIX_FORMATS)
    get_target_property(kestrix_plugin_client_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set_source_files_properties(
        "${kestrix_plugin_client_dir}/juce_audio_plugin_client/juce_audio_plugin_client_AAX.cpp"
        "${kestrix_plugin_client_dir}/juce_audio_plugin_client/juce_audio_plugin_client_AAX_utils.cpp"
        PROPERTIES HEADER_FILE_ONLY TRUE)
endif()

# The plug-in's own definitions (its name, codes and formats) as the framework gives them to the
# shared code's files; the layers compiled into the shared code take them too.
get_target_property(KESTRIX_PLUGIN_DEFINITIONS Kestrix COMPILE_DEFINITIONS)
target_compile_definitions(Kestrix PUBLIC
    # Debian's JUCE 7 names the plug-in by its bare name unless the URI is defined before its
    # settings header, which it reads ahead of the one the build writes.
    JucePlugin_LV2URI="${KESTRIX_LV2_URI}")

juce_add_binary_data(KestrixBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        "${PROJECT_SOURCE_DIR}/Resources/buttondown.png"
        "${PROJECT_SOURCE_DIR}/Resources/buttonup.png"
        "${PROJECT_SOURCE_DIR}/Resources/kestrix_icon.png"
        "${PROJECT_SOURCE_DIR}/Resources/Kestrix Blank Gui v2.png"
        "${PROJECT_SOURCE_DIR}/Resources/knob_strip_vertical.png"
        "${PROJECT_SOURCE_DIR}/Resources/marovane_logo.svg")
# Kept out of the plug-ins' exported symbols, so a host's or another plug-in's own never stand in.
set_target_properties(KestrixBinaryData PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden)

# Every document from outside is parsed by expat, a strict parser fuzzed by others; the
# framework's own parser never sees them. Linux has it from the system; macOS from its SDK;
# Windows from a package (vcpkg's, MSYS2's) or, where there is none, from its source built here.
if(KESTRIX_EXPAT_SOURCE_DIR)
    set(EXPAT_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
    set(EXPAT_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
    set(EXPAT_BUILD_TESTS OFF CACHE BOOL "" FORCE)
    set(EXPAT_BUILD_DOCS OFF CACHE BOOL "" FORCE)
    set(EXPAT_BUILD_PKGCONFIG OFF CACHE BOOL "" FORCE)
    set(EXPAT_ENABLE_INSTALL OFF CACHE BOOL "" FORCE)
    set(EXPAT_SHARED_LIBS OFF CACHE BOOL "" FORCE)
    add_subdirectory("${KESTRIX_EXPAT_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/expat" EXCLUDE_FROM_ALL)
    # The shared code goes into shared libraries too (the plug-ins, the AAX shell).
    set_target_properties(expat PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set(KESTRIX_EXPAT expat::expat)
elseif(APPLE OR WIN32)
    find_package(EXPAT REQUIRED)
    set(KESTRIX_EXPAT EXPAT::EXPAT)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KESTRIX_EXPAT REQUIRED IMPORTED_TARGET expat)
    set(KESTRIX_EXPAT PkgConfig::KESTRIX_EXPAT)
endif()

# The layers, each a target in a folder of its own, each linking only the one below it; what a
# lower layer's file reaches for in a higher one does not link. The engine is a library its own
# tests link alone; the plug-in's and the editor's objects go into the shared code.
add_subdirectory(Source/Engine)     # KestrixEngine: the strum, on juce_core and juce_audio_basics
add_subdirectory(Source/Plugin)     # KestrixPlugin: the processor, its parameters and its state
add_subdirectory(Source/Editor)     # KestrixEditor: the window, its plate and its artwork

# The processor's editor and the framework's entry point join the two layers (the processor's
# layer never sees the editor's headers). The layers are linked privately: what they link
# publicly, the framework's modules among them, would be compiled again into each format's target.
target_sources(Kestrix PRIVATE Source/PluginEntry.cpp)
target_link_libraries(Kestrix
    PRIVATE
        KestrixEditor
        KestrixPlugin
        juce::juce_audio_utils
    PUBLIC
        KestrixEngine
        KestrixBinaryData
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
# Every module above the engine's is compiled here, once, with the shared code's definitions, as
# the framework's plug-in wrappers expect; the engine's own two are the engine's.
kestrix_framework_headers_only(juce_core juce_audio_basics)

# Debian's JUCE leaves out its bundled image and audio codecs; the system's take their place.
if(KESTRIX_SYSTEM_JUCE)
    pkg_check_modules(KESTRIX_CODECS REQUIRED IMPORTED_TARGET
        libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
    target_link_libraries(Kestrix PUBLIC PkgConfig::KESTRIX_CODECS)
endif()

# For code built beside the plug-in (the AAX shell, tests, benchmarks): the shared code with the
# framework headers and settings it was compiled with, without compiling the modules a second time.
add_library(KestrixSharedCode INTERFACE)
target_include_directories(KestrixSharedCode INTERFACE $<TARGET_PROPERTY:Kestrix,INCLUDE_DIRECTORIES>)
# The modules are not linked here, so their headers are marked as the framework's again.
target_include_directories(KestrixSharedCode SYSTEM INTERFACE ${KESTRIX_JUCE_INCLUDE_DIRS})
# Which format is built is each wrapper's own definition: the application links this too.
target_compile_definitions(KestrixSharedCode INTERFACE
    $<FILTER:$<TARGET_PROPERTY:Kestrix,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_Build_>)
target_link_libraries(KestrixSharedCode INTERFACE
    Kestrix
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
