// The name CNamedSemaphore prints on standard error for the errno of a failed call.
#pragma once

#include <cerrno>

namespace errno_name {

constexpr const char* kUnknown = "UNKNWN";

// The fixed short names of the calls' usual errors; ENAMETOOLONG is shortened to six letters,
// and every errno outside the table reads kUnknown.
inline const char* of(int err)
{
    switch (err) {
    case ENOENT:
        return "ENOENT";
    case ENOMEM:
        return "ENOMEM";
    case EACCES:
        return "EACCES";
    case EEXIST:
        return "EEXIST";
    case EINVAL:
        return "EINVAL";
    case EMFILE:
        return "EMFILE";
    case ENAMETOOLONG:
        return "TOOLNG";
    case EOVERFLOW:
        return "EOVERFLOW";
    default:
        return kUnknown;
    }
}

}  // namespace errno_name
