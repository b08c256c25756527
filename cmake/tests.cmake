# Every test of the project is added by glyphwright_add_test, with one label that says its kind:
#   unit       the program's parts in-process, in seconds (ctest --preset unit)
#   e2e        the built program driven as a user does, on X11, Wayland or Windows
#   packaging  what the packages hold, and how they install
#   scripts    the project's own scripts
#
# glyphwright_add_test(NAME LABEL label
#                      {SOURCES file... [LIBRARIES target...] | COMMAND program [argument...]}
#                      [PROPERTIES property value...])
# SOURCES builds a Qt Test program called NAME and runs it; COMMAND runs a program built already,
# or a Python script (a .py file), with the harness that all the scripts share on its module path.

function(glyphwright_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "SOURCES;LIBRARIES;COMMAND;PROPERTIES")
    if(NOT arg_LABEL MATCHES "^(unit|e2e|packaging|scripts)$")
        message(FATAL_ERROR
                "test ${name}: LABEL unit, e2e, packaging or scripts, not '${arg_LABEL}'")
    endif()
    if(arg_SOURCES)
        find_package(Qt6 ${GLYPHWRIGHT_QT_MINIMUM} REQUIRED COMPONENTS Test)
        add_executable(${name} ${arg_SOURCES})
        target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} Qt6::Test)
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        set(arg_COMMAND ${name})
    endif()
    list(GET arg_COMMAND 0 program)
    if(program MATCHES "\\.py$")
        # The scripts' modules are Debian's packages (python3-xlib, python3-pyatspi,
        # python3-pefile), which only the system's interpreter sees: it is looked for first,
        # before any other that PATH may put ahead of it. -DPython3_EXECUTABLE chooses another.
        if(NOT DEFINED Python3_ROOT_DIR)
            set(Python3_ROOT_DIR /usr)
        endif()
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
        add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${arg_COMMAND})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION
                             "PYTHONPATH=path_list_prepend:${PROJECT_SOURCE_DIR}/tests")
    else()
        add_test(NAME ${name} COMMAND ${arg_COMMAND})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS ${arg_LABEL} ${arg_PROPERTIES})
endfunction()
