# Adds a test that a Python script runs, with the harness that every such script shares
# (tests/harness.py) on its module path.
function(glyphwright_python_test name script)
    add_test(NAME ${name} COMMAND /usr/bin/python3 ${script} ${ARGN})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION
                         "PYTHONPATH=path_list_prepend:${PROJECT_SOURCE_DIR}/tests")
endfunction()
