#pragma once

#include <chrono>
#include <string_view>

// Writes `line` and a line feed to standard output as one whole line, so
// lines from the reader threads and the main thread never interleave
// mid-line. Never blocks and never fails: a writer thread of its own does
// the writing, and when standard output is not read the lines are dropped
// and counted (one line reports how many once it is read again). A log line
// can never make anything else fail or wait.
void log_line(std::string_view line);

// Waits, at most `timeout`, until every line logged so far is written. For
// the end of the program and for tests.
bool flush_log(std::chrono::milliseconds timeout);
