// Name resolution for the static test programs, which never resolve a name: GoogleTest's
// --gtest_stream_result_to calls getaddrinfo, and the C library's static one would make the
// linker warn that it needs the shared resolver at run time.
#include <netdb.h>

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name,readability-non-const-parameter)
int getaddrinfo(const char* /*node*/, const char* /*service*/, const addrinfo* /*hints*/, addrinfo** result)
{
    *result = nullptr;
    return EAI_FAIL;
}

void freeaddrinfo(addrinfo* /*list*/) noexcept {}

const char* gai_strerror(int /*code*/) noexcept
{
    return "name resolution is not linked into this static test program";
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name,readability-non-const-parameter)
