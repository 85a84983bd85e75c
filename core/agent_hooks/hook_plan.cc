/*
 * Works out a settings change in memory and writes it in a separate, later step. plan_hook_change
 * resolves links, reads the file, passes its text to the Codex or the JSON editor and keeps the
 * old text, the new text and their diff. apply_hook_plan reads the file again and writes only if
 * it still matches the plan. The fingerprint stands for the plan's starting state.
 */
#include "agent_hooks/hook_plan.h"
#include "agent_hooks/codex_notify.h"
#include "agent_hooks/json_settings_hooks.h"
#include "agent_hooks/line_diff.h"
#include "workspace/durable_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Larger than any settings file a person keeps; bounds a mistaken path.
constexpr std::uintmax_t MAX_SETTINGS_BYTES = 4 * 1024 * 1024;

// A missing file and an empty one both give empty text; only `exists` tells them apart.
struct FileState {
    bool exists = false;
    std::string text;
};

Result<FileState> read_settings(std::filesystem::path const& file)
{
    std::error_code error;
    auto status = std::filesystem::status(file, error);
    // This comes before the error check because status() can set the error code for a missing file
    // too, and a missing file is a valid start, not a failure.
    if (status.type() == std::filesystem::file_type::not_found)
        return FileState {};
    if (error)
        return Error { "cannot read " + file.string() + ": " + error.message() };
    // Refused before opening: reading a pipe, for one, could block.
    if (status.type() != std::filesystem::file_type::regular)
        return Error { file.string() + " is not a regular file" };
    auto size = std::filesystem::file_size(file, error);
    if (error)
        return Error { "cannot read " + file.string() + ": " + error.message() };
    if (size > MAX_SETTINGS_BYTES)
        return Error { file.string() + " is larger than a settings file can be" };
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Error { "cannot read " + file.string() + ": " + Error::from_os_error(errno).text };
    std::ostringstream content;
    content << in.rdbuf();
    return FileState { true, content.str() };
}

// With the link resolved first, the backup lands beside the real file and the rename replaces that
// file, not the link. If resolving fails, the path comes back as given and read_settings deals
// with it.
std::filesystem::path followed(std::filesystem::path const& file)
{
    std::error_code error;
    if (!std::filesystem::is_symlink(file, error))
        return file;
    auto target = std::filesystem::weakly_canonical(file, error);
    return error ? file : target;
}

}

std::filesystem::path hook_backup_file(std::filesystem::path const& file)
{
    return file.string() + ".loomdeck-backup";
}

Result<HookPlan> plan_hook_change(HookAgent agent, HookAction action, std::filesystem::path const& file, std::string const& program)
{
    HookPlan plan;
    plan.agent = agent;
    plan.action = action;
    plan.file = followed(file);
    auto state = read_settings(plan.file);
    if (!state)
        return state.release_error();
    plan.file_exists = state->exists;
    plan.before = std::move(state->text);

    bool install = action == HookAction::Install;
    auto edited = agent == HookAgent::Codex ? edit_codex_notify(plan.before, program, install)
                                            : edit_json_hooks(plan.before, agent, program, install);
    if (!edited)
        return Error { plan.file.string() + ": " + edited.error().text };
    plan.after = std::move(*edited);
    plan.diff = unified_line_diff(plan.before, plan.after, plan.file.string());
    return plan;
}

Status apply_hook_plan(HookPlan const& plan)
{
    if (!plan.changes())
        return ok();
    auto now = read_settings(plan.file);
    if (!now)
        return now.release_error();
    // Existence counts as well as text, so an empty file that has appeared where there was none
    // also stops the write.
    if (now->exists != plan.file_exists || now->text != plan.before)
        return Error { plan.file.string() + " changed since the change was shown; nothing was written, look at it again" };

    std::error_code error;
    std::filesystem::create_directories(plan.file.parent_path(), error);
    if (error)
        return Error { "cannot create " + plan.file.parent_path().string() + ": " + error.message() };
    if (plan.file_exists) {
        auto backup = hook_backup_file(plan.file);
        // The backup must succeed before the settings file is touched. It holds plan.before, just
        // found equal to the file's text, and takes the place of any earlier backup.
        if (auto saved = replace_file_contents(backup.string(), plan.before); !saved)
            return Error { "cannot write " + backup.string() + ": " + saved.error().text + "; nothing was changed" };
    }
    if (auto written = replace_file_contents(plan.file.string(), plan.after); !written)
        return Error { "cannot write " + plan.file.string() + ": " + written.error().text };
    return ok();
}

std::string hook_plan_fingerprint(HookPlan const& plan)
{
    // FNV-1a: equal texts give equal digests in every process; it guards
    // against a file that changed, not against an adversary.
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : plan.before) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[24];
    // An empty file and a missing one hash alike, so the first letter, f or n, keeps their digests
    // apart. The letter, 16 hex digits and the closing zero take 18 of the 24 bytes.
    std::snprintf(text, sizeof text, "%c%016llx", plan.file_exists ? 'f' : 'n', static_cast<unsigned long long>(hash));
    return text;
}
