# The plug-in project: one shared-code target `Kestrix` and its format wrappers.

set(KESTRIX_FORMATS Standalone)

juce_add_plugin(Kestrix
    PRODUCT_NAME              "${KESTRIX_PLUGIN_NAME}"
    DESCRIPTION               "${KESTRIX_DESCRIPTION}"
    COMPANY_NAME              "${KESTRIX_COMPANY_NAME}"
    COMPANY_WEBSITE           "${KESTRIX_COMPANY_WEBSITE}"
    VERSION                   "${KESTRIX_VERSION}"
    BUNDLE_ID                 "${KESTRIX_BUNDLE_ID}"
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
    Source/PluginProcessor.cpp)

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
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Debian's JUCE leaves out its bundled image and audio codecs; the system's take their place.
if(KESTRIX_SYSTEM_JUCE)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KESTRIX_CODECS REQUIRED IMPORTED_TARGET
        libpng libjpeg flac vorbis vorbisenc vorbisfile ogg zlib)
    target_link_libraries(Kestrix PUBLIC PkgConfig::KESTRIX_CODECS)
endif()
