#pragma once

// Test support: a throwaway sshd on 127.0.0.1, for tests that run the real
// ssh against a real server. Its host key and one authorized client key are
// made with ssh-keygen in a temporary folder; it runs as the current user
// (without PAM and without checking the folder's modes) until the object
// goes, then is ended by its pid. A client configuration names it "testhost"
// (and "refusedhost", the same server with a key it does not accept), and
// ssh_program() is a wrapper that runs ssh with that configuration: set it
// as TESSALOOM_SSH.
//
// Tests call ssh_server_unavailable() first and skip with its reason when
// there is no sshd on the machine.

#include "testing/temp_folder.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class SshServer {
public:
    // Why no server can start here (no sshd installed, ...), or nothing.
    static std::optional<std::string> unavailable();
    // Starts it and waits until it accepts connections; null with a failed
    // assertion when it does not.
    static std::unique_ptr<SshServer> start();
    ~SshServer();

    unsigned port() const { return m_port; }
    std::string ssh_program() const { return (m_folder / "ssh").string(); }
    std::filesystem::path const& folder() const { return m_folder.path(); }
    std::string user() const { return m_user; }
    // HOME in the sessions it runs (ssh still starts them in the user's own
    // home folder), so that what a test installs in ~ stays in the folder.
    std::string remote_home() const { return (m_folder / "remote-home").string(); }
    // A file the tests' remote commands may run: `text` as a shell script.
    std::string write_script(std::string const& name, std::string const& text) const;

private:
    SshServer() = default;

    TempFolder m_folder;
    unsigned m_port = 0;
    pid_t m_pid = -1;
    std::string m_user;
};
