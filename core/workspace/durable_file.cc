#include "workspace/durable_file.h"

#include "base/glib_ptr.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

bool is_same_file(struct stat const& a, struct stat const& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens and locks the temporary. Two processes saving the same name share it,
// so they take turns through the lock. The one that waited may find that the
// file it locked has meanwhile been renamed over `name` by the other: writing
// to it then would change the live file, so it starts again with a new
// temporary.
Result<UniqueFd> open_locked_temporary(int folder_fd, std::string const& temporary)
{
    for (;;) {
        UniqueFd fd(::openat(folder_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.is_valid())
            return Error::from_os_error(errno);
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                return Error::from_os_error(errno);
        }
        struct stat locked { };
        struct stat named { };
        if (::fstat(fd.get(), &locked) != 0)
            return Error::from_os_error(errno);
        if (::fstatat(folder_fd, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && is_same_file(locked, named)) {
            // A temporary left by an older version may be readable by others.
            if ((locked.st_mode & 0777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
                return Error::from_os_error(errno);
            return fd;
        }
    }
}

Status write_all(int fd, std::string_view content)
{
    while (!content.empty()) {
        ssize_t count = ::write(fd, content.data(), content.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_os_error(errno);
        }
        content.remove_prefix(static_cast<std::size_t>(count));
    }
    return ok();
}

Status fill_and_rename(int folder_fd, int fd, std::string const& temporary, std::string const& name,
    std::string_view content)
{
    if (::ftruncate(fd, 0) != 0)
        return Error::from_os_error(errno);
    if (auto written = write_all(fd, content); !written)
        return written;
    // Without this flush the rename may reach the disk before the data, and
    // a power cut would leave an empty file where the old document was.
    if (::fsync(fd) != 0)
        return Error::from_os_error(errno);
    if (::renameat(folder_fd, temporary.c_str(), folder_fd, name.c_str()) != 0)
        return Error::from_os_error(errno);
    return ok();
}

}

Status replace_file_contents(std::string const& path, std::string_view content)
{
    auto slash = path.rfind('/');
    auto folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd.is_valid())
        return Error::from_os_error(errno);

    std::string temporary = name + ".tmp";
    auto fd = open_locked_temporary(folder_fd.get(), temporary);
    if (!fd)
        return fd.release_error();
    if (auto replaced = fill_and_rename(folder_fd.get(), fd->get(), temporary, name, content); !replaced) {
        // A half-written temporary is of no use to anyone; the old file stays.
        ::unlinkat(folder_fd.get(), temporary.c_str(), 0);
        return replaced;
    }
    // The rename itself is durable only once the folder is flushed.
    if (::fsync(folder_fd.get()) != 0)
        return Error::from_os_error(errno);
    return ok();
}
