# The plug-in project: one shared-code target `Kestrix` and its format wrappers.

set(KESTRIX_AAX_SDK_PATH "" CACHE PATH "Avid's AAX SDK; when set on Windows x64 or macOS the AAX plug-in is built with the framework's AAX wrapper")

set(KESTRIX_FORMATS Standalone)
if(KESTRIX_AAX_SDK_PATH AND (APPLE OR (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)))
    # The SDK must be known before juce_add_plugin creates the format targets.
    juce_set_aax_sdk_path("${KESTRIX_AAX_SDK_PATH}")
    list(APPEND KESTRIX_FORMATS AAX)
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
    FORMATS                   ${KESTRIX_FORMATS})

target_sources(Kestrix PRIVATE
    Source/CustomLookAndFeel.cpp
    Source/HeldNoteList.cpp
    Source/MidiBufferWriter.cpp
    Source/ParameterSet.cpp
    Source/PlateComponent.cpp
    Source/PluginEditor.cpp
    Source/PluginProcessor.cpp
    Source/StrumEngine.cpp
    Source/XmlLimits.cpp)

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
set_target_properties(KestrixBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_include_directories(Kestrix PUBLIC "${CMAKE_SOURCE_DIR}/Source")

target_compile_definitions(Kestrix PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

target_link_libraries(Kestrix
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        KestrixBinaryData
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Debian's JUCE leaves out its bundled image and audio codecs; the system's take their place.
if(KESTRIX_SYSTEM_JUCE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KESTRIX_CODECS REQUIRED IMPORTED_TARGET
        libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
    target_link_libraries(Kestrix PUBLIC PkgConfig::KESTRIX_CODECS)
endif()

# For code built beside the plug-in (the AAX shell, tests, benchmarks): the shared code with the
# framework headers and settings it was compiled with, without compiling the modules a second time.
add_library(KestrixSharedCode INTERFACE)
target_include_directories(KestrixSharedCode INTERFACE $<TARGET_PROPERTY:Kestrix,INCLUDE_DIRECTORIES>)
target_compile_definitions(KestrixSharedCode INTERFACE $<TARGET_PROPERTY:Kestrix,COMPILE_DEFINITIONS>)
target_link_libraries(KestrixSharedCode INTERFACE
    Kestrix
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
