#pragma once

// `tessaloom ctl settings get [KEY]` and `tessaloom ctl settings set KEY
// VALUE`: read and change the settings file itself, so they need no running
// Loomdeck; a running one sees the change through its watch on the file.

#include "base/json.h"
#include "ctl/ctl_arguments.h"

#include <iosfwd>
#include <string>

// VALUE as JSON when it parses as JSON (15, true, "text"), else as the text itself.
Json setting_value_from_text(std::string const& text);

// Gives the exit status.
int run_ctl_settings(CtlInvocation const& invocation, std::ostream& out, std::ostream& err);
