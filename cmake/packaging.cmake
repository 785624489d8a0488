# The Debian packages (scripts/package.sh: cpack in build/):
#  - tessaro: the installation as the launcher expects it under /usr/lib/tessaro (launcher,
#    pdxtool, tessaro-settings, the server folder brisel/ with agendo as scripts/agendo.exe), the
#    systemd unit, the settings file in /etc/tessaro (a conffile), log rotation; Qt Core only, no
#    GUI libraries. Its variable data lies under /var/lib/tessaro and /var/log/tessaro (the
#    maintainer scripts in packaging/ link the server folder's logs/, run/, state/ and
#    conf/httpd.conf there).
#  - tessaro-tray: launcher-tray, the launcher's window and tray icon (Qt Widgets), to which
#    launcher hands a start on a desktop.
include(GNUInstallDirs)
set(TESSARO_PACKAGE_ROOT usr/lib/tessaro)
install(TARGETS launcher pdxtool tessaro-settings RUNTIME DESTINATION ${TESSARO_PACKAGE_ROOT} COMPONENT server)
install(DIRECTORY site/ DESTINATION ${TESSARO_PACKAGE_ROOT}/brisel USE_SOURCE_PERMISSIONS COMPONENT server)
install(PROGRAMS $<TARGET_FILE:agendo> DESTINATION ${TESSARO_PACKAGE_ROOT}/brisel/scripts RENAME agendo.exe
        COMPONENT server)
install(FILES packaging/tessaro.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES packaging/Tessaro.conf DESTINATION etc/tessaro COMPONENT server)
install(FILES packaging/tessaro.logrotate DESTINATION etc/logrotate.d RENAME tessaro COMPONENT server)
install(FILES README.md docs/settings.md packaging/copyright DESTINATION usr/share/doc/tessaro COMPONENT server)
install(FILES launcher/README.md DESTINATION usr/share/doc/tessaro RENAME launcher.md COMPONENT server)
install(TARGETS launcher-tray RUNTIME DESTINATION ${TESSARO_PACKAGE_ROOT} COMPONENT tray)
install(FILES packaging/copyright DESTINATION usr/share/doc/tessaro-tray COMPONENT tray)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL server tray)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_CONTACT "Tessaro developers <tessaro@example.com>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tessaro)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "Tessaro web front end of an insurance broker's office database\n The web module agendo, run by a private Apache that the launcher configures, starts and watches as a systemd service.")
# What the programs find at run time rather than link: Debian's Apache with its modules, the
# media types, openssl for the self-signed certificate, the helpers of the maintainer scripts.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "apache2-bin, media-types, openssl, init-system-helpers")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "logrotate")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/prerm
  ${PROJECT_SOURCE_DIR}/packaging/postrm)

set(CPACK_DEBIAN_TRAY_PACKAGE_NAME tessaro-tray)
set(CPACK_DEBIAN_TRAY_PACKAGE_SECTION x11)
set(CPACK_COMPONENT_TRAY_DESCRIPTION
  "Tessaro launcher with window and tray icon\n The launcher of the Tessaro web front end on a desktop: its window, its icon in the notification area and the menu to change the port, open the start page and end the server.")
set(CPACK_DEBIAN_TRAY_PACKAGE_DEPENDS "tessaro (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
