/*
 * Joins paths, walks folders and reads files through descriptors, turning a failed system call
 * into an Error made from errno. Reading a whole file goes from the open, through checks of the
 * open descriptor's status, to a bounded read, so the checks and the bytes concern the same file
 * even if the path is replaced meanwhile. Nothing is kept between calls.
 */
#include "workspace/file_io.h"

#include "base/glib_ptr.h"

#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/stat.h>

std::string join_path(std::string_view base, std::string_view name)
{
    std::string path(base);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

Status for_each_dir_entry(std::string const& path, std::function<Status(int folder_fd, char const* name)> const& visit)
{
    // The deleter closes the stream on every return, also when `visit` fails; unique_ptr does not
    // call it for a null pointer.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir)
        return Error::from_os_error(errno);
    for (;;) {
        // readdir reports both the end and a failure as null; only errno
        // tells them apart.
        errno = 0;
        dirent* item = ::readdir(dir.get());
        if (!item)
            return errno == 0 ? ok() : Status(Error::from_os_error(errno));
        char const* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // The descriptor belongs to the stream: `visit` may use it for calls relative to the
        // folder, but must not close it or keep it after the walk.
        if (auto visited = visit(::dirfd(dir.get()), name); !visited)
            return visited;
    }
}

Result<OpenedFile> open_for_reading(std::string const& path)
{
    OpenedFile opened { UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), {} };
    if (!opened.fd.is_valid())
        return Error::from_os_error(errno);
    if (::fstat(opened.fd.get(), &opened.status) != 0)
        return Error::from_os_error(errno);
    return opened;
}

Result<std::string> read_at_most(int fd, std::size_t limit)
{
    // Read straight into the result: a viewer file may be tens of megabytes.
    std::string content(std::min<std::size_t>(limit, 64 * 1024), '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        // Since `filled` is below `limit` here, the resize always adds room, and read is never
        // asked for zero bytes, whose answer of 0 would look like the end. With a limit of 100,000
        // the buffer goes from 65,536 to 100,000 bytes.
        if (filled == content.size())
            content.resize(std::min(limit, content.size() * 2));
        ssize_t count = ::read(fd, content.data() + filled, content.size() - filled);
        if (count > 0)
            filled += static_cast<std::size_t>(count);
        else if (count == 0)
            break;
        else if (errno != EINTR)
            return Error::from_os_error(errno);
    }
    content.resize(filled);
    return content;
}

Result<std::string> read_regular_file(std::string const& path, std::size_t limit, std::string const& too_large_text)
{
    auto opened = open_for_reading(path);
    if (!opened)
        return opened.release_error();
    if (S_ISDIR(opened->status.st_mode))
        return Error::from_os_error(EISDIR);
    if (!S_ISREG(opened->status.st_mode))
        return Error { NOT_A_REGULAR_FILE_TEXT };
    if (static_cast<std::uintmax_t>(opened->status.st_size) > limit)
        return Error { too_large_text };
    // One extra byte tells a file that grew from one that just fits. At SIZE_MAX the addition
    // would wrap to 0 and nothing would be read.
    auto bytes = read_at_most(opened->fd.get(), limit == SIZE_MAX ? limit : limit + 1);
    if (bytes && bytes->size() > limit)
        return Error { too_large_text };
    return bytes;
}
