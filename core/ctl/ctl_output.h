#pragma once

// How `tessaloom ctl` prints the page's answer to people: a table for the
// terminal lists, the new id for spawn, the lines for read and the matching
// line for wait; nothing for the verbs that only act. With --json the answer
// is printed as it came instead.

#include "base/json.h"
#include "ctl/ctl_verbs.h"

#include <string>
#include <string_view>

// The text to print for `result` (empty, or ending in a line feed).
std::string format_ctl_result(CtlVerb verb, Json const& result);

// `text` with every control character but line feed and tab written out as
// \xHH (C0, DEL) or \u{HH} (C1), and bytes that are not UTF-8 as U+FFFD: a
// terminal's text, or a forged answer, then cannot move the cursor, retitle
// the window or send keys back to the terminal it is printed to. Every other
// character stays as it is.
std::string with_visible_controls(std::string_view text);
