# The library's value copies (src/store/ValueCopy.h) use SSE2 and the
# prefetchw instruction, which only x86-64 targets have. Asked of the
# compiler itself, so that a cross toolchain or flags such as -m32 are judged
# by what they really target, not by the machine's processor name.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([=[
#if !defined(__x86_64__) && !defined(_M_X64)
#error not x86-64
#endif
#include <emmintrin.h>
int main() {
    static char line[64];
    asm volatile("prefetchw %0" : : "m"(line[0]) : "memory");
    return _mm_cvtsi128_si32(_mm_setzero_si128());
}
]=] TOLSA_TARGET_IS_X86_64)
unset(CMAKE_REQUIRED_QUIET)
if(NOT TOLSA_TARGET_IS_X86_64)
  message(FATAL_ERROR "tolsa builds for x86-64 only: its value copies use SSE2 and prefetchw "
    "(src/store/ValueCopy.h), and ${CMAKE_CXX_COMPILER} with the flags '${CMAKE_CXX_FLAGS}' targets "
    "something else, whatever CMAKE_SYSTEM_PROCESSOR ('${CMAKE_SYSTEM_PROCESSOR}') says. "
    "Use an x86-64 compiler or toolchain file.")
endif()
