/*
 * Registers the worktree commands, whose answers may come after the handler has returned. Each
 * handler wraps its PendingReply in a callback from answer_with and hands it to a worktree
 * function; the callback later answers with the error or with JSON from the matching converter.
 * Creating a worktree also reads the home folder and two settings on every call, so a changed
 * setting counts without registering again. Merging validates the mode first and can stop at a
 * check.
 */
#include "base/environment.h"
#include "base/utf8_text.h"
#include "commands/commands.h"
#include "settings/settings_file.h"
#include "worktrees/worktree_changes.h"
#include "worktrees/worktree_create.h"
#include "worktrees/worktree_discard.h"
#include "worktrees/worktree_list.h"
#include "worktrees/worktree_merge.h"

#include <memory>

namespace {

// The value of a text setting in force; empty when the settings cannot be read.
std::string text_setting(char const* key)
{
    auto path = settings_file_path();
    if (!path)
        return {};
    // The value is copied out, so it does not depend on how long the effective settings live. A
    // value that is not a string, such as a number, counts as empty, and callers cannot tell that
    // from a setting left blank.
    auto value = read_settings(*path).effective()[key];
    return value.is_string() ? value.get<std::string>() : std::string();
}

// File names can hold bytes that are not UTF-8, which a JSON string cannot carry, so each item is
// made valid first.
Json text_list(std::vector<std::string> const& items)
{
    Json list = Json::array();
    for (auto const& item : items)
        list.push_back(to_valid_utf8(item));
    return list;
}

// Hands a domain's result to the reply, through `convert` when it succeeded.
template<typename T, typename Convert>
std::function<void(Result<T>)> answer_with(PendingReply reply, Convert convert)
{
    // std::function stores only copyable callables. The shared pointer makes the lambda copyable
    // whatever PendingReply allows, and copies of the callback share one reply, which lives as
    // long as the last of them.
    auto shared = std::make_shared<PendingReply>(std::move(reply));
    return [shared, convert](Result<T> result) {
        if (!result)
            return shared->answer(result.release_error());
        shared->answer(convert(*result));
    };
}

// `setup` is not part of the made worktree: it is the text from the settings, passed to the page
// in the reply. Nothing here runs it.
Json made_to_json(MadeWorktree const& made, std::string const& setup)
{
    Json json = Json::object();
    json["path"] = to_valid_utf8(made.path);
    json["branch"] = made.branch;
    json["base"] = to_valid_utf8(made.base);
    json["baseCommit"] = made.base_commit;
    json["repo"] = to_valid_utf8(made.repo);
    json["copied"] = text_list(made.copied);
    json["setup"] = to_valid_utf8(setup);
    return json;
}

Json counts_to_json(WorktreeCounts const& counts)
{
    Json json = Json::object();
    json["exists"] = counts.exists;
    json["branch"] = to_valid_utf8(counts.branch);
    json["base"] = to_valid_utf8(counts.base);
    json["added"] = counts.added;
    json["removed"] = counts.removed;
    json["files"] = counts.files;
    return json;
}

// Optional facts are left out instead of being sent empty or false, so a reader must test for the
// key. `truncated` can appear on a single file, on the whole diff, or on both, each set from its
// own field.
Json diff_to_json(WorktreeDiff const& diff)
{
    Json files = Json::array();
    for (auto const& file : diff.files) {
        Json json = Json::object();
        json["path"] = file.path;
        // A README renamed to READ.md carries oldPath "README"; a file whose old path is empty has
        // no such key.
        if (!file.old_path.empty())
            json["oldPath"] = file.old_path;
        json["status"] = file.status;
        json["binary"] = file.binary;
        json["added"] = file.added;
        json["removed"] = file.removed;
        json["diff"] = file.diff;
        if (file.truncated)
            json["truncated"] = true;
        files.push_back(std::move(json));
    }
    Json json = Json::object();
    json["base"] = to_valid_utf8(diff.base);
    json["mergeBase"] = diff.merge_base;
    json["files"] = std::move(files);
    if (diff.truncated)
        json["truncated"] = true;
    return json;
}

Json check_to_json(MergeCheck const& check)
{
    Json json = Json::object();
    json["conflicts"] = text_list(check.conflicts);
    json["baseWorktree"] = to_valid_utf8(check.base_worktree);
    json["baseClean"] = check.base_clean;
    json["uncommitted"] = text_list(check.uncommitted);
    json["commits"] = check.commits;
    return json;
}

// Both lists are present in every reply, as [] when there is nothing to name, so the page can read
// them whether or not the worktree was removed.
Json discard_to_json(DiscardOutcome const& outcome)
{
    Json unmerged = Json::array();
    for (auto const& commit : outcome.unmerged)
        unmerged.push_back({ { "commit", commit.commit }, { "subject", to_valid_utf8(commit.subject) } });
    Json json = Json::object();
    json["removed"] = outcome.removed;
    json["uncommitted"] = text_list(outcome.uncommitted);
    json["unmerged"] = std::move(unmerged);
    return json;
}

Json listing_to_json(WorktreeListing const& listing)
{
    Json worktrees = Json::array();
    for (auto const& worktree : listing.worktrees) {
        Json json = Json::object();
        json["path"] = to_valid_utf8(worktree.path);
        json["branch"] = to_valid_utf8(worktree.branch);
        json["base"] = to_valid_utf8(worktree.base);
        json["head"] = worktree.head;
        json["exists"] = worktree.exists;
        worktrees.push_back(std::move(json));
    }
    Json json = Json::object();
    json["repo"] = to_valid_utf8(listing.repo);
    json["worktrees"] = std::move(worktrees);
    return json;
}

// An optional flag such as `check` or `confirm`: only `true` counts.
bool flag(CommandArgs const& args, std::string const& key)
{
    // The type is tested first because reading a bool from another type would throw. The string
    // "true", the number 1 and null all count as false, so a malformed `confirm` is ignored rather
    // than taken as consent.
    auto const& value = args.json(key);
    return value.is_boolean() && value.get<bool>();
}

}

