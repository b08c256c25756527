# A piece of the build that this machine cannot make: a warning, or an error where CI=true, since
# a suite that quietly loses a piece still passes, and in a release (GLYPHWRIGHT_ALL_PIECES, which
# the release presets set), whose packages would otherwise depend on what the builder has. Each
# piece has a switch that leaves it out on purpose, and only a piece switched off that way may be
# missing there. The reason may come in several strings, joined; a semicolon in one would split it.
option(GLYPHWRIGHT_ALL_PIECES "Fail where a piece cannot be built, rather than leave it out" OFF)
function(glyphwright_left_out switch)
    string(CONCAT reason ${ARGN})
    set(text "${reason}. Configure with -D${switch}=OFF to build without it on purpose.")
    if("$ENV{CI}" STREQUAL "true" OR GLYPHWRIGHT_ALL_PIECES)
        message(FATAL_ERROR "${text}")
    endif()
    message(WARNING "${text}")
endfunction()
