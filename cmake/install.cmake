# What `make install` puts in place and what the Debian packages hold: the
# executable, its desktop entry, its icons and its AppStream metadata, all
# named by the application id that the program registers on the session bus
# (core/app/application_id.h), in the package tessaloom; and tessaloom-server
# (installed by CMakeLists.txt) in a package of its own, which tessaloom
# depends on, so that a machine reached over ssh can have the server alone.

include(GNUInstallDirs)
set(TESSALOOM_APP_ID dev.loomdeck.Loomdeck)

install(TARGETS tessaloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(FILES data/${TESSALOOM_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)

configure_file(data/${TESSALOOM_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${TESSALOOM_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${TESSALOOM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    COMPONENT desktop)

# The scalable icon is the page's own; the bitmaps were rendered from it
# (rsvg-convert -w N -h N ui/public/loomdeck.svg) for the desktops and
# software centres that want them.
install(FILES ui/public/loomdeck.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${TESSALOOM_APP_ID}.svg COMPONENT desktop)
foreach(size 48 128 256)
    install(FILES data/icons/hicolor/${size}x${size}/apps/${TESSALOOM_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
endforeach()

# The Debian package: its dependencies come from the libraries the binary
# links (dpkg-shlibdeps), so they follow the build machine's versions.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaloom)
set(CPACK_PACKAGE_VENDOR "The Loomdeck developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Loomdeck: terminals and coding agents on a pannable canvas")
set(CPACK_PACKAGE_DESCRIPTION "Loomdeck runs many terminal sessions on an endless canvas, built around the coding
agents that live in a terminal (claude, codex, gemini): one canvas per project
folder, agent conversations resumed on restore, a file viewer, and voice control.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Loomdeck developers <maintainers@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop server)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tessaloom)
# CPack puts the summary above each package's description.
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The libraries the binary links are added to this (dpkg-shlibdeps).
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "tessaloom-server (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tessaloom-server)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "The server for a machine that Loomdeck reaches over ssh: tessaloom-server
runs the terminals of a Loomdeck that connects to this machine. It needs no
desktop; one server per user keeps the terminals on a socket that only that
user can open.")
include(CPack)
