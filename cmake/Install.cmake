# What `cmake --install` puts beside the programs (each program's own
# CMakeLists installs the program), and the Debian package CPack makes of it.
#
#   bin/kmv210 kmv210-cli kmv210-camsim
#   share/applications/kmv210.desktop              (with the window)
#   share/icons/hicolor/256x256/apps/kmv210.png    (with the window)
#   share/man/man1/*.1.gz

# Man pages, compressed at build time as Debian wants them.
set(KMV210_MAN_PAGES kmv210-cli kmv210-camsim)
if(KMV210_WITH_QT)
  list(APPEND KMV210_MAN_PAGES kmv210)
endif()
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(_man_outputs)
foreach(page IN LISTS KMV210_MAN_PAGES)
  set(_src ${PROJECT_SOURCE_DIR}/doc/${page}.1)
  set(_gz ${PROJECT_BINARY_DIR}/doc/${page}.1.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${GZIP_EXECUTABLE} -9nc ${_src} > ${_gz}
    DEPENDS ${_src} VERBATIM)
  list(APPEND _man_outputs ${_gz})
  install(FILES ${_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(kmv210-man ALL DEPENDS ${_man_outputs})

if(KMV210_WITH_QT)
  install(FILES ${PROJECT_SOURCE_DIR}/res/kmv210.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icon128-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
    RENAME kmv210.png)
endif()

# The Debian package: dpkg-shlibdeps (dpkg-dev) works out the run-time
# dependencies from the programs themselves.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kmv210)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kmv210 maintainers <kmv210@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host tool for the KM-V210 serial JPEG camera")
set(CPACK_PACKAGE_DESCRIPTION "Drives a KM-V210 camera module over a serial line: reset, picture size, \
compression rate, power saving and line speed; pictures downloaded whole or in 512-byte blocks and saved \
as JPEG files. kmv210 is the window, kmv210-cli the same from the command line, kmv210-camsim a virtual \
camera on a pseudo-terminal for trying it without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
