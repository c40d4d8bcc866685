# Install rules of the LV2 and VST3 bundles, where Linux hosts look for them.
#
# Component `plugins` (part of a plain install) puts them under lib/lv2 and lib/vst3 of the
# prefix; component `user-plugins`, installed only when named, puts them under .lv2 and .vst3,
# so `--prefix ~` gives the per-user folders every host searches.

if(NOT TARGET Kestrix_LV2 OR NOT TARGET Kestrix_VST3)
    return()
endif()

get_target_property(kestrix_lv2_bundle Kestrix_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(kestrix_vst3_bundle Kestrix_VST3 JUCE_PLUGIN_ARTEFACT_FILE)

install(DIRECTORY "${kestrix_lv2_bundle}" DESTINATION lib/lv2 COMPONENT plugins USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${kestrix_vst3_bundle}" DESTINATION lib/vst3 COMPONENT plugins USE_SOURCE_PERMISSIONS)

install(DIRECTORY "${kestrix_lv2_bundle}" DESTINATION .lv2
        COMPONENT user-plugins EXCLUDE_FROM_ALL USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${kestrix_vst3_bundle}" DESTINATION .vst3
        COMPONENT user-plugins EXCLUDE_FROM_ALL USE_SOURCE_PERMISSIONS)
