# Run by CPack on its staging folder before the package is made (see CMakeLists.txt).
file(GLOB_RECURSE compress
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/tavisk-remote/changelog")
if(NOT compress)
    message(FATAL_ERROR "nothing to compress under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(file IN LISTS compress)
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
