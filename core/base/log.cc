#include "base/log.h"
#include "base/log_writer.h"

#include <cstdlib>
#include <unistd.h>

namespace {

LogWriter& standard_output_log()
{
    // Never destroyed: reader threads may still log while the program exits,
    // and an exit handler writes what is left, for a short while at most.
    static LogWriter* writer = [] {
        auto* created = new LogWriter(STDOUT_FILENO);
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
