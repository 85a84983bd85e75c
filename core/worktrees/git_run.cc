#include "worktrees/git_run.h"

#include "base/child_run.h"

#include <iterator>

std::string GitOutput::first_line() const
{
    auto lines_of = [](std::string const& text, auto&& keep) -> std::string {
        std::size_t at = 0;
        while (at < text.size()) {
            auto end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (keep(line))
                return line;
            at = end + 1;
        }
        return {};
    };
    auto is_failure = [](std::string const& line) { return line.starts_with("fatal: ") || line.starts_with("error: "); };
    auto is_text = [](std::string const& line) { return line.find_first_not_of(" \t\r") != std::string::npos; };
    for (auto const* text : { &err, &out })
        if (auto line = lines_of(*text, is_failure); !line.empty())
            return line;
    for (auto const* text : { &err, &out })
        if (auto line = lines_of(*text, is_text); !line.empty())
            return line;
    return "git ended with status " + std::to_string(exit_code);
}

void run_git(std::string const& folder, std::vector<std::string> arguments, GitDone done)
{
    ChildRun run;
    run.argv.push_back("git");
    run.argv.insert(run.argv.end(), std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end()));
    run.folder = folder;
    // Never wait on a prompt nobody sees, never open an editor, and answer in
    // the texts the callers read.
    run.set_environment = {
        { "GIT_TERMINAL_PROMPT", "0" },
        { "GIT_EDITOR", "true" },
        { "GIT_SEQUENCE_EDITOR", "true" },
        { "LC_ALL", "C" },
        // Reading the state must not take the index's lock from under an
        // agent that is committing in the same worktree.
        { "GIT_OPTIONAL_LOCKS", "0" },
    };
    // A Loomdeck started from inside a git hook must not aim every run at
    // that hook's repository.
    run.unset_environment = { "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_PREFIX" };
    run_child(std::move(run), [done = std::move(done)](Result<ChildOutput> ran) {
        if (!ran)
            return done(Error { "git " + ran.error().text });
        done(GitOutput { ran->exit_code, std::move(ran->out), std::move(ran->err) });
    });
}
