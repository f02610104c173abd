# What `cmake --install` puts beside the programs (each program's own
# CMakeLists installs the program), and the Debian package CPack makes of it.
#
#   bin/kmv210 kmv210-cli kmv210-camsim
#   share/applications/kmv210.desktop              (with the window)
#   share/icons/hicolor/NxN/apps/kmv210.png        (with the window; 16 to 256)
#   share/man/man1/*.1.gz
#   share/locale/<lang>/LC_MESSAGES/kmv210.mo      (po/CMakeLists.txt)
#   share/doc/kmv210/README.md.gz, copyright, changelog.Debian.gz
#   share/lintian/overrides/kmv210
#
# The package is reproducible: two builds of one commit, wherever they are
# built, give the same bytes. Every file in it is dated from the newest
# changelog entry, compressed files carry no name or date (gzip -n), the
# programs carry no build path, file date or compiler banner (.comment).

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
  # The smaller sizes, drawn once by scripts/make-art.py.
  foreach(size 16 32 48 64 128)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/kmv210-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME kmv210.png)
  endforeach()
endif()

# The README as Debian ships documents over 4 kB: gzip -9n, no name or date.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/README.md.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND ${GZIP_EXECUTABLE} -9nc ${PROJECT_SOURCE_DIR}/README.md > ${PROJECT_BINARY_DIR}/doc/README.md.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md VERBATIM)
add_custom_target(kmv210-readme ALL DEPENDS ${PROJECT_BINARY_DIR}/doc/README.md.gz)
install(FILES ${PROJECT_BINARY_DIR}/doc/README.md.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: dpkg-shlibdeps (dpkg-dev) works out the run-time
# dependencies from the programs themselves.

# Who answers for the package: the Maintainer field, the changelog's trailer
# and the copyright file all take it from here.
set(KMV210_MAINTAINER "Seed b126e61d maintainers <maintainers@users.noreply.c-seed-b126e61d.example>"
  CACHE STRING "Name <address> of the package's maintainer")
# The package's own revision of this version. It is part of the version
# (1.0-1), so the package carries changelog.Debian.gz like any non-native one.
set(KMV210_DEB_RELEASE 1)
set(KMV210_DEB_VERSION ${PROJECT_VERSION}-${KMV210_DEB_RELEASE})

set(_debian_out ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${_debian_out}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${_debian_out}/changelog @ONLY)
# A new version needs its own changelog entry before it can be packaged.
file(STRINGS ${_debian_out}/changelog _changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^kmv210 \\(([^)]*)\\)" _ "${_changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL KMV210_DEB_VERSION)
  message(FATAL_ERROR "cmake/debian/changelog.in: the newest entry must be for ${KMV210_DEB_VERSION}, "
    "not '${CMAKE_MATCH_1}'")
endif()
# The date of every file in the package, as dpkg-buildpackage takes it: the
# newest entry's trailer, unless SOURCE_DATE_EPOCH is set when cpack runs
# (cmake/CPackProject.cmake hands it over).
file(READ ${_debian_out}/changelog _changelog)
string(REGEX MATCH "\n -- [^\n]*>  ([^\n]+)" _ "${_changelog}")
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%s
  OUTPUT_VARIABLE KMV210_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _date_result)
if(NOT _date_result EQUAL 0 OR NOT KMV210_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "cmake/debian/changelog.in: the newest entry's date '${CMAKE_MATCH_1}' cannot be read")
endif()
add_custom_command(OUTPUT ${_debian_out}/changelog.Debian.gz
  COMMAND ${GZIP_EXECUTABLE} -9nc ${_debian_out}/changelog > ${_debian_out}/changelog.Debian.gz
  DEPENDS ${_debian_out}/changelog VERBATIM)
add_custom_target(kmv210-debian-doc ALL DEPENDS ${_debian_out}/changelog.Debian.gz)
install(FILES ${_debian_out}/copyright ${_debian_out}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# lintian's verdicts that do not apply to a package made outside Debian, each
# with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME kmv210)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kmv210)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KMV210_DEB_RELEASE})
set(CPACK_PACKAGE_CONTACT "${KMV210_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KMV210_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host tool for the KM-V210 serial JPEG camera")
# One entry a line of the long description (each under 80 columns); an
# empty entry separates paragraphs. No semicolons: CMake would split there.
set(_description_lines
  "Drives a KM-V210 camera module over a serial line: reset, picture size,"
  "compression rate, power saving and line speed. Pictures are downloaded"
  "whole or in 512-byte blocks, shown in the window and saved as JPEG files."
  ""
  "Three programs: kmv210 is the window, kmv210-cli does the same from the"
  "command line (for scripts and machines without a screen), and"
  "kmv210-camsim is a virtual camera on a pseudo-terminal, for trying"
  "everything without hardware.")
list(JOIN _description_lines "\n" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The camera engine's log lines are Chinese: without a CJK font they show as
# boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
# Read by cpack itself: the changelog's date for every file in the package,
# the staged programs' .comment section taken out before they are packed, and
# the .deb's members given fixed modes after.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackPreBuild.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackPostBuild.cmake)
set(CPACK_KMV210_SOURCE_DATE_EPOCH ${KMV210_SOURCE_DATE_EPOCH})
set(CPACK_KMV210_STRIP ${CMAKE_STRIP})
include(CPack)
