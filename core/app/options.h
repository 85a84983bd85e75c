#pragma once

// The command line of the tessaloom executable. Every option is one row of
// option_table(): its name, the name of its value (none for a flag), the line
// that --help prints for it (none for an option only tests use), and how it
// sets its field of Options. Adding an
// option is adding a field and a row; --help and parsing follow the table.

#include "base/log.h"
#include "base/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// How the desktop window's web view uses the graphics hardware: Auto decides
// from what the machine has (core/desktop/hardware_acceleration.h).
enum class HardwareAcceleration { Auto, Always, Never };

struct Options {
    bool serve = false;
    unsigned port = 1421;
    // How long a page's terminals wait for it to come back after its
    // connection drops; 0 closes them with the connection.
    unsigned grace_seconds = 60;
    // Nothing: TESSALOOM_LOG's level, else info.
    std::optional<LogLevel> log_level;
    bool help = false;
    bool version = false;
    bool print_protocol = false;
    bool automation = false;
    HardwareAcceleration hardware_acceleration = HardwareAcceleration::Auto;
};

struct OptionRow {
    std::string_view name;       // "--port"
    std::string_view value_name; // "N"; empty for a flag
    std::string_view explanation; // empty: a hidden option, left out of --help
    // Sets the option from its value (empty for a flag); the error says what
    // the value must be, without the option's name, which the parser adds.
    Status (*apply)(Options& options, std::string_view value);
};

std::span<OptionRow const> option_table();

// Reads the arguments after the program's name, as "--name value" or
// "--name=value". The error names the argument at fault.
Result<Options> parse_options(std::span<char const* const> arguments);

// What --help prints: the usage lines (the options, and `tessaloom ctl`), a
// sentence on what the program does, one line per option, and where the
// verbs of `tessaloom ctl` are listed.
std::string help_text();

// What --version prints: the program and its version, one line.
std::string version_text();
