# Code that must know it runs under AddressSanitizer (its options, its leak check) asks for
# GLYPHWRIGHT_ASAN, and so does the build.
set(GLYPHWRIGHT_ASAN OFF)
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=([a-z,]*,)?address")
    set(GLYPHWRIGHT_ASAN ON)
    add_compile_definitions(GLYPHWRIGHT_ASAN)
endif()
