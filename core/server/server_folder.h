#pragma once

// Where the remote server keeps its socket, its start lock and its log: a
// folder of the user's own that nobody else may enter, so that nobody else
// can reach the socket or plant one for our clients to trust.

#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

struct ServerFolder {
    std::filesystem::path path;

    std::filesystem::path socket_path() const { return path / "server.sock"; }
    std::filesystem::path lock_path() const { return path / "server.lock"; }
    std::filesystem::path log_path() const { return path / "server.log"; }
};

// `$XDG_RUNTIME_DIR/loomdeck` when `runtime_folder` (that variable's value)
// is an absolute path to a folder that `uid` owns; else
// `/tmp/loomdeck-server-<uid>`. Looks, makes nothing.
std::filesystem::path server_folder_path(std::optional<std::string> const& runtime_folder, uid_t uid);

// Makes `folder` (mode 0700) unless it is there, and checks that it is a
// folder, not a symbolic link, owned by this process's user and closed to
// everyone else; the error says which and what to do.
Result<ServerFolder> prepare_server_folder(std::filesystem::path const& folder);
