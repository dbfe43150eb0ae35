# The installed layout and the Debian packages. Relative to the prefix:
#   bin/                         tarnwick, tarnwick-status, ticket-import, tarnwick-server
#   libexec/tarnwick/            the crash collector, which tarnwick finds from its own folder
#   lib/tarnwick/                the ticket importer plug-in and its registration record, and the
#                                forms module tarnwick loads when it first opens a window
#   share/applications, share/metainfo, share/icons/hicolor, share/man/man1, share/doc/<package>
#   lib/systemd/system/          the server's template unit
# Two packages: "tarnwick" (everything but the server) and "tarnwick-server".

set(TARNWICK_HOMEPAGE_URL "https://tarnwick.example.org" CACHE STRING "Project home page named in the AppStream metadata")
set(TARNWICK_MAINTAINER "Tarnwick Maintainers <packages@tarnwick.example.org>" CACHE STRING "Maintainer field of the Debian packages")

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS tarnwick tarnwick-status RUNTIME DESTINATION bin COMPONENT tarnwick)
install(TARGETS tarnwick-forms LIBRARY DESTINATION lib/tarnwick COMPONENT tarnwick)
install(TARGETS tarnwick-server RUNTIME DESTINATION bin COMPONENT server)
# The server's systemd template unit (tarnwick-server@PORT.service), where packages put units;
# nothing enables it: a deployment chooses its ports.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/tarnwick-server@.service DESTINATION lib/systemd/system COMPONENT server)

install(FILES ${packaging}/tarnwick.desktop DESTINATION share/applications COMPONENT tarnwick)
configure_file(${packaging}/com.ferrowind.Tarnwick.metainfo.xml.in ${generated}/com.ferrowind.Tarnwick.metainfo.xml @ONLY)
install(FILES ${generated}/com.ferrowind.Tarnwick.metainfo.xml DESTINATION share/metainfo COMPONENT tarnwick)

# The collector's entry names its absolute path, known only once the install prefix is (cpack
# installs under /usr whatever the build was configured with).
install(CODE "
  set(TARNWICK_COLLECTOR_INSTALLED \"\${CMAKE_INSTALL_PREFIX}/libexec/tarnwick/tarnwick-crash-collector\")
  configure_file(\"${packaging}/tarnwick-crash-collector.desktop.in\"
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/tarnwick-crash-collector.desktop\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/tarnwick-crash-collector.desktop\")
" COMPONENT tarnwick)

install(FILES ${packaging}/icons/tarnwick.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT tarnwick)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${packaging}/icons/tarnwick-${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME tarnwick.png COMPONENT tarnwick)
endforeach()

# Man pages and the Debian changelogs go in compressed, as Debian policy asks; gzip -n keeps the
# packages reproducible.
function(tarnwick_gzip_file input output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9 -n -c ${input} > ${output}
    DEPENDS ${input} VERBATIM)
endfunction()

set(compressed)
foreach(page tarnwick tarnwick-status tarnwick-server ticket-import)
  configure_file(${packaging}/man/${page}.1 ${generated}/man/${page}.1 @ONLY)
  tarnwick_gzip_file(${generated}/man/${page}.1 ${generated}/man/${page}.1.gz)
  list(APPEND compressed ${generated}/man/${page}.1.gz)
endforeach()
install(FILES ${generated}/man/tarnwick.1.gz ${generated}/man/tarnwick-status.1.gz ${generated}/man/ticket-import.1.gz
  DESTINATION share/man/man1 COMPONENT tarnwick)
install(FILES ${generated}/man/tarnwick-server.1.gz DESTINATION share/man/man1 COMPONENT server)

set(TARNWICK_DEB_VERSION ${PROJECT_VERSION}-1)
foreach(component tarnwick server)
  set(PACKAGE tarnwick)
  if(component STREQUAL "server")
    set(PACKAGE tarnwick-server)
  endif()
  set(VERSION ${TARNWICK_DEB_VERSION})
  set(MAINTAINER ${TARNWICK_MAINTAINER})
  configure_file(${packaging}/debian/changelog.in ${generated}/${PACKAGE}/changelog.Debian @ONLY)
  tarnwick_gzip_file(${generated}/${PACKAGE}/changelog.Debian ${generated}/${PACKAGE}/changelog.Debian.gz)
  list(APPEND compressed ${generated}/${PACKAGE}/changelog.Debian.gz)
  install(FILES ${packaging}/debian/copyright ${generated}/${PACKAGE}/changelog.Debian.gz
    DESTINATION share/doc/${PACKAGE} COMPONENT ${component})
endforeach()
add_custom_target(tarnwick_packaging_files ALL DEPENDS ${compressed})

# ---- Debian packages (cpack -G DEB) ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "Ferrowind Software")
set(CPACK_PACKAGE_CONTACT ${TARNWICK_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tarnwick server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARNWICK_HOMEPAGE_URL})
set(CPACK_DEBIAN_TARNWICK_PACKAGE_NAME tarnwick)
# "games" is for packages that ship games (in /usr/games); Tarnwick is a utility beside one.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_SECTION utils)
# Every image Tarnwick shows is SVG, read through Qt's SVG plug-ins, which the linker never sees:
# dpkg-shlibdeps cannot find this dependency in the binaries.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_DEPENDS "libqt6svg6")
# Qt's Wayland platform plug-in: without it Tarnwick runs through XWayland on a Wayland session.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME tarnwick-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TARNWICK_DESCRIPTION "realm status of World of Warcraft in the system tray
Tarnwick lists every game server of the chosen region, grouped by realm
group, with its state, load and type, and shows the load of the default
server in the system tray. Alert rules, favourite servers, friends who are
playing, and tarnwick-status for terminals and panel modules.")
set(CPACK_COMPONENT_SERVER_DESCRIPTION "reference web server for Tarnwick
Serves the realm status feeds, the friends service, the update list and the
crash intake that Tarnwick uses, with a demo generator for realm lists.")
include(CPack)
