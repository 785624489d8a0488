# The Debian package (scripts/package.sh: cpack in build/): the installation as the launcher
# expects it under /opt/tessaro (launcher, pdxtool, tessaro-settings, the server folder brisel/
# with agendo as scripts/agendo.exe), the systemd unit, and the settings file in /etc/tessaro
# (a conffile). The maintainer scripts in packaging/ give www-data the folders it writes.
include(GNUInstallDirs)
set(TESSARO_PACKAGE_ROOT opt/tessaro)
install(TARGETS launcher pdxtool tessaro-settings RUNTIME DESTINATION ${TESSARO_PACKAGE_ROOT})
install(DIRECTORY site/ DESTINATION ${TESSARO_PACKAGE_ROOT}/brisel USE_SOURCE_PERMISSIONS)
install(PROGRAMS $<TARGET_FILE:agendo> DESTINATION ${TESSARO_PACKAGE_ROOT}/brisel/scripts RENAME agendo.exe)
install(FILES packaging/tessaro.service DESTINATION lib/systemd/system)
install(FILES packaging/Tessaro.conf DESTINATION etc/tessaro)
install(FILES README.md docs/settings.md DESTINATION usr/share/doc/tessaro)
install(FILES launcher/README.md DESTINATION usr/share/doc/tessaro RENAME launcher.md)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tessaro web front end of an insurance broker's office database")
set(CPACK_PACKAGE_CONTACT "Tessaro developers <tessaro@example.com>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs find at run time rather than link: Debian's Apache with its modules, the
# media types, openssl for the self-signed certificate, the helpers of the maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "apache2-bin, media-types, openssl, init-system-helpers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/prerm
  ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
