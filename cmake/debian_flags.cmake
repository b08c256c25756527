# The flags Debian builds its own packages with, as dpkg-buildflags gives them with every hardening
# feature it has: fortified functions, the stack protector, stack clash protection and CET where
# this dpkg and compiler know them, read-only relocations bound at load time (-z relro -z now).
# A release takes Debian's defaults alone, so that no builder's DEB_* settings or buildflags.conf
# reach its bytes; other builds honour them, as dpkg-buildflags does.
# Every folder the build reads from is mapped out of the binaries, under each name it goes by
# (as given, a symbolic link say, and resolved): the same commit gives the same bytes wherever it
# is built. The sanitizer and fuzz builds go without: fortified functions want optimisation, and
# the sanitizers bring their own checks.
option(GLYPHWRIGHT_DEBIAN_FLAGS "Build with Debian's hardening flags (from dpkg-buildflags)" OFF)
option(GLYPHWRIGHT_BUILDER_FLAGS
       "Let the builder's DEB_* settings and buildflags.conf change Debian's flags" ON)
if(NOT GLYPHWRIGHT_DEBIAN_FLAGS)
    return()
endif()
if(GLYPHWRIGHT_BUILDER_FLAGS)
    find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
    set(get_flags ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                  ${DPKG_BUILDFLAGS} --get)
else()
    find_program(PERL perl REQUIRED)
    set(get_flags ${PERL} ${CMAKE_CURRENT_LIST_DIR}/debian_default_flags.pl)
endif()
set(debian_flags)
foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${get_flags} ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags_${kind} UNIX_COMMAND "${flags}")
    string(APPEND debian_flags " ${kind}: ${flags}")
endforeach()
message(STATUS "Debian's build flags:${debian_flags}")
# The compiler tries the last map first: the build folder, which may lie in the source, comes last.
file(REAL_PATH ${PROJECT_SOURCE_DIR} resolved_source)
file(REAL_PATH ${PROJECT_BINARY_DIR} resolved_build)
add_compile_options(${flags_CPPFLAGS} ${flags_CXXFLAGS}
                    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${resolved_source}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build
                    -ffile-prefix-map=${resolved_build}=build)
add_link_options(${flags_LDFLAGS})
# For the record a release writes (scripts/build-record.sh), which names no folder: dpkg's own map
# of the source folder, which it leaves out where the folder's name holds a blank, goes.
string(REGEX REPLACE " -ffile-prefix-map=[^ ]*" "" debian_flags "${debian_flags}")
string(STRIP "${debian_flags}" debian_flags)
set(GLYPHWRIGHT_DEBIAN_BUILD_FLAGS "${debian_flags}" CACHE INTERNAL "Debian's flags, as read")
