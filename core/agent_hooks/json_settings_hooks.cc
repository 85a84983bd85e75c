/*
 * Adds our hook entries to an agent's JSON settings, or takes them out, working from text to text.
 * edit_json_hooks parses the text, checks the shape of "hooks", removes each entry of ours and,
 * for an install, appends a fresh group to each event we use. Entries are recognised by their
 * command alone, so no record of an install is kept elsewhere. Whenever nothing would change, the
 * caller's own text comes back, since printing the JSON again could alter its layout.
 */
#include "agent_hooks/json_settings_hooks.h"
#include "base/json.h"
#include "base/json_error.h"

#include <algorithm>

namespace {

// Claude counts a hook's timeout in seconds, Gemini in milliseconds. Our
// hook answers at once; the limit only bounds a stuck connection.
constexpr int CLAUDE_TIMEOUT_SECONDS = 10;
constexpr int GEMINI_TIMEOUT_MS = 10'000;

Result<Json> parse_settings(std::string const& text)
{
    // A blank file counts as an empty object, so an install can start from it.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return Json::object();
    try {
        return Json::parse(text);
    } catch (Json::parse_error const& strict) {
        // The second, looser parse only picks the message: text that passes once comments are
        // allowed is refused all the same.
        if (Json::accept(text, /*ignore_comments=*/true))
            return Error { "it holds comments, which Loomdeck would lose in rewriting it; add the hooks by hand, or take the comments out" };
        return Error { "it is not valid JSON (" + json_error_text(strict.what()) + ")" };
    }
}

// The indentation the file uses (its first indented line), so a rewrite
// looks like the original; two spaces when there is none.
std::pair<int, char> indentation_of(std::string const& text)
{
    // The search starts behind the first newline, so a text on one line gets the default. In "{\n
    // \"a\": 1\n}" the second line starts at 2 and its first other character is at 6, which gives
    // four spaces; a line with one tab gives a width of 1 and a tab.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        std::size_t start = at + 1;
        std::size_t end = text.find_first_not_of(" \t", start);
        // Blank and unindented lines say nothing about the indentation.
        if (end == std::string::npos || end == start || text[end] == '\n' || text[end] == '\r')
            continue;
        char character = text[start];
        return { static_cast<int>(end - start), character };
    }
    return { 2, ' ' };
}

// holds_exactly_ours compares whole entries with this one, so a change to any field here makes the
// next install rewrite files that hold the older form.
Json hook_entry(HookAgent agent, std::string const& program)
{
    Json entry = Json::object();
    if (agent == HookAgent::Gemini)
        entry["name"] = "loomdeck";
    entry["type"] = "command";
    entry["command"] = hook_shell_command(program, agent);
    entry["timeout"] = agent == HookAgent::Gemini ? GEMINI_TIMEOUT_MS : CLAUDE_TIMEOUT_SECONDS;
    return entry;
}

// An entry without a text command is taken as the user's and kept.
bool is_ours(Json const& entry, HookAgent agent)
{
    if (!entry.is_object())
        return false;
    auto command = entry.find("command");
    return command != entry.end() && command->is_string() && is_loomdeck_hook_command(command->get<std::string>(), agent);
}

// Takes our entries out of every event; a group left empty by that goes,
// and so does an event left with no group. The user's groups stay as they are.
void remove_ours(Json& hooks, HookAgent agent)
{
    // Names are collected and erased after the loop, since erasing while iterating would upset the
    // iteration.
    std::vector<std::string> emptied;
    for (auto& [event, groups] : hooks.items()) {
        if (!groups.is_array())
            continue;
        bool removed = false;
        Json kept = Json::array();
        for (auto& group : groups) {
            auto list = group.is_object() ? group.find("hooks") : group.end();
            // A group of another shape cannot hold an entry of ours and is kept as it is.
            if (!group.is_object() || list == group.end() || !list->is_array()) {
                kept.push_back(group);
                continue;
            }
            auto before = list->size();
            Json remaining = Json::array();
            for (auto& entry : *list)
                if (!is_ours(entry, agent))
                    remaining.push_back(entry);
            if (remaining.size() == before) {
                kept.push_back(group);
                continue;
            }
            removed = true;
            // A group that the user shares with us keeps the other entries; one that held only
            // ours is dropped.
            if (!remaining.empty()) {
                *list = std::move(remaining);
                kept.push_back(group);
            }
        }
        // Only events that lost an entry go further, so a list that the user left empty is not
        // erased.
        if (!removed)
            continue;
        groups = std::move(kept);
        if (groups.empty())
            emptied.push_back(event);
    }
    for (auto const& event : emptied)
        hooks.erase(event);
}

