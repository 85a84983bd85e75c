/*
 * Runs one ssh command as a child process and turns its end into a result. A non-zero exit status
 * still arrives as an SshOutput, so callers must check exit_code themselves.
 */
#include "hosts/ssh_run.h"

#include "base/child_run.h"
#include "base/main_loop.h"
#include "hosts/host_name.h"
#include "hosts/ssh_command.h"

std::string SshOutput::last_error_line() const
{
    // Walks backwards line by line. For "a\nb\r\n" the first pass finds an empty line after the
    // final line feed, and the second takes "b\r" and returns "b".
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
    auto address = parse_host_name(host);
    if (!address) {
        // Posted, so that a bad name also reports only after ssh_run() has returned.
        post_to_main_loop([done = std::move(done), error = address.release_error()] { done(error); });
        return;
    }
    ChildRun run;
    run.argv = ssh_arguments(*address, remote_command);
    run.input = std::move(input);
    run.own_session = true; // No password asked on a terminal nobody watches.
    run_child(std::move(run), [host, done = std::move(done)](Result<ChildOutput> ran) {
        if (!ran)
            return done(Error { "cannot reach " + host + ": ssh " + ran.error().text });
        done(SshOutput { ran->exit_code, std::move(ran->out), std::move(ran->err) });
    });
}
