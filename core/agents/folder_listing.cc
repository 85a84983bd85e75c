/*
 * Reads a directory stream entry by entry and turns errno into error values. The newest-entry
 * search makes one pass over such a stream, filters by name and then by time, and keeps only the
 * best entry so far. The position lives in the stream, so a listing can be walked only once.
 */
#include "agents/folder_listing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

Result<FolderListing> FolderListing::open(std::filesystem::path const& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return Error::from_os_error(errno);
    return FolderListing(dir);
}

Result<std::optional<std::string>> FolderListing::next()
{
    for (;;) {
        // readdir reports the end and a failure alike with null; only errno
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(m_dir.get());
        if (!entry) {
            if (errno != 0)
                return Error::from_os_error(errno);
            return std::optional<std::string> {};
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Copied at once, because the next readdir may overwrite the entry.
        return std::optional<std::string>(entry->d_name);
    }
}

Result<timespec> FolderListing::modification_time(std::string const& name) const
{
    struct stat metadata;
    if (::fstatat(::dirfd(m_dir.get()), name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::from_os_error(errno);
    return metadata.st_mtim;
}

Result<std::optional<std::filesystem::path>> find_newest_entry(std::filesystem::path const& folder,
    std::function<bool(std::string_view name)> const& is_candidate,
    std::function<bool(timespec const&)> const& is_recent_enough)
{
    auto listing = FolderListing::open(folder);
    if (!listing)
        return listing.release_error();
    std::optional<std::string> newest_name;
    timespec newest_time {};
    for (;;) {
        auto name = listing->next();
        if (!name)
            return name.release_error();
        if (!*name)
            break;
        // Tested before the metadata is read, so an unrelated entry whose time cannot be read does
        // not fail the search.
        if (!is_candidate(**name))
            continue;
        auto time = listing->modification_time(**name);
        if (!time)
            return time.release_error();
        if (!is_recent_enough(*time))
            continue;
        // The first entry must be taken without comparing, since `newest_time` starts at the epoch
        // and a file dated then or earlier would not count as later.
        if (!newest_name || is_later(*time, newest_time)) {
            newest_name = std::move(**name);
            newest_time = *time;
        }
    }
    if (!newest_name)
        return std::optional<std::filesystem::path> {};
    return std::optional<std::filesystem::path>(folder / *newest_name);
}
