#include "worktrees/git_run.h"

#include "base/glib_ptr.h"

#include <gio/gio.h>

#include <memory>
#include <sys/wait.h>

namespace {

// What one run owns until git has ended and both its outputs are read.
struct GitRunState {
    GObjectPtr<GSubprocess> process;
    GitDone done;
};

std::string take_bytes(GBytes* bytes)
{
    if (!bytes)
        return {};
    gsize size = 0;
    auto const* data = static_cast<char const*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", size);
    g_bytes_unref(bytes);
    return text;
}

void answer_later(GitDone done, Result<GitOutput> result)
{
    // Through the loop, so that a caller's chain never runs inside its own call.
    auto* pending = new std::pair<GitDone, Result<GitOutput>>(std::move(done), std::move(result));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            std::unique_ptr<std::pair<GitDone, Result<GitOutput>>> owned(static_cast<std::pair<GitDone, Result<GitOutput>>*>(data));
            owned->first(std::move(owned->second));
            return G_SOURCE_REMOVE;
        },
        pending, nullptr);
}

void communicated(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<GitRunState> state(static_cast<GitRunState*>(data));
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    GError* raw_error = nullptr;
    bool read = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, &raw_error);
    GErrorPtr error(raw_error);
    GitOutput output;
    output.out = take_bytes(out);
    output.err = take_bytes(err);
    if (!read) {
        state->done(Error { std::string("git could not be read: ") + error->message });
        return;
    }
    output.exit_code = g_subprocess_get_if_exited(state->process.get()) ? g_subprocess_get_exit_status(state->process.get()) : -1;
    state->done(std::move(output));
}

}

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
    GObjectPtr<GSubprocessLauncher> launcher(
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    g_subprocess_launcher_set_cwd(launcher.get(), folder.c_str());
    // Never wait on a prompt nobody sees, never open an editor, and answer in
    // the texts the callers read.
    g_subprocess_launcher_setenv(launcher.get(), "GIT_TERMINAL_PROMPT", "0", TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "GIT_EDITOR", "true", TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "GIT_SEQUENCE_EDITOR", "true", TRUE);
    g_subprocess_launcher_setenv(launcher.get(), "LC_ALL", "C", TRUE);
    // Reading the state must not take the index's lock from under an agent
    // that is committing in the same worktree.
    g_subprocess_launcher_setenv(launcher.get(), "GIT_OPTIONAL_LOCKS", "0", TRUE);
    // A Loomdeck started from inside a git hook must not aim every run at
    // that hook's repository.
    for (char const* name : { "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_PREFIX" })
        g_subprocess_launcher_unsetenv(launcher.get(), name);

    std::vector<char const*> argv { "git" };
    for (auto const& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);

    GError* raw_error = nullptr;
    GObjectPtr<GSubprocess> process(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &raw_error));
    GErrorPtr error(raw_error);
    if (!process) {
        answer_later(std::move(done), Error { std::string("git could not be started: ") + error->message });
        return;
    }
    auto* state = new GitRunState { std::move(process), std::move(done) };
    g_subprocess_communicate_async(state->process.get(), nullptr, nullptr, communicated, state);
}