// Whether each of our events holds our entry exactly once, as we would write
// it, and no other event holds one: then installing again changes nothing,
// wherever the user has moved it.
bool holds_exactly_ours(Json const& hooks, HookAgent agent, std::string const& program)
{
    auto events = json_hook_events(agent);
    Json const wanted = hook_entry(agent, program);
    for (auto const& [event, groups] : hooks.items()) {
        if (!groups.is_array())
            continue;
        int ours = 0;
        for (auto const& group : groups) {
            auto list = group.is_object() ? group.find("hooks") : group.end();
            if (!group.is_object() || list == group.end() || !list->is_array())
                continue;
            for (auto const& entry : *list) {
                if (!is_ours(entry, agent))
                    continue;
                // An entry of ours with another path or timeout is out of date, so the install has
                // to rewrite it.
                if (entry != wanted)
                    return false;
                ++ours;
            }
        }
        bool listens = std::find(events.begin(), events.end(), event) != events.end();
        // An event we use needs exactly one entry, any other none: a duplicate or a stray one
        // leads to a rewrite.
        if (ours != (listens ? 1 : 0))
            return false;
    }
    // The loop sees only events that are present, so missing ones are caught here.
    return std::all_of(events.begin(), events.end(), [&](std::string_view event) { return hooks.contains(std::string(event)); });
}

}

// The order matters for the text: events that the file lacks are added in this order.
std::vector<std::string_view> json_hook_events(HookAgent agent)
{
    if (agent == HookAgent::Gemini)
        return { "SessionStart", "Notification", "AfterAgent" };
    return { "SessionStart", "Notification", "Stop" };
}

Result<std::string> edit_json_hooks(std::string const& text, HookAgent agent, std::string const& program, bool install)
{
    auto parsed = parse_settings(text);
    if (!parsed)
        return parsed.release_error();
    Json settings = std::move(*parsed);
    if (!settings.is_object())
        return Error { "its top level is not an object" };
    Json const original = settings;

    bool had_hooks = settings.contains("hooks");
    if (had_hooks && !settings["hooks"].is_object())
        return Error { "its \"hooks\" is not an object" };
    // Returns before settings["hooks"] is used below, which would create the key.
    if (!had_hooks && !install)
        return text;
    // An install appends to these lists, so another type is refused rather than overwritten. An
    // uninstall just passes over it.
    if (install && had_hooks) {
        Json const& hooks = settings["hooks"];
        for (auto event : json_hook_events(agent)) {
            auto found = hooks.find(std::string(event));
            if (found != hooks.end() && !found->is_array())
                return Error { "its \"hooks\"." + std::string(event) + " is not a list" };
        }
    }

    // Without this, removing and appending would move an entry that the user has placed elsewhere
    // back to the end, and a repeated install would show a change.
    if (install && had_hooks && holds_exactly_ours(settings["hooks"], agent, program))
        return text;

    Json& hooks = settings["hooks"];
    if (!had_hooks)
        hooks = Json::object();
    // Lets an uninstall tell a "hooks" that we emptied, which goes, from one that was already
    // empty, which stays.
    Json const hooks_before = hooks;
    remove_ours(hooks, agent);
    if (install) {
        for (auto event : json_hook_events(agent)) {
            Json& groups = hooks[std::string(event)];
            // Indexing a missing event creates it as null, which has to become a list first.
            if (groups.is_null())
                groups = Json::array();
            // Our entry gets a group of its own, so it never falls under a matcher of the user's.
            groups.push_back(Json { { "hooks", Json::array({ hook_entry(agent, program) }) } });
        }
    } else if (hooks.empty() && hooks != hooks_before) {
        // Only ours were there: the file goes back to having no "hooks".
        settings.erase("hooks");
    }

    if (settings == original)
        return text;
    // The whole file is printed anew, with the indentation found in the old text and one newline
    // at the end. The `false` leaves non-ASCII characters as they are instead of escaping them.
    auto [width, character] = indentation_of(text);
    return settings.dump(width, character, false, Json::error_handler_t::strict) + "\n";
}
