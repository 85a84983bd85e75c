/*
 * Turns the command line into an Options and builds the help and version texts. parse_options
 * walks the arguments from left to right, finds the row with exactly that name, settles where its
 * value comes from and calls the row's function, which checks the value and sets one field. The
 * first error ends the parse, and the partly filled Options is dropped with it. help_text reads
 * the same rows, so a new one needs no change in either function.
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <ranges>

#ifndef TESSALOOM_VERSION
#    error "the build defines TESSALOOM_VERSION from the project's version"
#endif

namespace {

// Assigns the field only after all checks pass, so a refused value leaves the default in place.
// The maximum itself is accepted.
Status set_unsigned(unsigned& field, std::string_view value, unsigned maximum)
{
    unsigned number = 0;
    // from_chars skips no blanks and takes no sign for an unsigned type, so "-1" fails at its
    // first character. A number too big for unsigned is reported as an error and does not wrap.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Comparing the end refuses trailing text: "80x" yields 80 but stops at the x.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number > maximum)
        return Error { "needs a number from 0 to " + std::to_string(maximum) };
    field = number;
    return ok();
}

// The order here is the order in --help. The lambdas must capture nothing, since apply is a plain
// function pointer.
OptionRow const rows[] = {
    { "--serve", "", "serve the page to a browser on the loopback address instead of opening a window",
        [](Options& options, std::string_view) -> Status {
            options.serve = true;
            return ok();
        } },
    { "--port", "N", "the port that --serve listens on (default 1421; 0 picks a free one)",
        [](Options& options, std::string_view value) { return set_unsigned(options.port, value, 65535); } },
    { "--grace-seconds", "N",
        "how long terminals keep running after their page disconnects, waiting for it to reconnect "
        "(default 60; 0 closes them at once)",
        [](Options& options, std::string_view value) { return set_unsigned(options.grace_seconds, value, 86400); } },
    { "--log-level", "LEVEL",
        "info (the default) or debug, which adds a line for every read of a terminal's output and every write "
        "into a terminal on the page (TESSALOOM_LOG=debug does the same)",
        [](Options& options, std::string_view value) -> Status {
            auto level = parse_log_level(value);
            if (!level)
                return Error { "needs info or debug" };
            options.log_level = *level;
            return ok();
        } },
    { "--hardware-acceleration", "MODE",
        "whether the window draws on the graphics card: auto (when the machine has one), always or never "
        "(default auto)",
        [](Options& options, std::string_view value) -> Status {
            // The match is exact and case-sensitive; an empty value falls through to the error as
            // well.
            if (value == "auto")
                options.hardware_acceleration = HardwareAcceleration::Auto;
            else if (value == "always")
                options.hardware_acceleration = HardwareAcceleration::Always;
            else if (value == "never")
                options.hardware_acceleration = HardwareAcceleration::Never;
            else
                return Error { "needs auto, always or never" };
            return ok();
        } },
    { "--help", "", "print this help and exit",
        [](Options& options, std::string_view) -> Status {
            options.help = true;
            return ok();
        } },
    { "--version", "", "print the version and exit",
        [](Options& options, std::string_view) -> Status {
            options.version = true;
            return ok();
        } },
    // The protocol description, for the test that compares it with the page's list.
    { "--print-protocol", "", "",
        [](Options& options, std::string_view) -> Status {
            options.print_protocol = true;
            return ok();
        } },
    // Lets WebKitWebDriver drive the window; refused unless the driver
    // started us. For the window tests, so not in --help.
    { "--automation", "", "",
        [](Options& options, std::string_view) -> Status {
            options.automation = true;
            return ok();
        } },
};

// The form "--port N", shared by the help's left column and the error for a missing value.
std::string option_with_value(OptionRow const& row)
{
    std::string text(row.name);
    if (!row.value_name.empty())
        text += " " + std::string(row.value_name);
    return text;
}

}

// The rows have static storage, so the span stays valid as long as the program runs.
std::span<OptionRow const> option_table() { return rows; }

Result<Options> parse_options(std::span<char const* const> arguments)
{
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        auto equals = argument.find('=');
        // Without an equals sign the position is npos, and substr then gives the whole argument.
        // Only the first sign splits, so a value may contain others.
        auto name = argument.substr(0, equals);
        auto row = std::ranges::find(rows, name, &OptionRow::name);
        if (!argument.starts_with("--") || row == std::end(rows))
            return Error { "unknown option " + std::string(argument) + " (tessaloom --help lists the options)" };
        std::string_view value;
        if (row->value_name.empty()) {
            // Tests for the sign, not for a value, so "--serve=" is refused too.
            if (equals != std::string_view::npos)
                return Error { std::string(name) + " takes no value" };
        } else if (equals != std::string_view::npos) {
            // May be empty: "--port=" passes "" on, and the row's own check refuses it.
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like: "--port --serve" tries "--serve"
            // as the port and fails. Advancing i keeps it from being read again as an option.
            value = arguments[++i];
        } else {
            return Error { std::string(name) + " needs a value: " + option_with_value(*row) };
        }
        // Nothing tracks repeats, so the last one wins: "--port 1 --port 2" leaves 2.
        if (auto applied = row->apply(options, value); !applied)
            return Error { std::string(name) + " " + applied.error().text };
    }
    return options;
}

std::string help_text()
{
    auto shown = [](OptionRow const& row) { return !row.explanation.empty(); };
    // The widest left column must be known before the first line is written. It is 28 here, from
    // "--hardware-acceleration MODE".
    std::size_t width = 0;
    for (auto const& row : rows | std::views::filter(shown))
        width = std::max(width, option_with_value(row).size());
    std::string text = "Usage: tessaloom [OPTION]...\n"
                       "       tessaloom ctl VERB [ARGUMENTS]...\n"
                       "Loomdeck: terminals and coding agents on a pannable canvas. Without options it opens\n"
                       "the Loomdeck window, or raises it when it is open already.\n"
                       "\n"
                       "Options:\n";
    for (auto const& row : rows | std::views::filter(shown)) {
        auto left = option_with_value(row);
        // Two blanks of indent and at least two after the longest option: "--port N" has 8
        // characters, so 28 - 8 + 2 = 22 blanks follow it. The subtraction is unsigned and relies
        // on both loops using the same filter.
        text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(row.explanation) + "\n";
    }
    text += "\n"
            "tessaloom ctl drives the terminals of a running Loomdeck from a shell or a script;\n"
            "tessaloom ctl --help lists its verbs.\n";
    return text;
}

std::string version_text() { return std::string("tessaloom ") + TESSALOOM_VERSION + "\n"; }
