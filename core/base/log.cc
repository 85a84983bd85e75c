/*
 * Sends log lines and flushes to one process-wide LogWriter on standard output, created on first
 * use, and keeps the log level in an atomic. Writing a line does not consult the level, so
 * filtering is up to the caller.
 */
#include "base/log.h"
#include "base/log_writer.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace {

std::atomic<LogLevel> current_level = LogLevel::Info;

LogWriter& standard_output_log()
{
    // Never destroyed: other threads may still log while the program exits,
    // and an exit handler writes what is left, for a short while at most.
    static LogWriter* writer = [] {
        auto* created = new LogWriter(STDOUT_FILENO);
        // The static's initializer runs once even when threads race to the first line, so the
        // handler is registered once.
        std::atexit([] { (void)flush_log(std::chrono::milliseconds(500)); });
        return created;
    }();
    return *writer;
}

}

void log_line(std::string_view line)
{
    standard_output_log().write_line(line);
}

bool flush_log(std::chrono::milliseconds timeout)
{
    return standard_output_log().flush(timeout);
}

std::optional<LogLevel> parse_log_level(std::string_view text)
{
    if (text == "info")
        return LogLevel::Info;
    if (text == "debug")
        return LogLevel::Debug;
    return std::nullopt;
}

std::string_view log_level_name(LogLevel level)
{
    return level == LogLevel::Debug ? "debug" : "info";
}

LogLevel log_level_from_environment()
{
    char const* value = std::getenv("TESSALOOM_LOG");
    // Null is tested first because a string_view cannot be built from it; value_or then covers a
    // value that names no level.
    return value ? parse_log_level(value).value_or(LogLevel::Info) : LogLevel::Info;
}

void set_log_level(LogLevel level)
{
    // Relaxed order is enough, as the level publishes no other data.
    current_level.store(level, std::memory_order_relaxed);
}

LogLevel log_level()
{
    return current_level.load(std::memory_order_relaxed);
}
