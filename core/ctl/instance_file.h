#pragma once

// How `tessaloom ctl` finds a running instance: each instance keeps a small
// file in the user's runtime folder with its port and bridge token, readable
// only by the user, and removes it when it exits. A file left behind by an
// instance that died is recognised by its dead pid or a refused connection
// and passed over.
//
// Nothing in the folder is trusted unless only this user could have put it
// there: the folder must be a real folder of this user with mode 0700, each
// file a regular file of this user with mode 0600, and its pid a process of
// this user. Another user who made the folder first, or planted a file, or
// whose process took a dead instance's pid, is refused.

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct InstanceRecord {
    int pid = 0;
    unsigned port = 0;
    std::string token;
    std::int64_t started_ms = 0; // Milliseconds since the epoch: the newest instance wins.
};

// $XDG_RUNTIME_DIR/tessaloom (GLib's runtime folder, which falls back to
// the user's cache folder when the variable is unset).
std::filesystem::path default_instance_folder();

std::string instance_record_json(InstanceRecord const& record);
Result<InstanceRecord> parse_instance_record(std::string const& text);

// Fails, saying why, unless `folder` is a folder (not a link) owned by this
// user with mode 0700.
Status check_private_folder(std::filesystem::path const& folder);

// Whether `pid` names a live process of this user (by its real uid; a
// process of another user may have taken the pid of an instance that died).
bool is_own_live_process(int pid);

struct FoundInstances {
    std::vector<InstanceRecord> live; // Newest first.
    // Why each file that looked like a record was not trusted.
    std::vector<std::string> refused;
};

// The records of live instances of this user in `folder`. Files whose pid is
// gone and files that do not parse are passed over; files that are not
// private are refused. A missing folder holds none; a folder that is not
// private is an error.
Result<FoundInstances> find_instances(std::filesystem::path const& folder);

// Owns one instance's file: written with mode 0600 (in a folder of mode
// 0700, which must be this user's) when made, removed when dropped.
class InstanceFile {
public:
    static Result<InstanceFile> create(std::filesystem::path const& folder, InstanceRecord const& record);
    InstanceFile(InstanceFile&& other) noexcept;
    InstanceFile& operator=(InstanceFile&&) = delete;
    InstanceFile(InstanceFile const&) = delete;
    ~InstanceFile();

    std::filesystem::path const& path() const { return m_path; }

private:
    explicit InstanceFile(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }

    std::filesystem::path m_path; // Empty once moved from.
};
