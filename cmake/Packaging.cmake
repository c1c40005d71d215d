# Installation as a desktop program (cmake --install) and the Debian package CPack builds from
# it: cpack -G DEB in the build folder gives padloom_<version>_amd64.deb.

set(PADLOOM_APP_ID io.github.padloom.Padloom)
set(PADLOOM_MAINTAINER "The Padloom developers <padloom@users.noreply.github.com>")
set(PADLOOM_HOMEPAGE "https://github.com/padloom/padloom")
set(_desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
set(_generated ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${_generated})

# The program's data: mapping files, the touchpad access rule and the script that installs it
# by hand (it finds the rule in ../udev next to itself).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Mappings DESTINATION share/padloom)
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/70-padloom-touchpad.rules DESTINATION share/padloom/udev)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/install-touchpad-access.sh DESTINATION share/padloom/scripts)
# udev reads rules from <prefix>/lib/udev/rules.d when the prefix is /usr, as in the package,
# which therefore needs no script; other prefixes keep using the script above.
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/70-padloom-touchpad.rules DESTINATION lib/udev/rules.d)

# Desktop integration: the entry (which also offers Padloom for audio files), the icon, the
# AppStream metadata for software centres.
install(FILES ${_desktop}/${PADLOOM_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_desktop}/${PADLOOM_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
set(PADLOOM_SCREENSHOT_URL "https://padloom.github.io/screenshots/main.png")
configure_file(${_desktop}/${PADLOOM_APP_ID}.metainfo.xml.in ${_generated}/${PADLOOM_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_generated}/${PADLOOM_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The screenshot the metadata shows is the program's own snapshot of its window; it is made
# with every build of the program and installed beside the data, ready to publish. A
# sanitizer build skips it (nothing of such a build is installed).
if(PADLOOM_WITH_QT AND NOT PADLOOM_SANITIZE)
  set(_screenshot ${_generated}/screenshots/main.png)
  add_custom_command(OUTPUT ${_screenshot}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}/screenshots
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:padloom> --snapshot ${_screenshot} --mouse --size 1472 900
    DEPENDS padloom
    COMMENT "Taking the screenshot for the AppStream metadata"
    VERBATIM)
  add_custom_target(padloom_screenshot ALL DEPENDS ${_screenshot})
  install(FILES ${_screenshot} DESTINATION share/padloom/screenshots)
endif()

# Manual page and the package's documents, compressed as Debian wants them.
execute_process(COMMAND date -u -R -d "${PADLOOM_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE PADLOOM_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${PROJECT_SOURCE_DIR}/resources/man/padloom.1.in ${_generated}/padloom.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${_generated}/changelog @ONLY)
add_custom_command(OUTPUT ${_generated}/padloom.1.gz ${_generated}/changelog.gz
  COMMAND gzip -9nkf padloom.1 changelog
  DEPENDS ${_generated}/padloom.1 ${_generated}/changelog
  WORKING_DIRECTORY ${_generated}
  VERBATIM)
add_custom_target(padloom_docs ALL DEPENDS ${_generated}/padloom.1.gz ${_generated}/changelog.gz)
install(FILES ${_generated}/padloom.1.gz DESTINATION share/man/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${_generated}/changelog.gz
        DESTINATION share/doc/padloom)

# The Debian package. Its dependencies come from the libraries the program links
# (dpkg-shlibdeps), plus what it loads at run time: Qt's window-system plugins and the fonts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME padloom)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Padloom developers")
set(CPACK_PACKAGE_CONTACT ${PADLOOM_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-deck DJ controller played from the trackpad")
# CPack puts the summary on the first line of the Description field and this text after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Padloom turns a laptop's multi-touch trackpad into a two-deck DJ controller:
platters, buttons, tempo sliders, EQ and filter knobs, faders and a crossfader,
played with the fingers, the mouse or the keyboard. It plays the decks through
its own audio engine, or sends every control as MIDI to Mixxx and other DJ
software.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PADLOOM_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-inter, fonts-dejavu-extra")
# Noto CJK: tags in Chinese, Japanese and Korean, which the interface's fonts lack, fall back
# to it instead of empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/debian/postinst ${PROJECT_SOURCE_DIR}/resources/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
