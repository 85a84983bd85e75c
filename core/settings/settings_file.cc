/*
 * Finds, reads and changes the JSON file that holds the user's settings. read_settings turns the
 * file into a SettingsSnapshot, in which problems are recorded rather than thrown; effective then
 * fills gaps with defaults, and reply wraps the result for a caller. change_setting checks one
 * value against the table, merges it into a fresh snapshot and writes the whole file back. Nothing
 * is cached here, so each call sees the file as it is at that moment.
 */
#include "settings/settings_file.h"

#include "base/environment.h"
#include "base/json_error.h"
#include "settings/setting_keys.h"
#include "workspace/durable_file.h"
#include "workspace/file_io.h"

#include <cerrno>
#include <glib.h>

namespace {

// Far above any settings a person writes; a larger file is not ours.
constexpr std::size_t LARGEST_SETTINGS_FILE = 1024 * 1024;

// "conf/settings.json" gives "conf"; a bare "settings.json" gives ".", the current folder.
std::string folder_of(std::string const& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}

Result<std::string> settings_file_path()
{
    auto config = read_environment_variable("XDG_CONFIG_HOME");
    // The base directory rules: a relative value is to be ignored.
    if (config && config->starts_with('/'))
        return join_path(*config, "loomdeck/settings.json");
    auto home = read_home_folder();
    if (!home)
        return home.release_error();
    return join_path(*home, ".config/loomdeck/settings.json");
}

SettingsSnapshot read_settings(std::string const& path)
{
    SettingsSnapshot snapshot;
    snapshot.path = path;
    auto text = read_regular_file(path, LARGEST_SETTINGS_FILE, "it is larger than 1 MiB");
    if (!text) {
        // A missing file is normal before the first change, so it is no error. It is recognised by
        // its text, which must stay the one from_os_error gives for ENOENT.
        if (text.error().text != Error::from_os_error(ENOENT).text)
            snapshot.error = path + " cannot be read: " + text.error().text;
        return snapshot;
    }
    if (text->find_first_not_of(" \t\r\n") == std::string::npos)
        return snapshot; // An emptied file means no settings, as a missing one.
    Json parsed;
    try {
        parsed = Json::parse(*text);
    } catch (Json::exception const& error) {
        snapshot.error = path + " is not valid JSON (" + json_error_text(error.what()) + ")";
        return snapshot;
    }
    if (!parsed.is_object()) {
        snapshot.error = path + " does not hold a JSON object";
        return snapshot;
    }
    snapshot.stored = std::move(parsed);
    // Walks the table, not the file, so names the table lacks are not reported. A bad value is
    // listed in `invalid` but stays in `stored`.
    for (auto const& key : setting_keys()) {
        auto found = snapshot.stored.find(std::string(key.name));
        if (found == snapshot.stored.end())
            continue;
        if (auto checked = key.check(*found); !checked)
            snapshot.invalid.push_back(checked.error().text);
    }
    return snapshot;
}

Json SettingsSnapshot::effective() const
{
    Json settings = Json::object();
    for (auto const& key : setting_keys()) {
        std::string name(key.name);
        auto found = stored.find(name);
        // A missing setting is treated as a failed check, so both cases end in the default: a
        // stored font size of 100 yields 13, a stored 20 yields 20.
        auto checked = found == stored.end() ? Result<Json>(Error {}) : key.check(*found);
        settings[name] = checked ? std::move(*checked) : key.default_value();
    }
    // Unknown names are passed through unchecked.
    for (auto const& [name, value] : stored.items())
        if (!find_setting_key(name))
            settings[name] = value;
    return settings;
}

Json SettingsSnapshot::reply() const
{
    Json reply = Json::object();
    reply["settings"] = effective();
    // "error" and "invalid" appear only when there is something to report.
    if (error)
        reply["error"] = *error;
    if (!invalid.empty())
        reply["invalid"] = invalid;
    reply["path"] = path;
    return reply;
}

Result<SettingsSnapshot> change_setting(std::string const& path, std::string const& key, Json const& value)
{
    // Name and value are checked before the file is touched, so a refused change writes nothing.
    auto const* row = find_setting_key(key);
    if (!row)
        return unknown_setting_error(key);
    auto checked = row->check(value);
    if (!checked)
        return checked.release_error();
    auto snapshot = read_settings(path);
    // Going on would replace the unreadable contents with little more than the new value.
    if (snapshot.error)
        return Error { *snapshot.error + "; it is left as it is: fix it or remove it, then change settings again" };

    // Only this key changes; other entries, even invalid or unknown ones, are written back as they
    // were read.
    snapshot.stored[key] = std::move(*checked);
    // Missing parent folders are created too; a folder that exists already is accepted and keeps
    // its mode.
    auto folder = folder_of(path);
    // The folder is the user's alone, as the file is.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return Error { "cannot create " + folder + ": " + Error::from_os_error(errno).text };
    if (auto written = replace_file_contents(path, snapshot.stored.dump(2) + "\n"); !written)
        return Error { "cannot write " + path + ": " + written.error().text };
    // Read again so that the caller gets what the file now holds.
    return read_settings(path);
}

std::optional<std::string> default_shell_setting()
{
    auto path = settings_file_path();
    if (!path)
        return std::nullopt;
    // get cannot meet a wrong type here: effective yields either a checked string or the default
    // "".
    auto shell = read_settings(*path).effective()["terminal.shell"].get<std::string>();
    if (shell.empty())
        return std::nullopt;
    return shell;
}
