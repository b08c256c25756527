# The newest entry of packaging/linux/changelog: the release's time, and who made it. The metainfo
# and the manual page give its day in UTC, and every time the packages hold is that time
# (SOURCE_DATE_EPOCH, as dpkg-buildpackage takes it from a changelog), whenever they are built.
find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
set(changelog ${PROJECT_SOURCE_DIR}/packaging/linux/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
foreach(field IN ITEMS Timestamp Maintainer)
    execute_process(COMMAND ${DPKG_PARSECHANGELOG} --file ${changelog} --show-field ${field}
                    OUTPUT_VARIABLE changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(GLYPHWRIGHT_RELEASE_EPOCH ${changelog_Timestamp})
set(GLYPHWRIGHT_CHANGELOG_MAINTAINER "${changelog_Maintainer}")
set(ENV{SOURCE_DATE_EPOCH} ${GLYPHWRIGHT_RELEASE_EPOCH})
string(TIMESTAMP GLYPHWRIGHT_RELEASE_DATE "%Y-%m-%d" UTC)
unset(ENV{SOURCE_DATE_EPOCH})
# CPack reads the time from the environment: each package's configuration sets it there.
set(CPACK_GLYPHWRIGHT_RELEASE_EPOCH ${GLYPHWRIGHT_RELEASE_EPOCH})
set(CPACK_GLYPHWRIGHT_RELEASE_TIME ${CMAKE_CURRENT_LIST_DIR}/cpack_release_time.cmake)
