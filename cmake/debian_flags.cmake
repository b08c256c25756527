# The flags Debian builds its own packages with, as dpkg-buildflags gives them with every hardening
# feature it has: fortified functions, the stack protector, stack clash protection and CET where
# this dpkg and compiler know them, read-only relocations bound at load time (-z relro -z now).
# dpkg-buildflags maps the source folder out of the binaries, named as it is run from it; the
# build folder is mapped out too, so that the same commit gives the same bytes wherever it is
# built. The sanitizer and fuzz builds go without: fortified functions want optimisation, and
# the sanitizers bring their own checks.
option(GLYPHWRIGHT_DEBIAN_FLAGS "Build with Debian's hardening flags (from dpkg-buildflags)" OFF)
if(NOT GLYPHWRIGHT_DEBIAN_FLAGS)
    return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
set(debian_flags)
foreach(kind IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS} --get ${kind}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags_${kind} UNIX_COMMAND "${flags}")
    string(APPEND debian_flags " ${kind}: ${flags}")
endforeach()
message(STATUS "Debian's build flags:${debian_flags}")
add_compile_options(${flags_CPPFLAGS} ${flags_CXXFLAGS}
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
add_link_options(${flags_LDFLAGS})
