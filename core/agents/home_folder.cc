/*
 * Takes HOME from the environment and returns it as a path once its bytes have passed the UTF-8
 * check.
 */
#include "home_folder.h"

#include "agents/utf8_text.h"

#include <cstdlib>

Result<std::filesystem::path> read_home_folder()
{
    char const* home = std::getenv("HOME");
    // Null means unset; an empty HOME is not caught here.
    if (!home)
        return Error::missing_environment_variable();
    std::string_view value(home);
    if (!is_valid_utf8(value))
        return Error { "environment variable was not valid unicode: " + escape_invalid_utf8(value) };
    return std::filesystem::path(value);
}
