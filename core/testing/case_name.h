#pragma once

// Test support: gtest parameter names made from a case's behaviour text,
// "Fn up is ..." becoming "Fn_up_is_...".

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

inline std::string case_name(std::string_view behaviour)
{
    std::string name;
    for (char c : behaviour)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Names each case of a parameter table after its `behaviour`.
struct NameByBehaviour {
    template<typename Case>
    std::string operator()(testing::TestParamInfo<Case> const& info) const
    {
        return case_name(info.param.behaviour);
    }
};
