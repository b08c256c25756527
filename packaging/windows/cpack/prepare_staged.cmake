# Run by CPack once the files to pack are staged: signs the program in them (sign.sh does nothing
# unless signing was asked for), then gives every file and folder the release's time, which the
# installer keeps for the files it installs. For the installer it writes what the installer's
# script includes: the files to install and to remove, in order of their names. NSIS's own
# File /r, and CPack's lists, take them as the filesystem lists them, which differs between
# machines.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/glyphwright.exe")
execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/sign.sh" ${programs} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
execute_process(COMMAND touch --no-dereference --date=@${CPACK_GLYPHWRIGHT_RELEASE_EPOCH} ${staged}
                COMMAND_ERROR_IS_FATAL ANY)

if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT files)
set(install "")
set(remove "")
set(folders "")
set(folder ".")
foreach(file IN LISTS files)
    get_filename_component(here "${file}" DIRECTORY)
    string(REPLACE "/" "\\" file "${file}")
    if(NOT here STREQUAL folder)
        set(folder "${here}")
        string(REPLACE "/" "\\" here "${here}")
        string(APPEND install "SetOutPath \"$INSTDIR\\${here}\"\n")
        list(APPEND folders "${here}")
    endif()
    string(APPEND install "File \"\${INST_DIR}\\${file}\"\n")
    string(APPEND remove "Delete \"$INSTDIR\\${file}\"\n")
endforeach()
string(APPEND install "SetOutPath \"$INSTDIR\"\n")
list(REMOVE_ITEM folders "")
list(SORT folders ORDER DESCENDING)  # a folder's own folders first
foreach(here IN LISTS folders)
    string(APPEND remove "RMDir \"$INSTDIR\\${here}\"\n")
endforeach()
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/install.nsh" "${install}")
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/uninstall.nsh" "${remove}")
