# Run by CPack in the staging tree before the package is made: compresses the
# manual pages and the changelog as Debian's policy asks (gzip -9n: no name or
# time stamp inside, so that the same sources give the same package).
file(GLOB_RECURSE documents
  ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/man/*.[1-9]
  ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc/*/changelog)
foreach(document ${documents})
  execute_process(COMMAND gzip -9nf ${document} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${document}")
  endif()
endforeach()
