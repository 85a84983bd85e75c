#pragma once

// Loomdeck's settings file, $XDG_CONFIG_HOME/loomdeck/settings.json (else
// ~/.config/loomdeck/settings.json): a JSON object of dotted keys. The file is
// the one truth: every reader reads it, every change is written to it whole
// (owner only, through a temporary renamed over it), and keys this version
// does not know are kept as they are. A file that does not parse is reported
// and never written over: the defaults stand in until the user fixes it.

#include "base/json.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <vector>

// Where the settings live, from XDG_CONFIG_HOME (when set and absolute) or HOME.
Result<std::string> settings_file_path();

struct SettingsSnapshot {
    std::string path;
    Json stored = Json::object();     // The file's object as read; empty when missing or broken.
    std::optional<std::string> error; // Why the file cannot be used, when it cannot.
    // Known keys whose stored value fails its check: the default stands in.
    std::vector<std::string> invalid;

    // Every known key with the value in force, then the unknown keys as stored.
    Json effective() const;
    // The form the page and `ctl --json` get: {"settings", "error"?, "invalid"?, "path"}.
    Json reply() const;
};

// Reads the file at `path`; a missing file is all defaults, no error.
SettingsSnapshot read_settings(std::string const& path);

// Checks `value` against the key's row, then writes the file with it (the
// folder made, owner only, when missing). Refused, and nothing written, for
// an unknown key, a bad value or a file that cannot be read.
Result<SettingsSnapshot> change_setting(std::string const& path, std::string const& key, Json const& value);

// The shell new terminals run, when the settings name one.
std::optional<std::string> default_shell_setting();
