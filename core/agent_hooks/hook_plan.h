#pragma once

// A change to an agent's settings file, worked out in full before anything
// is written: the file's text now, its text with the change, and the diff to
// show. Applying it keeps a copy of the old file beside it and replaces the
// file in one rename; a file that changed since the plan was made is left
// alone.

#include "agent_hooks/hook_agent.h"
#include "base/result.h"

#include <filesystem>
#include <string>

enum class HookAction { Install, Uninstall };

struct HookPlan {
    HookAgent agent = HookAgent::Claude;
    HookAction action = HookAction::Install;
    std::filesystem::path file; // A symbolic link is followed: the change goes where it points.
    bool file_exists = false;
    std::string before; // Empty when there is no file.
    std::string after;
    std::string diff; // Empty when nothing changes.

    bool changes() const { return before != after; }
};

// "<file>.loomdeck-backup": the file as it was before Loomdeck's last change.
std::filesystem::path hook_backup_file(std::filesystem::path const& file);

// Reads `file` and works out the change. An error names the file and says
// why nothing can be changed (it is not JSON, it names the user's own notify
// program, ...). `program` is the tessaloom the hooks will run.
Result<HookPlan> plan_hook_change(HookAgent agent, HookAction action, std::filesystem::path const& file, std::string const& program);

// Writes the plan: the backup first (when the file exists), then the new
// text. Fails, writing nothing, when the file no longer holds plan.before.
Status apply_hook_plan(HookPlan const& plan);

// A short digest of a plan's starting text, by which the page confirms the
// change it showed.
std::string hook_plan_fingerprint(HookPlan const& plan);
