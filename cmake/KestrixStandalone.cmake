# The standalone application's settings, install rules and desktop integration.

# The framework's window and plug-in holder run inside an application class of our own,
# which adds the headless start and the quit by signal that JUCE 7 lacks.
target_sources(Kestrix_Standalone PRIVATE
    "${PROJECT_SOURCE_DIR}/Source/StandaloneApp.cpp"
    "${PROJECT_SOURCE_DIR}/Source/StandaloneSettings.cpp")
target_compile_definitions(Kestrix_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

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

find_program(KESTRIX_IMAGEMAGICK NAMES magick convert-im6.q16 convert REQUIRED)

set(KESTRIX_ICON_SOURCE "${PROJECT_SOURCE_DIR}/Resources/kestrix_icon.png")
set(KESTRIX_ICON_FILES)

# The artwork is not quite square; pad it onto a transparent square before scaling.
foreach(size IN ITEMS 16 24 32 48 64 128 256 512)
    set(icon "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/apps/${KESTRIX_ICON_NAME}.png")
    add_custom_command(OUTPUT "${icon}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/apps"
        COMMAND "${KESTRIX_IMAGEMAGICK}" "${KESTRIX_ICON_SOURCE}"
                -background none -gravity center -resize ${size}x${size} -extent ${size}x${size}
                -strip "PNG32:${icon}"
        DEPENDS "${KESTRIX_ICON_SOURCE}"
        VERBATIM)
    list(APPEND KESTRIX_ICON_FILES "${icon}")
endforeach()

add_custom_target(KestrixIcons ALL DEPENDS ${KESTRIX_ICON_FILES})
add_dependencies(Kestrix_Standalone KestrixIcons)

install(DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/icons/" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
