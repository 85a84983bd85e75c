/*
 * Turns operating system error numbers into Error texts through strerror; from_os_error also keeps
 * the number itself in the text.
 */
#include "base/result.h"

#include <cstring>

Error Error::from_os_error(int error_number)
{
    return Error { std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")" };
}

Error Error::from_errno(std::string const& context, int error_number)
{
    return Error { context + ": " + std::strerror(error_number) };
}

Error Error::missing_environment_variable()
{
    return Error { "environment variable not found" };
}
