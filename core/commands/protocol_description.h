#pragma once

// The protocol as the core speaks it, for `tessaloom --print-protocol`: every
// command of the table with its arguments, and every event the core sends.
// The page's list of the protocol is tested against this description.

#include "base/json.h"

// {"commands": [{"name", "args": [{"name", "type", "optional"}]}], "events": [names]}
Json describe_protocol();
