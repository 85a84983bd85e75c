/*
 * Cuts the leading tag off; text without a complete tag passes through unchanged.
 */
#include "base/json_error.h"

std::string json_error_text(std::string what)
{
    if (what.starts_with("[json.exception.")) {
        auto end = what.find("] ");
        if (end != std::string::npos)
            what = what.substr(end + 2);
    }
    return what;
}
