#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32) && defined(__GNUC__)
// MinGW's printf follows C99 here, yet `printf` alone would be checked by Microsoft's rules.
#define GLYPHWRIGHT_PRINTF_FORMAT __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__) || defined(__clang__)
#define GLYPHWRIGHT_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define GLYPHWRIGHT_PRINTF_FORMAT
#endif

// A broken rule. Aborting makes libFuzzer keep the input as a crash, and fails the replay test.
[[noreturn]] GLYPHWRIGHT_PRINTF_FORMAT inline void finding(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("finding: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
    std::abort();
}
