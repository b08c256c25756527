# Run by CPack once the files to pack are staged: signs the program in them (sign.sh does nothing
# unless signing was asked for), then gives every file and folder the release's time, which the
# installer keeps for the files it installs.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/glyphwright.exe")
execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/sign.sh" ${programs} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
execute_process(COMMAND touch --no-dereference --date=@${CPACK_GLYPHWRIGHT_RELEASE_EPOCH} ${staged}
                COMMAND_ERROR_IS_FATAL ANY)
