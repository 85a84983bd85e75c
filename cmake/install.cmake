# What `make install` puts in place and what the Debian package holds: the
# executable, its desktop entry, its icons and its AppStream metadata, all
# named by the application id that the program registers on the session bus
# (core/app/application_id.h).

include(GNUInstallDirs)
set(TESSALOOM_APP_ID dev.loomdeck.Loomdeck)

install(TARGETS tessaloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/${TESSALOOM_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

configure_file(data/${TESSALOOM_APP_ID}.metainfo.xml.in ${CMAKE_BINARY_DIR}/${TESSALOOM_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${TESSALOOM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The scalable icon is the page's own; the bitmaps were rendered from it
# (rsvg-convert -w N -h N ui/public/loomdeck.svg) for the desktops and
# software centres that want them.
install(FILES ui/public/loomdeck.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${TESSALOOM_APP_ID}.svg)
foreach(size 48 128 256)
    install(FILES data/icons/hicolor/${size}x${size}/apps/${TESSALOOM_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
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
include(CPack)
