# Code that must know it runs under AddressSanitizer (its options, its leak check) asks for
# GLYPHWRIGHT_ASAN.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=([a-z,]*,)?address")
    add_compile_definitions(GLYPHWRIGHT_ASAN)
endif()
