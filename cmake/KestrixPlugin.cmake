# The plug-in project: one shared-code target `Kestrix` and its format wrappers.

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

target_sources(Kestrix PRIVATE
    Source/ArtworkImage.cpp
    Source/CustomLookAndFeel.cpp
    Source/HeldNoteList.cpp
    Source/MidiBufferWriter.cpp
    Source/ParameterSet.cpp
    Source/PlateComponent.cpp
    Source/PluginEditor.cpp
    Source/PluginProcessor.cpp
    Source/StateDocument.cpp
    Source/StrictXml.cpp
    Source/StrumClock.cpp
    Source/StrumEngine.cpp)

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

target_include_directories(Kestrix PUBLIC "${CMAKE_SOURCE_DIR}/Source")

target_compile_definitions(Kestrix PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    # Debian's JUCE 7 names the plug-in by its bare name unless the URI is defined before its
    # settings header, which it reads ahead of the one the build writes.
    JucePlugin_LV2URI="${KESTRIX_LV2_URI}")

# On Linux the application offers JACK beside ALSA; the framework loads libjack when it is run,
# so JACK is only needed where it is used. The device code is compiled with the shared code.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_compile_definitions(Kestrix PUBLIC JUCE_JACK=1)
endif()

# JUCE 8 has no splash screen and warns about the flag that turned it off.
if(KESTRIX_JUCE_VERSION VERSION_LESS 8)
    target_compile_definitions(Kestrix PUBLIC JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

target_link_libraries(Kestrix
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        KestrixBinaryData
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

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
    target_link_libraries(Kestrix PUBLIC expat::expat)
elseif(APPLE OR WIN32)
    find_package(EXPAT REQUIRED)
    target_link_libraries(Kestrix PUBLIC EXPAT::EXPAT)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KESTRIX_EXPAT REQUIRED IMPORTED_TARGET expat)
    target_link_libraries(Kestrix PUBLIC PkgConfig::KESTRIX_EXPAT)
endif()

# On Windows the framework's compression uses the system's zlib, linked into each program, as
# Debian's JUCE does on Linux: one zlib, kept up to date by its package. The framework's PNG
# reader takes zlib's const input, which must be chosen before zlib's header is first read.
if(WIN32 AND NOT KESTRIX_SYSTEM_JUCE)
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)
    target_compile_definitions(Kestrix PUBLIC JUCE_INCLUDE_ZLIB_CODE=0 ZLIB_CONST)
    target_link_libraries(Kestrix PUBLIC ZLIB::ZLIB)
endif()

# Debian's JUCE leaves out its bundled image and audio codecs; the system's take their place.
if(KESTRIX_SYSTEM_JUCE)
    pkg_check_modules(KESTRIX_CODECS REQUIRED IMPORTED_TARGET
        libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
    target_link_libraries(Kestrix PUBLIC PkgConfig::KESTRIX_CODECS)
endif()

# The artwork is decoded with the system's libpng on Linux and the BSDs (Source/ArtworkImage.cpp);
# elsewhere, or without it, the framework's own reader decodes it. A Mac's libpng (Homebrew's, say)
# is never linked: it may be built for another architecture and would ship with the plug-in.
if(CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(KESTRIX_LIBPNG QUIET IMPORTED_TARGET libpng)
    endif()
endif()
# Only that file is told, so the framework's modules keep their flags and their compiler cache.
if(KESTRIX_LIBPNG_FOUND)
    target_link_libraries(Kestrix PUBLIC ${KESTRIX_LIBPNG_LINK_LIBRARIES})
    set_source_files_properties(Source/ArtworkImage.cpp PROPERTIES
        COMPILE_DEFINITIONS KESTRIX_SYSTEM_LIBPNG=1
        INCLUDE_DIRECTORIES "${KESTRIX_LIBPNG_INCLUDE_DIRS}")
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
