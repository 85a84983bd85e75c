#include "ctl/instance_file.h"
#include "base/glib_ptr.h"
#include "base/json.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_process_alive(int pid)
{
    // EPERM: alive, but another user's; the pid was reused, yet the
    // connection attempt will tell.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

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
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return Error { "not a JSON object" };
    auto integer = [&json](char const* key) { return json.contains(key) && json[key].is_number_integer(); };
    if (!integer("pid") || !integer("port") || !json.contains("token") || !json["token"].is_string())
        return Error { "needs an integer pid and port and a string token" };
    InstanceRecord record;
    record.pid = json["pid"].get<int>();
    auto port = json["port"].get<std::int64_t>();
    if (port <= 0 || port > 65535)
        return Error { "port out of range" };
    record.port = static_cast<unsigned>(port);
    record.token = json["token"].get<std::string>();
    record.started_ms = integer("startedMs") ? json["startedMs"].get<std::int64_t>() : 0;
    return record;
}

std::vector<InstanceRecord> live_instances(std::filesystem::path const& folder)
{
    std::vector<InstanceRecord> records;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        auto record = parse_instance_record(text.str());
        if (record && is_process_alive(record->pid))
            records.push_back(std::move(*record));
    }
    std::ranges::sort(records, [](auto const& a, auto const& b) { return a.started_ms > b.started_ms; });
    return records;
}

Result<InstanceFile> InstanceFile::create(std::filesystem::path const& folder, InstanceRecord const& record)
{
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return Error::from_errno("create " + folder.string());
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
        auto failure = Error::from_errno("rename " + temporary.string());
        ::unlink(temporary.c_str());
        return failure;
    }
    return InstanceFile(path);
}

InstanceFile::InstanceFile(InstanceFile&& other) noexcept
    : m_path(std::exchange(other.m_path, {}))
{
}

InstanceFile::~InstanceFile()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}
