#include "folder_listing.h"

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
