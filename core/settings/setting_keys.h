#pragma once

// The settings Loomdeck knows: one row each, with its default and the check
// a new value must pass. The page, `tessaloom ctl settings` and the file all
// go through this table, so a bad value is refused with the same text
// wherever it comes from.

#include "base/json.h"
#include "base/result.h"

#include <span>
#include <string_view>

struct SettingKey {
    std::string_view name;    // Dotted, as stored: "terminal.fontSize".
    std::string_view meaning; // One line for people.
    Json (*default_value)();
    // The value as stored, or the exact error, e.g. "terminal.fontSize must
    // be a number from 6 to 72".
    Result<Json> (*check)(Json const& value);
};

std::span<SettingKey const> setting_keys();
SettingKey const* find_setting_key(std::string_view name);

// "unknown setting \"x\"; the settings are a, b, ...".
Error unknown_setting_error(std::string_view name);
