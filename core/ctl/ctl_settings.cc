/*
 * Carries out `settings get` and `settings set` on the settings file. A set changes the file and
 * returns early; a get reads a snapshot, reports its problems, then prints one value or the whole
 * list. Answers go to out and complaints to err, so a script can capture the value alone.
 */
#include "ctl/ctl_settings.h"

#include "ctl/ctl_main.h"
#include "ctl/ctl_output.h"
#include "settings/settings_file.h"

#include <ostream>

namespace {

// A text as it is, anything else as JSON: what a shell script reads back.
std::string shown(Json const& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Problems in the file only warn: the get goes on with defaults and can still end with
// ctl_exit::done.
void warn_about(SettingsSnapshot const& snapshot, std::ostream& err)
{
    if (snapshot.error)
        err << "tessaloom ctl: " << with_visible_controls(*snapshot.error) << "; the defaults are in force\n";
    for (auto const& problem : snapshot.invalid)
        err << "tessaloom ctl: " << with_visible_controls(problem) << "; the default is in force\n";
}

}

Json setting_value_from_text(std::string const& text)
{
    // Only a whole JSON value counts: "1 2" or "dark mode" stay text.
    if (Json::accept(text))
        return Json::parse(text);
    return Json(text);
}

int run_ctl_settings(CtlInvocation const& invocation, std::ostream& out, std::ostream& err)
{
    // words[0] is the action, then KEY and VALUE; at() throws if the argument parser let too few
    // through.
    auto const& words = invocation.positionals;
    auto path = settings_file_path();
    if (!path) {
        err << "tessaloom ctl: cannot find the settings file: " << path.error().text << "\n";
        return ctl_exit::failed;
    }
    auto print = [&](Json const& value) {
        // The replace handler matters because dump otherwise throws on a string that is not valid
        // UTF-8. The indent of -1 keeps the JSON on one line.
        out << (invocation.json ? value.dump(-1, ' ', false, Json::error_handler_t::replace) : with_visible_controls(shown(value)))
            << "\n";
    };

    if (words.at(0) == "set") {
        auto changed = change_setting(*path, words.at(1), setting_value_from_text(words.at(2)));
        if (!changed) {
            err << "tessaloom ctl: " << with_visible_controls(changed.error().text) << "\n";
            return ctl_exit::failed;
        }
        if (invocation.json)
            print(changed->reply());
        else
            out << words.at(1) << " = " << with_visible_controls(shown(changed->effective()[words.at(1)])) << "\n";
        return ctl_exit::done;
    }

    auto snapshot = read_settings(*path);
    warn_about(snapshot, err);
    auto settings = snapshot.effective();
    // Two words mean `get KEY`; `get` alone falls through to the full list.
    if (words.size() == 2) {
        auto found = settings.find(words.at(1));
        if (found == settings.end()) {
            err << "tessaloom ctl: no setting \"" << with_visible_controls(words.at(1)) << "\" in " << *path << "\n";
            return ctl_exit::failed;
        }
        print(*found);
        return ctl_exit::done;
    }
    if (invocation.json) {
        print(snapshot.reply());
        return ctl_exit::done;
    }
    // items() gives key and value together, one setting to a line.
    for (auto const& [key, value] : settings.items())
        out << with_visible_controls(key) << " = " << with_visible_controls(shown(value)) << "\n";
    return ctl_exit::done;
}
