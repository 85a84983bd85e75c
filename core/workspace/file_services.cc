#include "workspace/file_services.h"

#include "base/environment.h"
#include "workspace/file_io.h"
#include "base/glib_ptr.h"
#include "base/utf8_text.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

std::uint64_t age_in_seconds(timespec modified)
{
    timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) - modified.tv_sec;
    std::int64_t nanoseconds = static_cast<std::int64_t>(now.tv_nsec) - modified.tv_nsec;
    if (nanoseconds < 0) {
        --seconds;
        nanoseconds += 1'000'000'000;
    }
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The bytes of a regular file the viewer may show, after the directory and
// size checks that come before any read.
Result<std::string> read_limited_file(std::string const& path, std::optional<std::uint64_t> max_bytes,
    std::uint64_t default_limit)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return Error::from_os_error(errno);
    if (S_ISDIR(status.st_mode))
        return Error { "Path is a directory" };
    auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > max_bytes.value_or(default_limit))
        return Error { "File too large to preview (" + std::to_string(size) + " bytes)." };
    return read_whole_file(path);
}

}

Result<std::string> default_root()
{
    if (auto home = read_home_folder())
        return std::move(home).value();
    std::unique_ptr<char, decltype(&std::free)> working_folder(::getcwd(nullptr, 0), &std::free);
    if (!working_folder)
        return Error::from_os_error(errno);
    return to_valid_utf8(working_folder.get());
}

Result<std::vector<FileEntry>> list_dir(std::string const& path)
{
    struct Listed {
        FileEntry entry;
        std::string sort_key;
    };
    std::vector<Listed> listed;
    auto walked = for_each_dir_entry(path, [&](int folder_fd, char const* name) -> Status {
        struct stat status { };
        if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Error::from_os_error(errno);
        FileEntry entry;
        entry.name = to_valid_utf8(name);
        entry.path = to_valid_utf8(join_path(path, name));
        entry.is_dir = S_ISDIR(status.st_mode);
        entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(status.st_size);
        entry.modified = age_in_seconds(status.st_mtim);
        auto sort_key = to_unicode_lower(entry.name);
        listed.push_back({ std::move(entry), std::move(sort_key) });
        return ok();
    });
    if (!walked)
        return walked.release_error();

    // Byte-wise comparison of UTF-8 orders by code point, which is what the
    // page expects; std::string compares its chars as unsigned.
    std::stable_sort(listed.begin(), listed.end(), [](Listed const& a, Listed const& b) {
        if (a.entry.is_dir != b.entry.is_dir)
            return a.entry.is_dir;
        return a.sort_key < b.sort_key;
    });

    std::vector<FileEntry> entries;
    entries.reserve(listed.size());
    for (auto& item : listed)
        entries.push_back(std::move(item.entry));
    return entries;
}

Result<std::string> read_file_text(std::string const& path, std::optional<std::uint64_t> max_bytes)
{
    auto bytes = read_limited_file(path, max_bytes, DEFAULT_TEXT_LIMIT_BYTES);
    if (!bytes)
        return bytes.release_error();
    return to_valid_utf8(*bytes);
}

Result<std::string> read_file_base64(std::string const& path, std::optional<std::uint64_t> max_bytes)
{
    auto bytes = read_limited_file(path, max_bytes, DEFAULT_BASE64_LIMIT_BYTES);
    if (!bytes)
        return bytes.release_error();
    GCharPtr encoded(g_base64_encode(reinterpret_cast<guchar const*>(bytes->data()), bytes->size()));
    return std::string(encoded.get());
}
