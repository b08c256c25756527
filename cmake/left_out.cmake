# A piece of the build that this machine cannot make: a warning, or an error where CI=true, since
# a suite that quietly loses a piece still passes. Each piece has a switch that leaves it out on
# purpose, and only a piece switched off that way may be missing in CI. The reason may come in
# several strings, joined; a semicolon in one would split it.
function(glyphwright_left_out switch)
    string(CONCAT reason ${ARGN})
    set(text "${reason}. Configure with -D${switch}=OFF to build without it on purpose.")
    if("$ENV{CI}" STREQUAL "true")
        message(FATAL_ERROR "${text}")
    endif()
    message(WARNING "${text}")
endfunction()
