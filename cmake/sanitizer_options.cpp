// Default runtime options of the sanitizer build, linked into each of its executables.
//
// A report ends the process with status 86, which nothing else in the program or its tests
// uses (the program ends with 0 or 1), so a fault is never taken for an expected failure
// exit. ASAN_OPTIONS and UBSAN_OPTIONS in the environment still override these.

// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the runtimes look these hooks up by
// name
extern "C" const char* __asan_default_options()
{
    return "halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:check_initialization_order=1:"
           "strict_init_order=1:detect_stack_use_after_return=1";
}

// In a build with both sanitizers the last options parsed set the common exit code: keep it the same.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:abort_on_error=0:print_stacktrace=1:exitcode=86";
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
