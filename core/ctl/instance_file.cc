/*
 * Publishes an instance's pid, port and token as a JSON record, and finds the records of instances
 * that still run. The writing side goes through InstanceFile::create, whose result removes the
 * file when it is destroyed. The reading side goes through find_instances, which takes each record
 * through a private read, a parse and a pid check. Both sides pass the same folder check first, so
 * a folder that fails it is neither written to nor searched. Owners of files and folders are
 * compared with the effective uid, owners of processes with the real one.
 */
#include "ctl/instance_file.h"
#include "base/glib_ptr.h"
#include "base/json.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <optional>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checked against the size before the buffer is made, so a huge file costs no memory.
constexpr std::size_t MAX_RECORD_BYTES = 64 * 1024;

// Drops the file type bits and pads to four digits: 0100644 becomes "0644". The mask leaves at
// most four digits, which fit the buffer with their terminator.
std::string octal_mode(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The real uid of `pid` from /proc/<pid>/status, which anyone may read
// (unlike the folder's owner, which is root for a process that is not
// dumpable); nothing when there is no such process or no /proc.
std::optional<uid_t> process_real_uid(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Uid:")) {
            // The line reads "Uid:", then the real, effective, saved and file system uids,
            // separated by tabs. Reading the first number skips the tab and gives the real one.
            std::istringstream fields(line.substr(4));
            unsigned long uid = 0;
            if (fields >> uid)
                return static_cast<uid_t>(uid);
        }
    }
    return std::nullopt;
}

// The text of a record file, read only when it is a private regular file of
// this user: checked on the open file, so a file swapped after a check is
// not read.
Result<std::string> read_private_file(std::filesystem::path const& path)
{
    // O_NOFOLLOW makes a link as the last path component fail to open. O_NONBLOCK keeps a FIFO
    // from holding the open until a writer comes, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.is_valid())
        return Error::from_errno(path.string());
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return Error::from_errno(path.string());
    if (!S_ISREG(info.st_mode))
        return Error { path.string() + " is not a regular file" };
    if (info.st_uid != ::geteuid())
        return Error { path.string() + " belongs to uid " + std::to_string(info.st_uid) + ", not to you" };
    // An exact match, so a stricter mode such as 0400 is refused as well, and so is 04600 with its
    // setuid bit.
    if ((info.st_mode & 07777) != 0600)
        return Error { path.string() + " has mode " + octal_mode(info.st_mode) + "; it must be 0600" };
    if (info.st_size > static_cast<off_t>(MAX_RECORD_BYTES))
        return Error { path.string() + " is too large for a record" };
    // The size from fstat bounds the read: what is appended later is left out, and if the file
    // shrinks, the loop stops at its end and the text is cut to what was read.
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno(path.string());
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    return text;
}

// A write may take only part of the text: if 60 of 100 bytes go through, the next call starts at
// byte 60. An interrupted call is repeated; any other failure ends with the errno text.
Status write_all(int fd, std::string const& text, std::string const& path)
{
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Error::from_errno("write " + path);
        written += static_cast<std::size_t>(n);
    }
    return ok();
}

}

std::filesystem::path default_instance_folder()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / "tessaloom";
}

// The key names must stay in step with parse_instance_record, which reads the same four.
std::string instance_record_json(InstanceRecord const& record)
{
    Json json = Json::object();
    json["pid"] = record.pid;
    json["port"] = record.port;
    json["token"] = record.token;
    json["startedMs"] = record.started_ms;
    return json.dump() + "\n";
}

Result<InstanceRecord> parse_instance_record(std::string const& text)
{
    // With exceptions turned off, broken text yields a discarded value instead of a throw.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return Error { "not a JSON object" };
    // The key is looked up only after contains, and a fraction such as 1.5 or a quoted number does
    // not count as an integer.
    auto integer = [&json](char const* key) { return json.contains(key) && json[key].is_number_integer(); };
    if (!integer("pid") || !integer("port") || !json.contains("token") || !json["token"].is_string())
        return Error { "needs an integer pid and port and a string token" };
    InstanceRecord record;
    record.pid = json["pid"].get<int>();
    // Taken as 64 bits so that the range check sees the real number; cut to 32 bits first,
    // 4294967376 would pass as port 80.
    auto port = json["port"].get<std::int64_t>();
    if (port <= 0 || port > 65535)
        return Error { "port out of range" };
    record.port = static_cast<unsigned>(port);
    record.token = json["token"].get<std::string>();
    // The start time is optional. Without it the record counts as started at 0 and sorts behind
    // those with a real time.
    record.started_ms = integer("startedMs") ? json["startedMs"].get<std::int64_t>() : 0;
    return record;
}

