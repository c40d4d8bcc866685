# The standalone application's settings, devices, install rules and desktop integration.

# How the application reads, cleans and writes its settings file, and writes every file it keeps;
# the application, the tests and the fuzzers link this one build of it.
add_library(KestrixStandaloneSettings STATIC "${PROJECT_SOURCE_DIR}/Source/Standalone/StandaloneSettings.cpp"
                                             "${PROJECT_SOURCE_DIR}/Source/Standalone/FileReplacement.cpp")
target_link_libraries(KestrixStandaloneSettings PUBLIC KestrixSharedCode)
# The application's own headers are seen only by what links its settings: the application, its tests and fuzzer.
target_include_directories(KestrixStandaloneSettings PUBLIC "${PROJECT_SOURCE_DIR}/Source/Standalone")

# How the application ends the notes the plug-in owes before the framework resets or deletes
# it; the application and its tests link this one build of it.
add_library(KestrixStandaloneNoteOffs STATIC "${PROJECT_SOURCE_DIR}/Source/Standalone/OwedNoteOffs.cpp")
target_link_libraries(KestrixStandaloneNoteOffs PUBLIC KestrixSharedCode)
target_include_directories(KestrixStandaloneNoteOffs PUBLIC "${PROJECT_SOURCE_DIR}/Source/Standalone")

# The framework's window and plug-in holder run inside an application class of our own,
# which adds the headless start and the quit by signal that JUCE 7 lacks.
target_sources(Kestrix_Standalone PRIVATE "${PROJECT_SOURCE_DIR}/Source/Standalone/StandaloneApp.cpp")
target_link_libraries(Kestrix_Standalone PRIVATE KestrixStandaloneSettings KestrixStandaloneNoteOffs)
target_compile_definitions(Kestrix_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The window's icon at the largest size task bars and window switchers show it, drawn from the
# artwork by tools/make-icons.sh: decoding the full artwork at every start cost some 20 MB.
juce_add_binary_data(KestrixWindowIcon
    HEADER_NAME WindowIcon.h
    NAMESPACE WindowIcon
    SOURCES "${PROJECT_SOURCE_DIR}/packaging/linux/icons/kestrix-64.png")
target_link_libraries(Kestrix_Standalone PRIVATE KestrixWindowIcon)

if(APPLE)
    install(TARGETS Kestrix_Standalone BUNDLE DESTINATION Applications)
    return()
endif()

include(GNUInstallDirs)

install(TARGETS Kestrix_Standalone RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The desktop entry and icon names follow the bundle identifier, as desktop files should.
set(KESTRIX_ICON_NAME "${KESTRIX_BUNDLE_ID}")
set(KESTRIX_DESKTOP_FILE "${CMAKE_CURRENT_BINARY_DIR}/desktop/${KESTRIX_BUNDLE_ID}.desktop")
configure_file("${PROJECT_SOURCE_DIR}/packaging/linux/Kestrix.desktop.in" "${KESTRIX_DESKTOP_FILE}" @ONLY)
install(FILES "${KESTRIX_DESKTOP_FILE}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

# The icons are drawn from the artwork by tools/make-icons.sh, one per size the hicolor theme uses.
foreach(size IN ITEMS 16 24 32 48 64 128 256 512)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/linux/icons/kestrix-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME "${KESTRIX_ICON_NAME}.png")
endforeach()