void register_worktree_commands(CommandTable& table)
{
    // The null third field is the place of a handler that returns its result directly. The
    // commands here use the fourth instead, which receives a PendingReply to answer later.
    table.add({ "create_worktree",
        { { "project", ArgType::CString }, { "name", ArgType::CString }, { "base", ArgType::CString, Presence::Optional } }, nullptr,
        [](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            // An unreadable home folder does not stop the command here; it goes on as an empty
            // string in the request.
            auto home = read_home_folder();
            WorktreeRequest request { args.string("project"), args.string("name"), args.optional_string("base"),
                text_setting("worktrees.folder"), home ? *home : std::string() };
            // The setup text is read before the work starts and captured by value, so the reply
            // shows the setting as it was when creation began.
            auto setup = text_setting("worktrees.setup");
            create_worktree(std::move(request),
                answer_with<MadeWorktree>(std::move(reply), [setup](MadeWorktree const& made) { return made_to_json(made, setup); }));
        } });
    table.add({ "worktree_status", { { "path", ArgType::CString }, { "base", ArgType::CString } }, nullptr,
        [](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            // The result type is spelled out because it cannot be deduced from the reply or the
            // converter.
            worktree_status(args.string("path"), args.string("base"), answer_with<WorktreeCounts>(std::move(reply), counts_to_json));
        } });
    table.add({ "worktree_diff", { { "path", ArgType::CString }, { "base", ArgType::CString } }, nullptr,
        [](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            worktree_diff(args.string("path"), args.string("base"), answer_with<WorktreeDiff>(std::move(reply), diff_to_json));
        } });
    table.add({ "merge_worktree",
        { { "path", ArgType::CString }, { "base", ArgType::CString }, { "mode", ArgType::String }, { "check", ArgType::Any, Presence::Optional } },
        nullptr,
        [](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            auto const& mode = args.string("mode");
            // The mode is tested before `check` is looked at, so an unknown one such as "fast" is
            // refused even for a mere check. The reply has not been moved yet and can be answered
            // directly.
            if (auto valid = check_merge_mode(mode); !valid)
                return reply.answer(valid.release_error());
            // A check returns here, so merge_worktree is not called and the mode plays no further
            // part.
            if (flag(args, "check"))
                return check_merge(args.string("path"), args.string("base"), answer_with<MergeCheck>(std::move(reply), check_to_json));
            merge_worktree(args.string("path"), args.string("base"), mode,
                answer_with<MergeDone>(std::move(reply), [](MergeDone const& done) {
                    // `merged` is a constant because a failed merge takes the error branch of
                    // answer_with and never reaches this converter.
                    return Json { { "merged", true }, { "mode", done.mode }, { "commit", done.commit } };
                }));
        } });
    table.add({ "discard_worktree",
        { { "path", ArgType::CString }, { "confirm", ArgType::Any, Presence::Optional }, { "repo", ArgType::CString, Presence::Optional } },
        nullptr,
        [](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            // The request's fields are filled by position as path, repo, confirm, which is not the
            // order of the argument list above.
            discard_worktree({ args.string("path"), args.optional_string("repo"), flag(args, "confirm") },
                answer_with<DiscardOutcome>(std::move(reply), discard_to_json));
        } });
    table.add({ "list_worktrees", { { "project", ArgType::CString } }, nullptr,
        [](CommandContext const&, CommandArgs const& args, PendingReply reply) {
            list_worktrees(args.string("project"), answer_with<WorktreeListing>(std::move(reply), listing_to_json));
        } });
}
