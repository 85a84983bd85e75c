/*
 * Carries out one install or uninstall of an agent's hooks as a conversation on the given streams.
 * It finds the settings file, plans the change, shows the diff, gets a yes and only then applies
 * that same plan. Each failure before the last step leaves through the fail helper or a refusal,
 * with nothing applied.
 */
#include "ctl/ctl_hooks.h"
#include "agent_hooks/hook_plan.h"
#include "ctl/ctl_main.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>

namespace {

std::string what_the_hooks_tell(HookAgent agent)
{
    if (agent == HookAgent::Codex)
        return "Codex tells Loomdeck which thread runs in a terminal and when it finishes a turn";
    return std::string(hook_agent_title(agent))
        + " tells Loomdeck which session runs in a terminal, when it waits for you and when it finishes a turn";
}

// Takes y or yes in either case, with blanks around it: " YES " counts. End of input, an empty
// line and all other answers mean no.
bool said_yes(std::istream& in)
{
    std::string answer;
    if (!std::getline(in, answer))
        return false;
    std::transform(answer.begin(), answer.end(), answer.begin(), [](unsigned char c) { return std::tolower(c); });
    answer.erase(0, answer.find_first_not_of(" \t"));
    answer.erase(answer.find_last_not_of(" \t\r") + 1);
    return answer == "y" || answer == "yes";
}

}

// Expects parsed arguments: an action and the name of a known agent, whose lookup is dereferenced
// directly. An action other than install is taken as uninstall.
int run_ctl_hooks(CtlInvocation const& invocation, std::string const& program, HooksConsole const& console)
{
    auto action = invocation.positionals.at(0) == "install" ? HookAction::Install : HookAction::Uninstall;
    auto agent = *hook_agent_named(invocation.positionals.at(1));
    auto fail = [&](std::string const& text) {
        console.err << "tessaloom ctl: " << text << "\n";
        return ctl_exit::failed;
    };

    auto file = hook_settings_file(agent);
    if (!file)
        return fail(file.error().text);
    auto plan = plan_hook_change(agent, action, *file, program);
    if (!plan)
        return fail(plan.error().text + "; nothing was changed");
    auto const& shown = plan->file.string();
    // Having nothing to change is a success, so a repeated install gives status 0 without a
    // question or --yes.
    if (!plan->changes()) {
        console.out << (action == HookAction::Install ? "Loomdeck's hooks are already in " + shown
                                                      : shown + " holds no hooks of Loomdeck's")
                    << "; nothing to change.\n";
        return ctl_exit::done;
    }

    if (action == HookAction::Install)
        console.out << "Loomdeck will change " << shown << " so that " << what_the_hooks_tell(agent) << ":\n\n";
    else
        console.out << "Loomdeck will take its hooks out of " << shown << ":\n\n";
    console.out << plan->diff << "\n";
    if (plan->file_exists)
        console.out << "The file as it is now stays beside it as " << hook_backup_file(plan->file).string() << ".\n";

    // Without a terminal the input is not read at all, so a script is turned down instead of
    // waiting for an answer.
    bool confirmed = invocation.options.contains("--yes");
    if (!confirmed && console.can_ask) {
        // The prompt ends without a line break, so it is flushed to be visible before the read
        // blocks.
        console.out << "Write this change? [y/N] " << std::flush;
        confirmed = said_yes(console.in);
    }
    if (!confirmed) {
        console.out << "Nothing was written" << (console.can_ask ? "." : ": run it again with --yes to write this change.") << "\n";
        return ctl_exit::failed;
    }
    if (auto applied = apply_hook_plan(*plan); !applied)
        return fail(applied.error().text);
    console.out << "Wrote " << shown << ". " << hook_agent_title(agent)
                << " reads it when it starts: agents started from now on "
                << (action == HookAction::Install ? "use the hooks" : "run without them") << ".\n";
    return ctl_exit::done;
}
