# zelkor-server_VERSION_amd64.deb with CPack's DEB generator: the binary (stripped), the
# systemd unit, /etc/default/zelkor-server, the manual page, the copyright and changelog and
# the maintainer scripts of this folder. lintian passes it at its default level.
# packaging/deb/build-deb configures a release tree and runs cpack.
set(_deb ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS zelkor-server RUNTIME DESTINATION usr/bin COMPONENT server)
install(FILES ${_deb}/zelkor-server.service DESTINATION lib/systemd/system COMPONENT server)
# Shipped 0644 (it holds no code until the administrator writes one); postinst makes it root's
# alone before anyone can.
install(FILES ${_deb}/default DESTINATION etc/default RENAME zelkor-server COMPONENT server)
# zelkor-server(1) from the server's own option table, compressed as Debian keeps manuals.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/zelkor-server.1.gz
  COMMAND zelkor-server-manual ${CMAKE_BINARY_DIR}/zelkor-server.1
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/zelkor-server.1
  DEPENDS zelkor-server-manual VERBATIM)
add_custom_target(zelkor-server-manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/zelkor-server.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/zelkor-server.1.gz DESTINATION usr/share/man/man1 COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/docs/server.md ${PROJECT_SOURCE_DIR}/docs/scale-out.md ${_deb}/copyright
        DESTINATION usr/share/doc/zelkor-server COMPONENT server)
# The changelog, compressed as Debian policy has it (no name or time in the gzip header).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${_deb}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${_deb}/changelog VERBATIM)
add_custom_target(zelkor-server-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION usr/share/doc/zelkor-server COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelkor-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A site that builds its own package names itself (-DZELKOR_DEB_MAINTAINER=...).
set(ZELKOR_DEB_MAINTAINER "ZELKOR developers <zelkor@example.org>" CACHE STRING "Maintainer of the server's .deb")
set(CPACK_PACKAGE_CONTACT "${ZELKOR_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "upload server for the ZELKOR ActiveX upload control")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "zelkor-server stores the files that ZELKOR.OCX sends under one storage
 root, each written whole or not at all. It has site write rules (sizes, a
 quota, no replacing), a hook for each stored file, Prometheus metrics, a
 health check for load balancers and a hardened systemd unit.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_COMPONENTS_ALL server)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_deb}/conffiles ${_deb}/postinst ${_deb}/prerm ${_deb}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
