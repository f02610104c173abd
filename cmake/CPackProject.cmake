# Read by cpack before it makes a package. CPack dates the files, the tar
# members and the archive members of the .deb from SOURCE_DATE_EPOCH when it
# is set: without it they carry the time of the build, and no two packages of
# one commit are the same. As dpkg-buildpackage does, a date given from
# outside wins; otherwise the newest changelog entry's (cmake/Install.cmake).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_KMV210_SOURCE_DATE_EPOCH}")
endif()
