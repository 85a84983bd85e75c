#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// Writes `line` and a line feed to standard output as one whole line, so
// lines from other threads and the main thread never interleave
// mid-line. Never blocks and never fails: a writer thread of its own does
// the writing, and when standard output is not read the lines are dropped
// and counted (one line reports how many once it is read again). A log line
// can never make anything else fail or wait.
void log_line(std::string_view line);

// Waits, at most `timeout`, until every line logged so far is written. For
// the end of the program and for tests.
bool flush_log(std::chrono::milliseconds timeout);

// Lines written once per read of terminal output, or once per write into an
// emulator, cost more than the work they describe under a flood: they are
// written only at the debug level, which a developer asks for with
// `--log-level debug` or TESSALOOM_LOG=debug. Everything else is written at
// every level.
enum class LogLevel { Info, Debug };

// "info" or "debug"; nothing for anything else.
std::optional<LogLevel> parse_log_level(std::string_view text);
std::string_view log_level_name(LogLevel level);
// TESSALOOM_LOG's level; Info when it is unset or names no level.
LogLevel log_level_from_environment();

// Any thread.
void set_log_level(LogLevel level);
LogLevel log_level();
inline bool logs_debug_lines() { return log_level() == LogLevel::Debug; }
