# Run by CPack once the files to pack are staged: signs the program in them (sign.sh does nothing
# unless signing was asked for).
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/glyphwright.exe")
execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/sign.sh" ${programs} COMMAND_ERROR_IS_FATAL ANY)
