#pragma once

#include <string_view>

// Writes `line` and a line feed to standard output as one write, so lines from
// the reader threads and the main thread never interleave mid-line. Failures
// are ignored: a log line can never make anything else fail.
void log_line(std::string_view line);
