# Run by cpack on each package it made. CPack gives the .deb's members
# (debian-binary, control.tar.*, data.tar.*) the modes its own files got, so
# they follow the umask of whoever builds; dpkg-deb writes 100644. The mode is
# a fixed-width text field of the member's 60-byte header, rewritten in place.
set(_mode_file "${CPACK_TOPLEVEL_DIRECTORY}/kmv210-ar-mode")
file(WRITE "${_mode_file}" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" _total)
  set(_offset 8) # after "!<arch>\n"
  while(_offset LESS _total)
    file(READ "${deb}" _header OFFSET ${_offset} LIMIT 60)
    string(SUBSTRING "${_header}" 40 8 _mode)
    string(SUBSTRING "${_header}" 48 10 _size)
    string(STRIP "${_size}" _size)
    if(NOT _size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no archive member header at ${_offset}")
    endif()
    if(NOT _mode STREQUAL "100644  ")
      math(EXPR _at "${_offset} + 40")
      execute_process(COMMAND dd "of=${deb}" bs=1 seek=${_at} conv=notrunc status=none
        INPUT_FILE "${_mode_file}" RESULT_VARIABLE _result)
      if(NOT _result EQUAL 0)
        message(FATAL_ERROR "${deb}: cannot set the mode of the member at ${_offset}")
      endif()
    endif()
    math(EXPR _offset "${_offset} + 60 + ${_size} + ${_size} % 2")
  endwhile()
endforeach()
file(REMOVE "${_mode_file}")
