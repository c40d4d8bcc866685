# Instrumentation of everything built, chosen here alone (the options are in KestrixOptions.cmake);
# the scripts only pick one:
#   KESTRIX_SANITIZERS=address,undefined   AddressSanitizer and UndefinedBehaviorSanitizer
#   KESTRIX_SANITIZERS=thread              ThreadSanitizer
#   KESTRIX_FUZZERS=ON                     libFuzzer's coverage with AddressSanitizer and
#                                          UndefinedBehaviorSanitizer (clang only)
# A sanitizer build also gives CTest the run-time options that make every finding fail its test,
# except the framework's own known findings, which tests/sanitizers suppresses with their reasons.

if(KESTRIX_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KESTRIX_FUZZERS needs clang")
    endif()
    set(kestrix_instrumentation -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
elseif(KESTRIX_SANITIZERS)
    set(kestrix_instrumentation -fsanitize=${KESTRIX_SANITIZERS})
else()
    return()
endif()

add_compile_options(${kestrix_instrumentation} -fno-omit-frame-pointer -g1)
add_link_options(${kestrix_instrumentation})

# CTest reads this before it runs a test, so plain `ctest` in a sanitizer build checks as strictly as
# the scripts do; options already in the environment win.
set(kestrix_suppressions "${PROJECT_SOURCE_DIR}/tests/sanitizers")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/KestrixSanitizerOptions.cmake" @ONLY CONTENT [[
macro(default_option variable value)
    if(NOT DEFINED ENV{${variable}})
        set(ENV{${variable}} "${value}")
    endif()
endmacro()
default_option(ASAN_OPTIONS "detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1")
default_option(LSAN_OPTIONS "suppressions=@kestrix_suppressions@/lsan.supp:print_suppressions=0")
default_option(UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1:suppressions=@kestrix_suppressions@/ubsan.supp")
default_option(TSAN_OPTIONS "halt_on_error=1:second_deadlock_stack=1:suppressions=@kestrix_suppressions@/tsan.supp")
]])
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_BINARY_DIR}/KestrixSanitizerOptions.cmake")
