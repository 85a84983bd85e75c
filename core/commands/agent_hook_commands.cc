/*
 * Changes an agent's hook settings in two calls, a preview and then the write. Both commands build
 * a plan from their arguments through plan_for, and no plan is kept between the calls. The preview
 * returns a fingerprint, which the page must hand back with the same agent and action; the second
 * command plans again and writes only if the fingerprints are equal.
 */
#include "commands/commands.h"

#include "agent_hooks/hook_plan.h"

namespace {

struct Request {
    HookAgent agent;
    HookAction action;
};

// The agent is checked before the action, so if both words are wrong the error names the agent.
Result<Request> read_request(CommandArgs const& args)
{
    auto agent = hook_agent_named(args.string("agent"));
    if (!agent)
        return Error { "hooks are available for claude, codex and gemini, not \"" + args.string("agent") + "\"" };
    auto const& action = args.string("action");
    if (action != "install" && action != "uninstall")
        return Error { "hooks can install or uninstall, not \"" + action + "\"" };
    // Only two words get this far, so whatever is not "install" is "uninstall". A third action
    // allowed above would end up as Uninstall unless this line changes too.
    return Request { *agent, action == "install" ? HookAction::Install : HookAction::Uninstall };
}

// The change that the page's arguments ask for; the running executable is
// what the hooks run.
Result<HookPlan> plan_for(CommandArgs const& args)
{
    auto request = read_request(args);
    if (!request)
        return request.release_error();
    auto program = own_executable();
    if (!program)
        return program.release_error();
    auto file = hook_settings_file(request->agent);
    if (!file)
        return file.release_error();
    return plan_hook_change(request->agent, request->action, *file, *program);
}

}

void register_agent_hook_commands(CommandTable& table)
{
    table.add({ "preview_agent_hooks", { { "agent", ArgType::String }, { "action", ArgType::String } },
        [](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            auto plan = plan_for(args);
            if (!plan)
                return plan.release_error();
            Json preview = Json::object();
            preview["agent"] = std::string(hook_agent_word(plan->agent));
            preview["title"] = std::string(hook_agent_title(plan->agent));
            preview["file"] = plan->file.string();
            preview["changes"] = plan->changes();
            preview["diff"] = plan->diff;
            // Null tells the page that there is no settings file yet, and so no earlier content to
            // back up.
            preview["backup"] = plan->file_exists ? Json(hook_backup_file(plan->file).string()) : Json(nullptr);
            // apply_agent_hooks compares this with the fingerprint of its own plan, so both must
            // come from the same function.
            preview["fingerprint"] = hook_plan_fingerprint(*plan);
            return preview;
        } });
    // Writes the change that preview_agent_hooks showed, and only that: the
    // fingerprint of the file it showed must still match.
    table.add({ "apply_agent_hooks",
        { { "agent", ArgType::String }, { "action", ArgType::String }, { "fingerprint", ArgType::String } },
        [](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            auto plan = plan_for(args);
            if (!plan)
                return plan.release_error();
            // This comparison has to stay ahead of apply_hook_plan: on a mismatch the command
            // returns with the file untouched.
            if (hook_plan_fingerprint(*plan) != args.string("fingerprint"))
                return Error { plan->file.string() + " changed since the change was shown; nothing was written, look at it again" };
            if (auto applied = apply_hook_plan(*plan); !applied)
                return applied.release_error();
            Json written = Json::object();
            written["file"] = plan->file.string();
            // apply_hook_plan is called whatever changes() says; this key tells the page whether
            // the plan held a change.
            written["changed"] = plan->changes();
            return written;
        } });
}
