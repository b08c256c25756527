# Run by CPack once it has made a package: the zip is written again in an order and with owners
# that do not depend on the machine it is made on (repack_zip.py).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES [[\.zip$]])
        execute_process(COMMAND "${CPACK_GLYPHWRIGHT_PYTHON}"
                                "${CMAKE_CURRENT_LIST_DIR}/repack_zip.py" "${package}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
