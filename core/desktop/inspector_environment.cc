#include "desktop/inspector_environment.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

void remove_inspector_variables()
{
    // Matched by prefix: a later WebKit may read more of them.
    constexpr std::string_view prefix = "WEBKIT_INSPECTOR";
    std::vector<std::string> names;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with(prefix))
            names.emplace_back(text.substr(0, text.find('=')));
    }
    for (auto const& name : names)
        ::unsetenv(name.c_str());
}
