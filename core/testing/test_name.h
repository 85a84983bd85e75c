#pragma once

#include <cctype>
#include <string>

// A gtest parameter name from a behaviour sentence: "Fn up is ..." becomes
// "Fn_up_is_...".
inline std::string test_name(char const* behaviour)
{
    std::string name;
    for (char const* c = behaviour; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}
