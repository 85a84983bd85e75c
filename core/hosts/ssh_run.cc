#include "hosts/ssh_run.h"

#include "base/glib_ptr.h"
#include "base/main_loop.h"
#include "hosts/host_name.h"
#include "hosts/ssh_command.h"

#include <gio/gio.h>
#include <memory>
#include <unistd.h>

namespace {

struct SshRunState {
    GObjectPtr<GSubprocess> process;
    std::function<void(Result<SshOutput>)> done;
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

void communicated(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<SshRunState> state(static_cast<SshRunState*>(data));
    GBytes* out = nullptr;
    GBytes* err = nullptr;
    GError* raw_error = nullptr;
    bool read = g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &out, &err, &raw_error);
    GErrorPtr error(raw_error);
    SshOutput output;
    output.out = take_bytes(out);
    output.err = take_bytes(err);
    if (!read) {
        // A command that ends without reading all its input is an answer too.
        if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE)) {
            state->done(Error { std::string("ssh could not be read: ") + error->message });
            return;
        }
        g_subprocess_wait(state->process.get(), nullptr, nullptr);
    }
    output.exit_code = g_subprocess_get_if_exited(state->process.get()) ? g_subprocess_get_exit_status(state->process.get()) : -1;
    state->done(std::move(output));
}

void setsid_in_child(gpointer)
{
    ::setsid(); // No password asked on a terminal nobody watches.
}

}

std::string SshOutput::last_error_line() const
{
    std::size_t end = err.size();
    while (end > 0) {
        auto start = err.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        auto line = err.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            return line;
        end = start == 0 ? 0 : start - 1;
    }
    return exit_code < 0 ? "ssh ended by a signal" : "ssh ended with status " + std::to_string(exit_code);
}

void ssh_run(std::string const& host, std::string const& remote_command, std::string input,
    std::function<void(Result<SshOutput>)> done)
{
    auto answer_later = [&done](Error error) {
        post_to_main_loop([done = std::move(done), error = std::move(error)] { done(error); });
    };
    auto address = parse_host_name(host);
    if (!address)
        return answer_later(address.release_error());
    GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    g_subprocess_launcher_set_child_setup(launcher.get(), setsid_in_child, nullptr, nullptr);
    auto arguments = ssh_arguments(*address, remote_command);
    std::vector<char const*> argv;
    for (auto const& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    GObjectPtr<GSubprocess> process(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), &raw_error));
    GErrorPtr error(raw_error);
    if (!process)
        return answer_later(Error { "cannot reach " + host + ": cannot run " + arguments.front() + ": " + error->message });
    auto* bytes_input = new std::string(std::move(input));
    GBytes* bytes = g_bytes_new_with_free_func(bytes_input->data(), bytes_input->size(),
        [](gpointer data) { delete static_cast<std::string*>(data); }, bytes_input);
    auto* state = new SshRunState { std::move(process), std::move(done) };
    g_subprocess_communicate_async(state->process.get(), bytes, nullptr, communicated, state);
    g_bytes_unref(bytes);
}
