# Run by cpack on the staged files, after the (stripped) install and before
# they are packed. strip leaves the .comment section, which only names the
# compiler that built the program; Debian's packages go without it.
file(GLOB_RECURSE _staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS _staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" _magic LIMIT 4 HEX)
  if(NOT _magic STREQUAL "7f454c46") # \x7fELF
    continue()
  endif()
  execute_process(COMMAND "${CPACK_KMV210_STRIP}" --remove-section=.comment "${file}"
    RESULT_VARIABLE _result ERROR_VARIABLE _error)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cannot take .comment out of ${file}: ${_error}")
  endif()
endforeach()
