/*
 * Starts a program with GSubprocess, feeds its input and collects both outputs in one asynchronous
 * call. run_child puts the process and the callback into a heap-allocated state, which
 * communicated takes back, answers from and frees. A failed start is answered through a posted
 * task instead, so on either path the main loop must run before the caller hears anything.
 */
#include "base/child_run.h"

#include "base/glib_ptr.h"
#include "base/main_loop.h"

#include <gio/gio.h>
#include <memory>
#include <unistd.h>

namespace {

using ChildDone = std::function<void(Result<ChildOutput>)>;

// What one run owns until the program has ended and both outputs are read.
struct ChildRunState {
    GObjectPtr<GSubprocess> process;
    ChildDone done;
};

// Consumes the caller's reference. Null gives an empty string, and zero bytes in the output
// survive because the size is passed along.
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

void communicated(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back the state that run_child released, so each return below frees it.
    std::unique_ptr<ChildRunState> state(static_cast<ChildRunState*>(data));
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    GError* raw_error = nullptr;
    bool read = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, &raw_error);
    GErrorPtr error(raw_error);
    ChildOutput output;
    output.out = take_bytes(out);
    output.err = take_bytes(err);
    if (!read) {
        // A broken pipe means the program stopped reading before all its input was written, which
        // still counts as an answer.
        if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE)) {
            state->done(Error { std::string("could not be read: ") + error->message });
            return;
        }
        // The exit status may be asked for only once the process has ended, which the failed call
        // does not guarantee.
        g_subprocess_wait(state->process.get(), nullptr, nullptr);
    }
    // GLib allows reading the exit status only after a normal exit; a signal gives -1.
    output.exit_code = g_subprocess_get_if_exited(state->process.get()) ? g_subprocess_get_exit_status(state->process.get()) : -1;
    state->done(std::move(output));
}

// Runs in the child between fork and exec, where only async-signal-safe calls such as setsid are
// allowed.
void own_session_in_child(gpointer)
{
    ::setsid();
}

}

void run_child(ChildRun run, ChildDone done)
{
    auto flags = G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE;
    // An input that is present but empty still gets a pipe, and the program sees its end at once.
    if (run.input)
        flags = flags | G_SUBPROCESS_FLAGS_STDIN_PIPE;
    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(flags)));
    if (!run.folder.empty())
        g_subprocess_launcher_set_cwd(launcher.get(), run.folder.c_str());
    for (auto const& [name, value] : run.set_environment)
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
    // Comes after the settings, so a name in both lists ends up unset.
    for (auto const& name : run.unset_environment)
        g_subprocess_launcher_unsetenv(launcher.get(), name.c_str());
    if (run.own_session)
        g_subprocess_launcher_set_child_setup(launcher.get(), own_session_in_child, nullptr, nullptr);

    // Borrows the strings in run.argv, which outlive the spawn, and needs the closing null.
    std::vector<char const*> argv;
    for (auto const& argument : run.argv)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    GObjectPtr<GSubprocess> process(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &raw_error));
    GErrorPtr error(raw_error);
    if (!process) {
        // Through the loop, so that a caller's chain never runs inside its own call.
        post_to_main_loop([done = std::move(done), error = Error { std::string("could not be started: ") + error->message }] { done(error); });
        return;
    }
    GBytes* input = nullptr;
    if (run.input) {
        // Moved to the heap so that the bytes can point at it without a copy; the free function
        // deletes it with the last reference.
        auto* owned = new std::string(std::move(*run.input));
        input = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    }
    auto* state = new ChildRunState { std::move(process), std::move(done) };
    g_subprocess_communicate_async(state->process.get(), input, nullptr, communicated, state);
    // Drops only our reference; the running call keeps its own.
    if (input)
        g_bytes_unref(input);
}
