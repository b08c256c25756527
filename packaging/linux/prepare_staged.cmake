# Run by CPack once the files to pack are staged. The program and its plugin are stripped as
# Debian's dh_strip strips them, which also drops what the compiler notes of itself (.comment,
# .note); the package gets what lintian is to know of it.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file IN LISTS staged)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")  # ELF
        continue()
    endif()
    set(options --remove-section=.comment --remove-section=.note)
    if(file MATCHES [[\.so$]])
        list(APPEND options --strip-unneeded)
    endif()
    execute_process(COMMAND "${CPACK_GLYPHWRIGHT_STRIP}" ${options} "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(overrides
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_GLYPHWRIGHT_LINTIAN_OVERRIDES}" "${overrides}/${CPACK_PACKAGE_NAME}")
file(CHMOD "${overrides}/${CPACK_PACKAGE_NAME}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
     WORLD_READ)
