#pragma once

// How `tessaloom ctl` prints the page's answer to people: a table for the
// terminal lists, the new id for spawn, the lines for read and the matching
// line for wait; nothing for the verbs that only act. With --json the answer
// is printed as it came instead.

#include "base/json.h"
#include "ctl/ctl_verbs.h"

#include <string>

// The text to print for `result` (empty, or ending in a line feed).
std::string format_ctl_result(CtlVerb verb, Json const& result);