Status check_private_folder(std::filesystem::path const& folder)
{
    struct stat info {};
    // lstat looks at the link itself, so a link to a good folder fails the next check.
    if (::lstat(folder.c_str(), &info) != 0)
        return Error::from_errno(folder.string());
    if (!S_ISDIR(info.st_mode))
        return Error { "the runtime folder " + folder.string() + " is not a folder" };
    if (info.st_uid != ::geteuid())
        return Error { "the runtime folder " + folder.string() + " belongs to uid " + std::to_string(info.st_uid)
            + ", not to you; another user may have put files in it (remove it, and it is made again)" };
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is refused too.
    if ((info.st_mode & 07777) != 0700)
        return Error { "the runtime folder " + folder.string() + " has mode " + octal_mode(info.st_mode)
            + "; it must be 0700 (chmod 700 it, or remove it)" };
    return ok();
}

bool is_own_live_process(int pid)
{
    // For kill, zero and negative numbers mean process groups rather than one process.
    if (pid <= 0)
        return false;
    if (auto uid = process_real_uid(pid))
        return *uid == ::getuid();
    // No /proc: a signal tells whether we may act on it, which root may on
    // anyone's.
    return ::kill(pid, 0) == 0 && ::getuid() != 0;
}

Result<FoundInstances> find_instances(std::filesystem::path const& folder)
{
    FoundInstances found;
    struct stat info {};
    // Must come before the folder check, which would report a missing folder as an error. Any
    // other lstat failure falls through and is reported by that check.
    if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT)
        return found;
    if (auto checked = check_private_folder(folder); !checked)
        return checked.release_error();
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        // The temporary file of create ends in ".json.tmp", whose extension is ".tmp", so a record
        // still being written is passed over here.
        if (entry.path().extension() != ".json")
            continue;
        auto text = read_private_file(entry.path());
        if (!text) {
            // The reason is kept and the search goes on, so one refused file does not hide the
            // others.
            found.refused.push_back(text.error().text);
            continue;
        }
        auto record = parse_instance_record(*text);
        if (record && is_own_live_process(record->pid))
            found.live.push_back(std::move(*record));
    }
    // Records with equal start times come out in no fixed order.
    std::ranges::sort(found.live, [](auto const& a, auto const& b) { return a.started_ms > b.started_ms; });
    return found;
}

Result<InstanceFile> InstanceFile::create(std::filesystem::path const& folder, InstanceRecord const& record)
{
    // This also succeeds for a folder that already exists, whatever its owner and mode, which is
    // why the check follows.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return Error::from_errno("create " + folder.string());
    // A folder another user made first would hand them the token.
    if (auto checked = check_private_folder(folder); !checked)
        return checked.release_error();
    // Named by pid, so running instances do not overwrite each other's file.
    auto path = folder / (std::to_string(record.pid) + ".json");
    auto temporary = folder / (std::to_string(record.pid) + ".json.tmp");
    // Written aside and renamed, so a reader never sees half a file.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.is_valid())
        return Error::from_errno("open " + temporary.string());
    // The mode given to open is narrowed by the umask, never widened; a file
    // left by an earlier process of the same pid keeps its own mode.
    if (::fchmod(fd.get(), 0600) != 0)
        return Error::from_errno("chmod " + temporary.string());
    if (auto written = write_all(fd.get(), instance_record_json(record), temporary.string()); !written)
        return written.release_error();
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // The error is built from errno before unlink can change it.
        auto failure = Error::from_errno("rename " + temporary.string());
        ::unlink(temporary.c_str());
        return failure;
    }
    return InstanceFile(path);
}

// The source is left with an empty path, so its destructor removes nothing and the file has one
// owner.
InstanceFile::InstanceFile(InstanceFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
{
}

InstanceFile::~InstanceFile()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}
