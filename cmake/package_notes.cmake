# Run by CPack on the files staged for the .deb: removes the compiler's and the C library's
# notes from the programs.
foreach(program ${CPACK_PACKAGE_PROGRAMS})
  file(GLOB staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${program}" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${program}")
  foreach(file ${staged})
    execute_process(COMMAND ${CPACK_OBJCOPY} --remove-section=.comment --remove-section=.note "${file}"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
