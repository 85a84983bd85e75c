/*
 * Finds a starting folder, lists one folder level and reads files for display. A listing looks at
 * each entry relative to the open folder, pairs it with a lower-cased key, sorts the pairs and
 * then drops the keys. Both readers go through one helper that checks type and size and bounds the
 * read; they differ in default limit and in how they encode the bytes. Names and paths are made
 * valid UTF-8 on the way out, so they can differ from the bytes on the disk.
 */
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

// Subtracts seconds and nanoseconds apart and borrows a second when the nanoseconds go negative,
// so the age rounds down: 100.2 s minus 98.7 s gives 2 and -500,000,000, then 1 and 500,000,000,
// answered as 1. A negative age becomes 0 before the cast, which would turn it into a huge number.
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
// size checks that come before any read. Reading stops one byte past the
// limit: a file that grew since, or one whose size the system does not know
// (those under /proc say 0), is refused as soon as it passes the limit.
Result<std::string> read_limited_file(std::string const& path, std::optional<std::uint64_t> max_bytes,
    std::uint64_t default_limit)
{
    auto opened = open_for_reading(path);
    if (!opened)
        return opened.release_error();
    // A read-only open of a folder succeeds, so it is caught here, before the general check that
    // would give it the less exact message.
    if (S_ISDIR(opened->status.st_mode))
        return Error { "Path is a directory" };
    if (!S_ISREG(opened->status.st_mode))
        return Error { NOT_A_REGULAR_FILE_TEXT };
    auto size = static_cast<std::uint64_t>(opened->status.st_size);
    auto limit = max_bytes.value_or(default_limit);
    if (size > limit)
        return Error { "File too large to preview (" + std::to_string(size) + " bytes)." };
    // Capping before adding one keeps the largest possible limit from wrapping to 0. A limit of 10
    // allows 11 bytes to be read.
    auto read_limit = std::min<std::uint64_t>(limit, SIZE_MAX - 1) + 1;
    auto bytes = read_at_most(opened->fd.get(), static_cast<std::size_t>(read_limit));
    // Reading stopped early, so the true size is unknown and the message names the limit instead.
    if (bytes && bytes->size() > limit)
        return Error { "File too large to preview (more than " + std::to_string(limit) + " bytes)." };
    return bytes;
}

}

Result<std::string> default_root()
{
    if (auto home = read_home_folder())
        return std::move(home).value();
    // Given a null buffer and size 0, getcwd allocates the string itself with malloc, hence free
    // as the deleter.
    std::unique_ptr<char, decltype(&std::free)> working_folder(::getcwd(nullptr, 0), &std::free);
    if (!working_folder)
        return Error::from_os_error(errno);
    return to_valid_utf8(working_folder.get());
}

// The lookup goes through the descriptor, so it stays in the listed folder even if that is renamed
// meanwhile; `folder_path` serves only to build the path text of the entry.
Result<std::optional<FileEntry>> read_folder_entry(int folder_fd, std::string const& folder_path, char const* name)
{
    struct stat status { };
    if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Deleted between the listing and this look: it is simply gone.
        if (errno == ENOENT)
            return std::optional<FileEntry> {};
        return Error::from_os_error(errno);
    }
    FileEntry entry;
    entry.name = to_valid_utf8(name);
    entry.path = to_valid_utf8(join_path(folder_path, name));
    // The status is that of a link itself: a link to a folder is not a folder here, and its size
    // is the length of its target text.
    entry.is_dir = S_ISDIR(status.st_mode);
    entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(status.st_size);
    entry.modified = age_in_seconds(status.st_mtim);
    return std::optional<FileEntry> { std::move(entry) };
}

Result<std::vector<FileEntry>> list_dir(std::string const& path)
{
    struct Listed {
        FileEntry entry;
        std::string sort_key;
    };
    std::vector<Listed> listed;
    auto walked = for_each_dir_entry(path, [&](int folder_fd, char const* name) -> Status {
        auto entry = read_folder_entry(folder_fd, path, name);
        if (!entry)
            return entry.release_error();
        // Success with an empty optional means the entry vanished, which must not end the walk as
        // an error would.
        if (!*entry)
            return ok();
        auto sort_key = to_unicode_lower((*entry)->name);
        listed.push_back({ std::move(**entry), std::move(sort_key) });
        return ok();
    });
    if (!walked)
        return walked.release_error();

    // Byte-wise comparison of UTF-8 orders by code point, which is what the
    // page expects; std::string compares its chars as unsigned.
    std::stable_sort(listed.begin(), listed.end(), [](Listed const& a, Listed const& b) {
        // Equal keys compare false both ways, which is what lets the stable sort keep the order of
        // the listing.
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
    // The limit counts the file's bytes, not the output: 25,000,000 bytes become 33,333,336
    // characters.
    GCharPtr encoded(g_base64_encode(reinterpret_cast<guchar const*>(bytes->data()), bytes->size()));
    return std::string(encoded.get());
}
