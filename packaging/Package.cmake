# What a Linux desktop expects beside the programs, and the Debian package made of it all
# (`cpack` in the build folder; scripts/package builds it with one command).
#
# CPack's DEB generator rather than a debian/ source folder: the package is made from the very
# build that the tests ran, without a second build through debhelper, and the file list stays in
# one place (the install rules). dpkg-shlibdeps computes the library dependencies from the
# binaries all the same.
include(cmake/RenderIcon.cmake)
find_program(GZIP gzip REQUIRED)
set(PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(APP_ID example.corvela.Corvela)

# The commands on the PATH lead to the program folder, where each finds formats.ini beside it.
foreach(COMMAND corvela corvela-cli)
    file(MAKE_DIRECTORY ${PACKAGING_OUT}/bin)
    file(CREATE_LINK ../lib/corvela/${COMMAND} ${PACKAGING_OUT}/bin/${COMMAND} SYMBOLIC)
    install(FILES ${PACKAGING_OUT}/bin/${COMMAND} DESTINATION bin)
endforeach()

install(FILES data/${APP_ID}.desktop DESTINATION share/applications)
install(FILES data/${APP_ID}.metainfo.xml DESTINATION share/metainfo)

# The icon: the drawing itself, and the bitmap sizes that menus, docks and trays ask for.
set(ICON_SOURCE ${PROJECT_SOURCE_DIR}/data/icons/corvela.svg)
set(ICON_FILES)
foreach(SIZE 16 22 24 32 48 64 128 256)
    set(PNG ${PACKAGING_OUT}/icons/${SIZE}x${SIZE}/corvela.png)
    corvela_render_png(${ICON_SOURCE} ${SIZE} ${PNG})
    list(APPEND ICON_FILES ${PNG})
    install(FILES ${PNG} DESTINATION share/icons/hicolor/${SIZE}x${SIZE}/apps)
endforeach()
install(FILES ${ICON_SOURCE} DESTINATION share/icons/hicolor/scalable/apps)

# Manual pages and the package's changelog, compressed as Debian wants them: at the strongest
# level and without a time stamp, so that two builds give the same bytes.
set(GZIPPED_FILES)
function(gzip_file SOURCE OUTPUT)
    add_custom_command(OUTPUT ${OUTPUT}
        COMMAND ${GZIP} -9nc ${SOURCE} > ${OUTPUT}
        DEPENDS ${SOURCE} VERBATIM)
    set(GZIPPED_FILES ${GZIPPED_FILES} ${OUTPUT} PARENT_SCOPE)
endfunction()
foreach(PAGE corvela corvela-cli)
    configure_file(packaging/man/${PAGE}.1.in ${PACKAGING_OUT}/man/${PAGE}.1 @ONLY)
    gzip_file(${PACKAGING_OUT}/man/${PAGE}.1 ${PACKAGING_OUT}/man/${PAGE}.1.gz)
    install(FILES ${PACKAGING_OUT}/man/${PAGE}.1.gz DESTINATION share/man/man1)
endforeach()
gzip_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${PACKAGING_OUT}/changelog.Debian.gz)
install(FILES ${PACKAGING_OUT}/changelog.Debian.gz packaging/debian/copyright
        DESTINATION share/doc/corvela)
install(FILES packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
        RENAME corvela)

# The browser extension, and the native-messaging host's manifests for every user's Chromium and
# Firefox, written by the host program itself. Google Chrome reads system-wide manifests only
# under /etc/opt, which belongs to packages in /opt: its users run `corvela-cli browser-setup`.
install(DIRECTORY ${EXTENSION_OUT}/ DESTINATION share/corvela/browser-extension)
install(FILES ${EXTENSION_ZIP} DESTINATION share/corvela)
set(HOST_MANIFESTS ${PACKAGING_OUT}/native-hosts)
add_custom_command(OUTPUT ${HOST_MANIFESTS}/etc/chromium/native-messaging-hosts/example.corvela.host.json
    COMMAND corvela-cli browser-setup --system --root ${HOST_MANIFESTS}
            --host /usr/lib/corvela/corvela-cli
    DEPENDS corvela-cli VERBATIM)
install(DIRECTORY ${HOST_MANIFESTS}/etc/chromium DESTINATION /etc)
install(DIRECTORY ${HOST_MANIFESTS}/usr/lib/mozilla DESTINATION lib)
add_custom_target(package_files ALL DEPENDS ${ICON_FILES} ${GZIPPED_FILES}
    ${HOST_MANIFESTS}/etc/chromium/native-messaging-hosts/example.corvela.host.json)

# The package's version and revision come from the top entry of its changelog.
file(STRINGS packaging/debian/changelog CHANGELOG_TOP LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)-]+)-([^)]+)\\)" _ "${CHANGELOG_TOP}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/debian/changelog is at ${CMAKE_MATCH_1}, the project at ${PROJECT_VERSION}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvela)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Corvela developers <developers@corvela.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "detects the media that programs fetch and downloads them")
set(CPACK_PACKAGE_DESCRIPTION
    "Corvela runs in the system tray and watches the HTTP traffic of the
machine's Internet adapter. When a program fetches a media file of a
supported format, it slides in a small popup with a preview and a button
to download it, or downloads it at once, as ten byte ranges in parallel
with pause and resume. Downloads survive the program's exit and a crash.
corvela-cli does the same from a terminal.

Only a small capture helper holds the right to capture (CAP_NET_RAW);
root and the members of the group corvela may run it.

The capture cannot read HTTPS. A browser extension for Chromium and
Firefox (in /usr/share/corvela) reports the media of HTTPS pages to
Corvela through a native-messaging host, which this package registers.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.corvela.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# postinst: addgroup (adduser), setcap (libcap2-bin).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
